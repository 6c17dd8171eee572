/*
 * Walks a terminal's screens and stops the run at the first broken invariant. check_terminal tests
 * the active screen and the scrolling region, then passes each existing screen to check_screen,
 * which checks the page list before the cursor. The order matters, since the cursor checks read
 * through a pin that the list check has already shown to name a linked node and a row in range.
 */
#include "support/terminal_check.h"

#include <cstdio>
#include <unordered_set>

#include "support/fuzz_support.h"

namespace fuzz {

using halvane::terminal::PageList;
using halvane::terminal::Point;
using halvane::terminal::Screen;
using halvane::terminal::Terminal;

void check_page_list(const PageList& list, Depth depth) {
  std::unordered_set<const PageList::Node*> nodes;
  uint64_t rows = 0;
  FUZZ_CHECK(list.first != nullptr && list.last != nullptr);
  FUZZ_CHECK(list.first->prev == nullptr && list.last->next == nullptr);
  for (const PageList::Node* n = list.first; n != nullptr; n = n->next) {
    // Together with the null first->prev this also ends the walk on a cyclic list, because a node
    // reached twice would need two different prev links.
    FUZZ_CHECK(n->next == nullptr ? n == list.last : n->next->prev == n);
    FUZZ_CHECK(n->page.size.cols == list.cols);
    if (depth == Depth::structure) {
      FUZZ_CHECK(n->page.size.rows > 0 && n->page.size.rows <= n->page.capacity.rows);
    } else if (const auto r = n->page.verify_integrity(); !r) {
      std::fprintf(stderr, "page integrity: %s\n", halvane::terminal::error_name(r.error()));
      FUZZ_CHECK(!"the page fails its integrity check");
    }
    rows += n->page.size.rows;
    nodes.insert(n);
  }
  FUZZ_CHECK(rows == list.total_rows);
  FUZZ_CHECK(rows >= list.rows);
  FUZZ_CHECK(list.tracked_pins.count(list.viewport_pin) == 1);
  for (const PageList::Pin* p : list.tracked_pins) {
    // Looks the node up by address first, so a pin left on an unlinked node fails before its page
    // is read.
    FUZZ_CHECK(nodes.count(p->node) == 1);
    FUZZ_CHECK(p->y < p->node->page.size.rows);
    FUZZ_CHECK(p->x < p->node->page.size.cols);
  }
}

namespace {

void check_screen(const Terminal& t, const Screen& s, bool active, Depth depth) {
  check_page_list(s.page_list, depth);
  const Screen::Cursor& c = s.cursor;
  FUZZ_CHECK(c.x < s.cols() && c.y < s.rows());
  FUZZ_CHECK(s.page_list.tracked_pins.count(c.pin) == 1);
  FUZZ_CHECK(c.pin->x == c.x);
  const auto at = s.page_list.pin(Point{Point::Tag::active, {c.x, c.y}});
  FUZZ_CHECK(at && *at == *c.pin);
  // The cached pointers must equal what the pin yields now, which catches ones left pointing at an
  // earlier row or page.
  FUZZ_CHECK(c.cached_row == &c.pin->row());
  FUZZ_CHECK(c.cached_cell == &c.pin->cell());
  if (!active) return;
  FUZZ_CHECK(s.cols() == t.cols && s.rows() == t.rows);
}

}  // namespace

void check_terminal(const Terminal& t, Depth depth) {
  FUZZ_CHECK(t.screens.active != nullptr);
  FUZZ_CHECK(t.screens.active == t.screens.get(t.screens.active_key));
  const auto& r = t.scrolling_region;
  FUZZ_CHECK(r.top <= r.bottom && r.bottom < t.rows);
  FUZZ_CHECK(r.left <= r.right && r.right < t.cols);
  for (const Screen* s : t.screens.screens) {
    if (s != nullptr) check_screen(t, *s, s == t.screens.active, depth);
  }
}

}  // namespace fuzz
