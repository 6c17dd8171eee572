#pragma once
// Paces drawing at the display's refresh while it runs: each refresh
// notifies the renderer thread's draw-now wake-up. The desktop host drives
// refresh() from its widget's frame clock; headless runs drive it by hand.

#include <atomic>

namespace halvane::watcher {
class Async;
}

namespace halvane::renderer::gl {

class DisplayLink {
 public:
  // `draw_now` is the renderer thread's wake-up (null: refreshes do nothing).
  void set_output_callback(const watcher::Async* draw_now) { draw_now_.store(draw_now); }
  void start() { running_.store(true); }
  void stop() { running_.store(false); }
  bool running() const { return running_.load(); }

  // One display refresh. A failed notification is logged and the refresh
  // skipped; always returns 0.
  int refresh();

 private:
  std::atomic<const watcher::Async*> draw_now_{nullptr};
  std::atomic<bool> running_{false};
};

}  // namespace halvane::renderer::gl
