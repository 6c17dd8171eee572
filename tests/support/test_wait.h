// How long a test waits for a condition before it gives up. A wait ends a
// hang and never judges speed, so its limit is one that only a hang reaches,
// beside other heavy jobs or on two cores.
#pragma once

#include <chrono>
#include <string_view>
#include <thread>

// GoogleTest is left to the file that uses the named wait: some include it
// after Xlib, whose macros its headers cannot follow.
namespace testing {
class AssertionResult;
}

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

// As above, for `what` (named in the failure) and up to `limit`: a smaller
// limit where what is awaited cannot take long even on a loaded machine, so
// a fault that withholds it fails soon and says what never came.
template <typename Condition, typename Result = ::testing::AssertionResult>
Result until(Condition&& condition, std::string_view what, std::chrono::milliseconds limit = kHangLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (condition()) break;
      Result failed(false);
      failed << "waited " << std::chrono::duration<double>(limit).count() << " s for " << what << "; it never came";
      return failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Result(true);
}

}  // namespace test_wait
