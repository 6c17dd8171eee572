#pragma once
// GTK is used from the main loop only (the default GLib main context).

#include <functional>

namespace kavel {

// Runs `work` on the main loop and waits for it; at once when the caller is
// the main loop. An exception of `work` is rethrown to the caller.
void run_on_main_loop(const std::function<void()>& work);

}  // namespace kavel
