// A terminal's text as plain UTF-8: one line per row ending in "\n", trailing
// blanks removed, wide characters once.
#pragma once

#include <string>

#include "terminal/terminal_types.h"

namespace halvane::vt {

// The active area; with `scrollback`, the history rows before it.
std::string plain_text(const terminal::Terminal& t, bool scrollback);

}  // namespace halvane::vt
