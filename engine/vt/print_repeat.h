// REP: the last printed character printed again, with what one repeat may
// cost bounded by what the screen can show.
#pragma once

#include <cstdint>

#include "terminal/error.h"
#include "terminal/terminal_types.h"

namespace halvane::vt {

struct Repeated {
  terminal::Status status;  // the first failed print, if any
  uint64_t printed = 0;     // copies actually written
};

// The end state of printing `count` copies of `codepoint` (cursor, cells,
// wrap flags, what scrolled into history up to a screen's worth), from at
// most about a screen and three rows of copies.
Repeated print_repeat(terminal::Terminal& t, uint32_t codepoint, uint64_t count);

}  // namespace halvane::vt
