// Scrolling the rows above the cursor, clearing with the background-colour
// erase, wide-character boundaries, graphemes and the cursor's wrap state.

#include <cstring>
#include <string>

#include "platform/log.h"
#include "terminal/screen.h"

namespace halvane::terminal {

namespace {

// Row words from..to, shifted down by one: the word at `to` comes to `from`.
void rotate_down(Page& page, uint16_t from, uint16_t to) {
  // Also keeps the length given to memmove from going negative.
  if (from >= to) return;
  Row* rows = &page.get_row(0);
  // Saved before the move overwrites it. With rows A B C D, from 1 and to 3, the result is A D B
  // C. Only the row words change place; each still leads to its own cells.
  const Row moved = rows[to];
  std::memmove(static_cast<void*>(rows + from + 1), rows + from, (to - from) * sizeof(Row));
  rows[from] = moved;
}

// The low half of a row word locates its cells. Masking with this drops the row's flags and keeps
// the cells attached.
constexpr uint64_t kRowCellsMask = 0xffffffffull;

}  // namespace

// The colour is stored in the cell itself, so an erased cell needs no style id. With the default
// style, or one without a background, the cell stays empty.
Cell Screen::blank_cell() const {
  Cell c;
  if (cursor.style_id == 0) return c;
  switch (cursor.style.bg_color.tag) {
    case ColorTag::none: break;
    case ColorTag::palette: c.set_color_palette(cursor.style.bg_color.palette_index()); break;
    case ColorTag::rgb: c.set_color_rgb(cursor.style.bg_color.rgb_value()); break;
  }
  return c;
}

void Screen::clear_cells(Page& page, Row& row, uint16_t first, uint16_t count) {
  if (count == 0) return;
  // Takes an end column, not a count: first 4 and count 3 clear columns 4 to 6. It runs before the
  // painting, which it would otherwise wipe out.
  page.clear_cells(row, first, static_cast<uint16_t>(first + count));
  const Cell blank = blank_cell();
  if (blank.raw == 0) return;
  Cell* cs = page.get_cells(row);
  for (uint16_t x = first; x < first + count; ++x) cs[x] = blank;
}

// Without `bottom_right` the clearing runs to the end of the area that `top_left` is given in. A
// point that resolves to no pin leaves everything as it was.
void Screen::clear_rows(const Point& top_left, std::optional<Point> bottom_right, bool protected_) {
  const auto tl = page_list.pin(top_left);
  if (!tl) return;
  const std::optional<Pin> br = bottom_right ? page_list.pin(*bottom_right) : page_list.get_bottom_right(top_left.tag);
  if (!br) return;
  PageList::PageIterator it;
  it.row = *tl;
  it.limit.kind = PageList::PageIterator::Limit::Kind::row;
  it.limit.row = *br;
  it.direction = PageList::Direction::down;
  while (const auto chunk = it.next()) {
    Page& page = chunk->node->page;
    for (uint16_t y = chunk->start; y < chunk->end; ++y) {
      Row& row = page.get_row(y);
      if (!protected_) {
        clear_cells(page, row, 0, page.size.cols);
        // Drops the wrap marks along with the other flags, the dirty flag too, which is why that
        // is set afterwards.
        row.raw &= kRowCellsMask;
        row.set_dirty(true);
        continue;
      }
      Cell* cs = page.get_cells(row);
      uint16_t x = 0;
      // Clears each run of unprotected cells in one call. In six columns with 2 and 3 protected,
      // the runs are 0 to 1 and 4 to 5. The row's flags are kept in this branch.
      while (x < page.size.cols) {
        if (cs[x].protected_()) {
          ++x;
          continue;
        }
        uint16_t end = x;
        while (end < page.size.cols && !cs[end].protected_()) ++end;
        clear_cells(page, row, x, static_cast<uint16_t>(end - x));
        x = end;
      }
      row.set_dirty(true);
    }
  }
}

// Opens an empty row at the cursor while the rows above move up and those below stay in place on
// the screen; cursor.y does not change. With rows A B C D E and the cursor on C, growing gives A B
// C D E and a blank. The pin steps to D's place and the blank is rotated there, so the screen
// shows B C, blank, D E.
Status Screen::cursor_scroll_above() {
  cursor.cached_row->set_dirty(true);
  const uint16_t rows_n = rows();
  if (cursor.y == rows_n - 1) {
    image_storage.dirty = true;
    if (scrollback_disabled && rows_n == 1) {
      Page& page = cursor_page();
      clear_cells(page, *cursor.cached_row, 0, page.size.cols);
      cursor.cached_row->set_dirty(true);
    } else if (scrollback_disabled) {
      // The top row is discarded instead of moving into the history.
      const Pin saved = *cursor.pin;
      // The erase moves the tracked cursor pin as well, but the cursor has to stay on the bottom
      // row, hence the saved copy.
      if (const Status st = page_list.erase_row_bounded(Point{Point::Tag::active, {0, 0}}, rows_n - 1); !st) {
        *cursor.pin = saved;
        cursor_recache();
        return st;
      }
      // Same pin and row word address; only the cells behind the row moved.
      // Field by field: the erase has just written the pin that way.
      cursor.pin->node = saved.node;
      cursor.pin->y = saved.y;
      cursor.pin->x = saved.x;
      cursor.pin->garbage = saved.garbage;
      cursor.cached_cell = cursor_page().get_cells(*cursor.cached_row) + cursor.pin->x;
    } else {
      const auto grown = page_list.grow();
      if (!grown) return grown.error();
      Node* last = page_list.last;
      // The new row is the last one of the last page, whether growing extended that page or added
      // another.
      const Pin target{last, static_cast<uint16_t>(last->page.size.rows - 1), cursor.x, false};
      cursor_repin(target);
      cursor_recache();
      cursor.cached_row->set_dirty(true);
      if (cursor.style.bg_color.tag != ColorTag::none) {
        clear_cells(cursor_page(), *cursor.cached_row, 0, cursor_page().size.cols);
      }
    }
  } else {
    const auto grown = page_list.grow();
    if (!grown) return grown.error();
    // A non-null result means a page was added. Rotating row words is enough only when the
    // cursor's row and the new row share a page; otherwise rows have to be copied across page
    // boundaries.
    if (*grown != nullptr || cursor.pin->node != page_list.last) {
      if (const Status st = cursor_scroll_above_rotate(); !st) return st;
    } else {
      Page& page = cursor_page();
      ++cursor.pin->y;
      rotate_down(page, cursor.pin->y, static_cast<uint16_t>(page.size.rows - 1));
      page.dirty = true;
      cursor_recache();
    }
  }
  // Read after the moves above, since cursor_repin falls back to the default style when the new
  // page cannot take the old one. The cells are overwritten directly, which relies on the opened
  // row holding nothing that still needs clearing.
  if (cursor.style_id != 0 && cursor.style.bg_color.tag != ColorTag::none) {
    const Cell blank = blank_cell();
    Cell* cs = cursor_page().get_cells(*cursor.cached_row);
    for (uint16_t x = 0; x < cols(); ++x) cs[x] = blank;
  }
  return {};
}

Status Screen::cursor_scroll_above_rotate() {
  Pin below = cursor.pin->down_overflow(1).pin;
  below.x = cursor.pin->x;
  cursor_repin(below);
  Node* cursor_node = cursor.pin->node;
  // Runs from the last page backwards, so that each page's last row is copied onward before that
  // page is itself rotated. Take pages A B C and D E blank with the cursor on A: the pin steps to
  // B, the last page becomes C D E, and the cursor's page becomes A, blank, B.
  for (Node* n = page_list.last; n != cursor_node; n = n->prev) {
    Page& page = n->page;
    Page& prev = n->prev->page;
    rotate_down(page, 0, static_cast<uint16_t>(page.size.rows - 1));
    if (const Status st = page.clone_partial_row_from(
            prev, page.get_row(0), prev.get_row(static_cast<uint16_t>(prev.size.rows - 1)), 0, page.size.cols);
        !st) {
      // The pin has moved already, so the cache is brought in line before the error is returned.
      cursor_recache();
      return st;
    }
    page.dirty = true;
  }
  Page& page = cursor_node->page;
  rotate_down(page, cursor.pin->y, static_cast<uint16_t>(page.size.rows - 1));
  // The row rotated in may still hold the text just copied to the next page.
  clear_cells(page, page.get_row(cursor.pin->y), 0, page.size.cols);
  page.dirty = true;
  cursor_recache();
  return {};
}

// Prepares the cursor's row for a cut between columns x - 1 and x by clearing a wide character
// that lies across it. x may equal the column count, meaning the right edge.
void Screen::split_cell_boundary(uint16_t x) {
  Page& page = cursor_page();
  Row& row = *cursor.cached_row;
  Cell* cs = page.get_cells(row);
  if (x == page.size.cols) {
    // The first half of a wide character that a row cut without reflow left
    // in the last column straddles the edge too: moved inward, it would lack
    // its second half.
    const Cell::Wide last = cs[x - 1].wide();
    if (last == Cell::Wide::wide || (row.wrap() && last == Cell::Wide::spacer_head)) {
      clear_cells(page, row, static_cast<uint16_t>(x - 1), 1);
    }
    return;
  }
  if (x <= 1) {
    // A wide character at column 0 of a continuation row may have left a spacer in the last column
    // of the row above. That spacer is cleared, looking into the previous page if need be.
    if (row.wrap_continuation() && cs[0].wide() == Cell::Wide::wide) {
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
        Row& arow = ap.get_row(*above);
        Cell& last = ap.get_cells(arow)[ap.size.cols - 1];
        if (last.wide() == Cell::Wide::spacer_head) clear_cells(ap, arow, static_cast<uint16_t>(ap.size.cols - 1), 1);
      }
    }
    if (x == 0) return;
  }
  // With x 5 and a wide character starting at column 4, both halves, 4 and 5, are cleared.
  if (cs[x - 1].wide() == Cell::Wide::wide) clear_cells(page, row, static_cast<uint16_t>(x - 1), 2);
}

