#pragma once
// Hands work to the main loop (the default GLib main context) in posting order.

#include <functional>

namespace kavel::host {

// Queues `task` on the main loop behind everything posted before it; when the
// caller is the main loop itself the task runs at once, before this returns.
// A task the loop drops unrun (it ends first) is destroyed without running.
void post_to_main_loop(std::function<void()> task);

// Whether the caller is the main loop.
bool on_main_loop();

}  // namespace kavel::host
