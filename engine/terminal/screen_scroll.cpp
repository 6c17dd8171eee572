// Scrolling the rows above the cursor, clearing with the background-colour
// erase, wide-character boundaries, graphemes and the cursor's wrap state.

#include <cstring>
#include <string>

#include "platform/log.h"
#include "terminal/screen.h"

namespace halvane::terminal {

namespace {

// Row words from..to, shifted down by one: the word at `to` comes to `from`.
void rotateDown(Page& page, uint16_t from, uint16_t to) {
  if (from >= to) return;
  Row* rows = &page.getRow(0);
  const Row moved = rows[to];
  std::memmove(static_cast<void*>(rows + from + 1), rows + from, (to - from) * sizeof(Row));
  rows[from] = moved;
}

constexpr uint64_t kRowCellsMask = 0xffffffffull;

}  // namespace

Cell Screen::blankCell() const {
  Cell c;
  if (cursor.style_id == 0) return c;
  switch (cursor.style.bg_color.tag) {
    case ColorTag::none: break;
    case ColorTag::palette: c.setColorPalette(cursor.style.bg_color.paletteIndex()); break;
    case ColorTag::rgb: c.setColorRgb(cursor.style.bg_color.rgbValue()); break;
  }
  return c;
}

void Screen::clearCells(Page& page, Row& row, uint16_t first, uint16_t count) {
  if (count == 0) return;
  page.clearCells(row, first, static_cast<uint16_t>(first + count));
  const Cell blank = blankCell();
  if (blank.raw == 0) return;
  Cell* cs = page.getCells(row);
  for (uint16_t x = first; x < first + count; ++x) cs[x] = blank;
}

void Screen::clearRows(const Point& top_left, std::optional<Point> bottom_right, bool protected_) {
  const auto tl = page_list.pin(top_left);
  if (!tl) return;
  const std::optional<Pin> br = bottom_right ? page_list.pin(*bottom_right) : page_list.getBottomRight(top_left.tag);
  if (!br) return;
  PageList::PageIterator it;
  it.row = *tl;
  it.limit.kind = PageList::PageIterator::Limit::Kind::row;
  it.limit.row = *br;
  it.direction = PageList::Direction::down;
  while (const auto chunk = it.next()) {
    Page& page = chunk->node->page;
    for (uint16_t y = chunk->start; y < chunk->end; ++y) {
      Row& row = page.getRow(y);
      if (!protected_) {
        clearCells(page, row, 0, page.size.cols);
        row.raw &= kRowCellsMask;
        row.setDirty(true);
        continue;
      }
      Cell* cs = page.getCells(row);
      uint16_t x = 0;
      while (x < page.size.cols) {
        if (cs[x].protected_()) {
          ++x;
          continue;
        }
        uint16_t end = x;
        while (end < page.size.cols && !cs[end].protected_()) ++end;
        clearCells(page, row, x, static_cast<uint16_t>(end - x));
        x = end;
      }
      row.setDirty(true);
    }
  }
}

Status Screen::cursorScrollAbove() {
  cursor.cached_row->setDirty(true);
  const uint16_t rows_n = rows();
  if (cursor.y == rows_n - 1) {
    image_storage.dirty = true;
    if (scrollback_disabled && rows_n == 1) {
      Page& page = cursorPage();
      clearCells(page, *cursor.cached_row, 0, page.size.cols);
      cursor.cached_row->setDirty(true);
    } else if (scrollback_disabled) {
      // The top row is discarded instead of moving into the history.
      const Pin saved = *cursor.pin;
      if (const Status st = page_list.eraseRowBounded(Point{Point::Tag::active, {0, 0}}, rows_n - 1); !st) {
        *cursor.pin = saved;
        cursorRecache();
        return st;
      }
      // Same pin and row word address; only the cells behind the row moved.
      // Field by field: the erase has just written the pin that way.
      cursor.pin->node = saved.node;
      cursor.pin->y = saved.y;
      cursor.pin->x = saved.x;
      cursor.pin->garbage = saved.garbage;
      cursor.cached_cell = cursorPage().getCells(*cursor.cached_row) + cursor.pin->x;
    } else {
      const auto grown = page_list.grow();
      if (!grown) return grown.error();
      Node* last = page_list.last;
      const Pin target{last, static_cast<uint16_t>(last->page.size.rows - 1), cursor.x, false};
      cursorRepin(target);
      cursorRecache();
      cursor.cached_row->setDirty(true);
      if (cursor.style.bg_color.tag != ColorTag::none) {
        clearCells(cursorPage(), *cursor.cached_row, 0, cursorPage().size.cols);
      }
    }
  } else {
    const auto grown = page_list.grow();
    if (!grown) return grown.error();
    if (*grown != nullptr || cursor.pin->node != page_list.last) {
      if (const Status st = cursorScrollAboveRotate(); !st) return st;
    } else {
      Page& page = cursorPage();
      ++cursor.pin->y;
      rotateDown(page, cursor.pin->y, static_cast<uint16_t>(page.size.rows - 1));
      page.dirty = true;
      cursorRecache();
    }
  }
  if (cursor.style_id != 0 && cursor.style.bg_color.tag != ColorTag::none) {
    const Cell blank = blankCell();
    Cell* cs = cursorPage().getCells(*cursor.cached_row);
    for (uint16_t x = 0; x < cols(); ++x) cs[x] = blank;
  }
  return {};
}

Status Screen::cursorScrollAboveRotate() {
  Pin below = cursor.pin->downOverflow(1).pin;
  below.x = cursor.pin->x;
  cursorRepin(below);
  Node* cursor_node = cursor.pin->node;
  for (Node* n = page_list.last; n != cursor_node; n = n->prev) {
    Page& page = n->page;
    Page& prev = n->prev->page;
    rotateDown(page, 0, static_cast<uint16_t>(page.size.rows - 1));
    if (const Status st = page.clonePartialRowFrom(prev, page.getRow(0),
                                                   prev.getRow(static_cast<uint16_t>(prev.size.rows - 1)), 0,
                                                   page.size.cols);
        !st) {
      cursorRecache();
      return st;
    }
    page.dirty = true;
  }
  Page& page = cursor_node->page;
  rotateDown(page, cursor.pin->y, static_cast<uint16_t>(page.size.rows - 1));
  clearCells(page, page.getRow(cursor.pin->y), 0, page.size.cols);
  page.dirty = true;
  cursorRecache();
  return {};
}

void Screen::splitCellBoundary(uint16_t x) {
  Page& page = cursorPage();
  Row& row = *cursor.cached_row;
  Cell* cs = page.getCells(row);
  if (x == page.size.cols) {
    // The first half of a wide character that a row cut without reflow left
    // in the last column straddles the edge too: moved inward, it would lack
    // its second half.
    const Cell::Wide last = cs[x - 1].wide();
    if (last == Cell::Wide::wide || (row.wrap() && last == Cell::Wide::spacer_head)) {
      clearCells(page, row, static_cast<uint16_t>(x - 1), 1);
    }
    return;
  }
  if (x <= 1) {
    if (row.wrapContinuation() && cs[0].wide() == Cell::Wide::wide) {
      const Pin& pin = *cursor.pin;
      Node* node = pin.node;
      std::optional<uint16_t> above;
      if (pin.y > 0) {
        above = static_cast<uint16_t>(pin.y - 1);
      } else if (node->prev != nullptr) {
        node = node->prev;
        above = static_cast<uint16_t>(node->page.size.rows - 1);
      }
      if (above) {
        Page& ap = node->page;
        Row& arow = ap.getRow(*above);
        Cell& last = ap.getCells(arow)[ap.size.cols - 1];
        if (last.wide() == Cell::Wide::spacer_head) clearCells(ap, arow, static_cast<uint16_t>(ap.size.cols - 1), 1);
      }
    }
    if (x == 0) return;
  }
  if (cs[x - 1].wide() == Cell::Wide::wide) clearCells(page, row, static_cast<uint16_t>(x - 1), 2);
}

Status Screen::appendGrapheme(Cell& cell, uint32_t codepoint) {
  if (cursorPage().appendGrapheme(*cursor.cached_row, cell, codepoint)) return {};
  const auto column = static_cast<uint16_t>(&cell - cursor.cached_cell + cursor.x);
  const auto grown = increaseCapacity(cursor.pin->node, PageList::CapacityField::grapheme_bytes);
  if (!grown) return grown.error();
  Cell& again = cursor.cached_cell[static_cast<int>(column) - static_cast<int>(cursor.x)];
  if (const Status st = cursorPage().appendGrapheme(*cursor.cached_row, again, codepoint); !st) {
    log::err("screen", "grapheme append failed after capacity increase");
    return st;
  }
  return {};
}

void Screen::cursorResetWrap() {
  cursor.pending_wrap = false;
  Row& row = *cursor.cached_row;
  if (!row.wrap()) return;
  row.setWrap(false);
  if (const auto below = rowBelowCursor()) below->row().setWrapContinuation(false);
  Page& page = cursorPage();
  Cell& last = page.getCells(row)[page.size.cols - 1];
  if (last.wide() == Cell::Wide::spacer_head) clearCells(page, row, static_cast<uint16_t>(page.size.cols - 1), 1);
}

}  // namespace halvane::terminal
