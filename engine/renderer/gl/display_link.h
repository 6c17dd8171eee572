#pragma once
// Paces drawing by presentation: once a frame has gone to the host, the next
// one waits until the host has shown it, and a frame asked for meanwhile is
// drawn when the host's refresh() says so. The host calls refresh() after it
// has painted a frame (headless runs call it by hand); nothing ticks while
// nothing is asked for.

#include <mutex>

namespace halvane::watcher {
class Async;
}

namespace halvane::renderer::gl {

class DisplayLink {
 public:
  // `draw_now` is the renderer thread's wake-up (null: refreshes do nothing).
  void set_output_callback(const watcher::Async* draw_now);
  // Starting forgets a frame still waiting to be shown: a host that was
  // hidden may never paint it.
  void start();
  void stop();
  bool running() const;

  // Renderer thread: whether a frame may be drawn now. While running and a
  // frame waits to be shown, no: the wish is kept for the next refresh().
  bool request();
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
