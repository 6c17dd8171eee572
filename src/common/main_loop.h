#pragma once
// The one way to hand work to the main loop (the default GLib main context,
// where GTK, libsoup and the engine's application live), from any thread.

#include <glib.h>

#include <functional>

namespace kavel {

enum class Post {
  // When the caller is the loop itself, the task runs at once, before
  // post_to_main_loop returns; from another thread it is queued.
  now_on_loop,
  // Always queued, never run inside the caller's call: for work that must
  // wait until the code that posts it (a signal handler, an engine call)
  // has returned.
  later,
  // Queued behind everything else the loop has waiting (GLib's idle
  // priority): after the events of the current turn.
  when_idle,
};

// Queues `task` on the main loop, or on `loop` where given (the loop that
// owns a server's connections), behind every task posted before it with the
// same `when`. A task the loop drops unrun (it ends first) is destroyed
// without running.
void post_to_main_loop(std::function<void()> task, Post when, GMainContext* loop = nullptr);

// Runs `work` on the main loop and waits for it; at once when the caller is
// the main loop. An exception of `work` is rethrown to the caller.
void run_on_main_loop(const std::function<void()>& work);

// Whether the caller is the main loop.
bool on_main_loop();

}  // namespace kavel