Status Screen::append_grapheme(Cell& cell, uint32_t codepoint) {
  if (cursor_page().append_grapheme(*cursor.cached_row, cell, codepoint)) return {};
  // Growing the page can replace its storage and leave `cell` dangling, so its column is noted
  // first. A cell two places left of a cursor at x 7 is column 5, found again at offset -2 from
  // the refreshed cache. `cell` must therefore lie in the cursor's row.
  const auto column = static_cast<uint16_t>(&cell - cursor.cached_cell + cursor.x);
  const auto grown = increase_capacity(cursor.pin->node, PageList::CapacityField::grapheme_bytes);
  if (!grown) return grown.error();
  Cell& again = cursor.cached_cell[static_cast<int>(column) - static_cast<int>(cursor.x)];
  if (const Status st = cursor_page().append_grapheme(*cursor.cached_row, again, codepoint); !st) {
    log::err("screen", "grapheme append failed after capacity increase");
    return st;
  }
  return {};
}

void Screen::cursor_reset_wrap() {
  cursor.pending_wrap = false;
  Row& row = *cursor.cached_row;
  if (!row.wrap()) return;
  row.set_wrap(false);
  // The two flags describe the same join between rows, so they are cleared together, even when the
  // next row is in another page.
  if (const auto below = row_below_cursor()) below->row().set_wrap_continuation(false);
  Page& page = cursor_page();
  Cell& last = page.get_cells(row)[page.size.cols - 1];
  // The spacer only stood for a wide character that wrapped; without the wrap it goes too.
  if (last.wide() == Cell::Wide::spacer_head) clear_cells(page, row, static_cast<uint16_t>(page.size.cols - 1), 1);
}

}  // namespace halvane::terminal
