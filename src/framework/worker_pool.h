#pragma once
// The blocking pool: work that must not hold up the main loop.

#include <functional>
#include <string>

namespace kavel::framework {

// Runs `work` on one of the pool's threads. The work catches its own errors.
void run_on_worker(std::function<void()> work);

// The same for work whose caller has nobody to tell of its failure but the
// log: an AppError it throws is written to standard error as "`what`: text".
void run_on_worker_logged(std::function<void()> work, std::string what);

}  // namespace kavel::framework
