// The invariants of a terminal: the page lists are linked and counted right,
// every tracked pin names a live row of its list, the cursor lies inside the
// screen, pinned where its position says, and (at Depth::pages) every page
// passes its own integrity check. That check walks every row and table of
// the page: targets run it after the changes that rebuild pages (resizes)
// and at the end of an input, the structural one after every step.
#pragma once

#include "terminal/terminal.h"

namespace fuzz {

enum class Depth { structure, pages };

void check_terminal(const halvane::terminal::Terminal& t, Depth depth = Depth::pages);
void check_page_list(const halvane::terminal::PageList& list, Depth depth = Depth::pages);

}  // namespace fuzz
