// The cheap invariants of a terminal, checked after each fuzzed operation:
// every page passes its own integrity check, the page lists are linked and
// counted right, every tracked pin names a live row of its list, and the
// cursor lies inside the screen, pinned where its position says.
#pragma once

#include "terminal/terminal.h"

namespace fuzz {

void check_terminal(const halvane::terminal::Terminal& t);
void check_page_list(const halvane::terminal::PageList& list);

}  // namespace fuzz
