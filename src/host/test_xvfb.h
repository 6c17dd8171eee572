#pragma once
// Tests of the host's display code: an Xvfb of the test's own.

#include <sys/types.h>

#include <string>

namespace kavel::host {

// Xvfb on a display number it picks, with `screen` ("WxHxD") when given;
// the display's name (":N"), or "" when it did not start.
std::string start_xvfb(pid_t& pid, const char* screen = nullptr);

// GTK started on an Xvfb of this process, once, whose Xft.dpi resource says
// 120; the server ends with the process. GTK starts once in a process, so
// every test of a binary that needs it shares this display. False when
// either did not start.
bool gtk_on_test_xvfb();

}  // namespace kavel::host
