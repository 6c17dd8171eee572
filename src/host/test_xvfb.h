#pragma once
// Tests of the host's display code: an Xvfb of the test's own.

#include <sys/types.h>

#include <string>

namespace kavel::host {

// Xvfb on a display number it picks, with `screen` ("WxHxD") when given;
// the display's name (":N"), or "" when it did not start.
std::string start_xvfb(pid_t& pid, const char* screen = nullptr);

}  // namespace kavel::host
