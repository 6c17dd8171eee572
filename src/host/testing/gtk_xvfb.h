#pragma once
// Tests of the host's display code: GTK on an Xvfb of the test binary's own.

#include <glib.h>

#include <chrono>

#include "test_wait.h"

namespace kavel::host::testing {

// GTK started on an Xvfb of this process, once, whose Xft.dpi resource says
// 120; the server ends with the process. GTK starts once in a process, so
// every test of a binary that needs it shares this display. False when
// either did not start.
bool gtk_on_test_xvfb();

// Runs the main loop until `condition` holds.
template <typename Condition>
bool loop_until(Condition&& condition) {
  return test_wait::until(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return condition();
      },
      std::chrono::milliseconds(1));
}

}  // namespace kavel::host::testing
