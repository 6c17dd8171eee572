#pragma once
// Tests of the host's display code: GTK on an Xvfb of the test binary's own.

namespace kavel::host::testing {

// GTK started on an Xvfb of this process, once, whose Xft.dpi resource says
// 120; the server ends with the process. GTK starts once in a process, so
// every test of a binary that needs it shares this display. False when
// either did not start.
bool gtk_on_test_xvfb();

}  // namespace kavel::host::testing
