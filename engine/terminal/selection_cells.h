// Cell walking shared by the selection operations: single steps in reading
// order across rows and pages, and what counts as a cell with text.
#pragma once

#include <optional>

#include "terminal/page_list.h"

namespace halvane::terminal::selection_cells {

using Pin = PageList::Pin;

inline bool has_text(const Cell& cell) { return cell.holds_codepoint() && cell.codepoint() != 0; }
inline bool has_text(const Pin& pin) { return has_text(pin.cell()); }

inline uint16_t last_col(const Pin& pin) { return static_cast<uint16_t>(pin.node->page.size.cols - 1); }

// The next cell in reading order; none after the list's last cell.
inline std::optional<Pin> next_cell(const Pin& p) {
  if (p.x < last_col(p)) {
    Pin n = p;
    ++n.x;
    return n;
  }
  auto below = p.down(1);
  if (below) below->x = 0;
  return below;
}

// The previous cell in reading order; none before the list's first cell.
inline std::optional<Pin> prev_cell(const Pin& p) {
  if (p.x > 0) {
    Pin n = p;
    --n.x;
    return n;
  }
  auto above = p.up(1);
  if (above) above->x = last_col(*above);
  return above;
}

// Whether a comes before b in the list: by row and column on one page, by
// page order otherwise.
inline bool before(const Pin& a, const Pin& b) {
  if (a.node == b.node) return a.y < b.y || (a.y == b.y && a.x < b.x);
  for (const PageList::Node* n = a.node->next; n != nullptr; n = n->next) {
    if (n == b.node) return true;
  }
  return false;
}

inline bool row_has_text(const Pin& row) {
  const Cell* cells = row.node->page.get_cells(row.row());
  for (uint16_t x = 0; x < row.node->page.size.cols; ++x) {
    if (has_text(cells[x])) return true;
  }
  return false;
}

}  // namespace halvane::terminal::selection_cells
