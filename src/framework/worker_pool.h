#pragma once
// The blocking pool: work that must not hold up the main loop.

#include <functional>

namespace kavel::framework {

// Runs `work` on one of the pool's threads. The work catches its own errors.
void run_on_worker(std::function<void()> work);

}  // namespace kavel::framework
