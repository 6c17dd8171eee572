// Cell walking shared by the selection operations: single steps in reading
// order across rows and pages, and what counts as a cell with text.
#pragma once

#include <optional>

#include "terminal/page_list.h"

namespace halvane::terminal::selection_cells {

using Pin = PageList::Pin;

inline bool hasText(const Cell& cell) { return cell.holdsCodepoint() && cell.codepoint() != 0; }
inline bool hasText(const Pin& pin) { return hasText(pin.cell()); }

inline uint16_t lastCol(const Pin& pin) { return static_cast<uint16_t>(pin.node->page.size.cols - 1); }

// The next cell in reading order; none after the list's last cell.
inline std::optional<Pin> nextCell(const Pin& p) {
  if (p.x < lastCol(p)) {
    Pin n = p;
    ++n.x;
    return n;
  }
  auto below = p.down(1);
  if (below) below->x = 0;
  return below;
}

// The previous cell in reading order; none before the list's first cell.
inline std::optional<Pin> prevCell(const Pin& p) {
  if (p.x > 0) {
    Pin n = p;
    --n.x;
    return n;
  }
  auto above = p.up(1);
  if (above) above->x = lastCol(*above);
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

inline bool rowHasText(const Pin& row) {
  const Cell* cells = row.node->page.getCells(row.row());
  for (uint16_t x = 0; x < row.node->page.size.cols; ++x) {
    if (hasText(cells[x])) return true;
  }
  return false;
}

}  // namespace halvane::terminal::selection_cells
