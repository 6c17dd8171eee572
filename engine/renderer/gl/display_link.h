#pragma once
// Paces drawing by presentation: once a frame has gone to the host, the next
// one waits until the host has shown it, and a frame asked for meanwhile is
// drawn when the host's refresh() says so. The host calls refresh() after it
// has painted a frame (headless runs call it by hand); nothing ticks while
// nothing is asked for.

#include <mutex>

#include "renderer/graphics_api.h"

namespace halvane::renderer::gl {

class DisplayLink final : public renderer::DisplayLink {
 public:
  // `draw_now` is the renderer thread's wake-up (null: refreshes do nothing).
  Status set_output_callback(const watcher::Async* draw_now) override;
  // Starting forgets a frame still waiting to be shown: a host that was
  // hidden may never paint it.
  void start() override;
  void stop() override;
  bool running() const override;

  // Renderer thread: whether a frame may be drawn now. While running and a
  // frame waits to be shown, no: the wish is kept for the next refresh().
  bool request_frame() override;
  // A frame went to the host, which answers with refresh() once shown.
  void frame_handed();

  // The host showed the last frame. When a frame was asked for meanwhile,
  // notifies draw-now; a failed notification is logged. Always returns 0.
  int refresh();

 private:
  mutable std::mutex mutex_;
  const watcher::Async* draw_now_ = nullptr;
  bool running_ = false;
  bool waiting_ = false;  // a frame handed over and not yet shown
  bool wanted_ = false;   // a frame asked for while one was waiting
};

}  // namespace halvane::renderer::gl
