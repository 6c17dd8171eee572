// How long a test waits for a condition before it gives up. A wait ends a
// hang and never judges speed, so its limit is one that only a hang reaches,
// beside other heavy jobs or on two cores.
#pragma once

#include <chrono>
#include <thread>

namespace test_wait {

inline constexpr std::chrono::seconds kHangLimit{300};
inline constexpr double kHangSeconds = std::chrono::duration<double>(kHangLimit).count();

// Looks at `condition` every `interval` until it holds or the hang limit has
// passed; whether it held at the last look.
template <typename Condition>
bool until(Condition&& condition, std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace test_wait
