// The VT editing and cursor operations: line feed, scrolling the region,
// inserting and deleting lines and characters, erasing, cursor moves with
// reverse wraparound, margins and the alignment test.

#include <algorithm>
#include <string>

#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::terminal {

using Pin = PageList::Pin;
using Wide = Cell::Wide;
using modes::mode::origin;

namespace {

// Removes the entry stored under a cell offset and hands back a copy of its value, or nullopt when
// there is none. The value is read before remove_slot, since the slot is no longer the caller's
// afterwards.
template <class Map>
auto take_entry(Map& map, std::byte* base, size::OffsetInt key)
    -> std::optional<std::decay_t<decltype(map.values(base)[0])>> {
  const auto slot = map.find(base, key);
  if (!slot) return std::nullopt;
  const auto value = map.values(base)[*slot];
  map.remove_slot(base, *slot);
  return value;
}

// Exchanges two cells of one page with their grapheme and hyperlink entries,
// which the page keys by cell offset.
void swap_cells(Page& page, Cell& a, Cell& b) {
  if (&a == &b) return;
  std::byte* base = page.base();
  const auto oa = page.offset_of(&a);
  const auto ob = page.offset_of(&b);
  // Both cells' entries come out before either goes back in. Putting a's value under b's offset
  // first would collide with b's own entry, and the removals also free the room that
  // put_assume_capacity relies on.
  const auto ga = a.has_grapheme() ? take_entry(page.grapheme_map, base, oa) : std::nullopt;
  const auto gb = b.has_grapheme() ? take_entry(page.grapheme_map, base, ob) : std::nullopt;
  const auto ha = a.hyperlink() ? take_entry(page.hyperlink_map, base, oa) : std::nullopt;
  const auto hb = b.hyperlink() ? take_entry(page.hyperlink_map, base, ob) : std::nullopt;
  // The raw words carry the grapheme and hyperlink flags and the style id along, so flags and
  // moved map entries agree again once the puts below are done. Style reference counts stay right
  // because both cells remain in this page.
  std::swap(a.raw, b.raw);
  if (ga) page.grapheme_map.put_assume_capacity(base, ob, *ga);
  if (gb) page.grapheme_map.put_assume_capacity(base, oa, *gb);
  if (ha) page.hyperlink_map.put_assume_capacity(base, ob, *ha);
  if (hb) page.hyperlink_map.put_assume_capacity(base, oa, *hb);
}

// The row's grapheme flag covers all its cells, so after one cluster is cleared the row has to be
// scanned to learn whether the flag still holds.
bool row_has_grapheme(const Page& page, const Row& row) {
  const Cell* cs = page.get_cells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    if (cs[x].has_grapheme()) return true;
  }
  return false;
}

// A wide cell cut in half by a margin becomes an empty narrow cell.
void drop_wide(Page& page, Row& row, Cell& cell) {
  if (cell.has_grapheme()) {
    page.clear_grapheme(cell);
    row.set_grapheme(row_has_grapheme(page, row));
  }
  cell.set_codepoint(0);
  cell.set_wide(Wide::narrow);
}

// Gives nullptr for a value outside the enum, which tells erase_line to log the number instead of
// a name.
const char* erase_line_name(Terminal::EraseLine mode) {
  switch (mode) {
    case Terminal::EraseLine::right: return "right";
    case Terminal::EraseLine::left: return "left";
    case Terminal::EraseLine::complete: return "complete";
    case Terminal::EraseLine::right_unless_pending_wrap: return "right_unless_pending_wrap";
  }
  return nullptr;
}

}  // namespace

// Takes 1-based inclusive rows and stores them 0-based; a bottom of 0 or beyond the screen means
// the last row. With 24 rows, (5, 0) is stored as 4 to 23. A region needs at least two rows:
// otherwise region and cursor are left as they were.
void Terminal::set_top_and_bottom_margin(uint16_t top, uint16_t bottom) {
  const uint16_t t = std::max<uint16_t>(top, 1);
  const uint16_t b = bottom == 0 || bottom > rows ? rows : bottom;
  if (t >= b) return;
  scrolling_region.top = static_cast<uint16_t>(t - 1);
  scrolling_region.bottom = static_cast<uint16_t>(b - 1);
  set_cursor_pos(1, 1);
}

// The same conversion for columns, ignored entirely unless the margin mode is on. At least two
// columns are required, and success homes the cursor.
void Terminal::set_left_and_right_margin(uint16_t left, uint16_t right) {
  if (!modes.get(modes::mode::enable_left_and_right_margin)) return;
  const uint16_t l = std::max<uint16_t>(left, 1);
  const uint16_t r = right == 0 || right > cols ? cols : right;
  if (l >= r) return;
  scrolling_region.left = static_cast<uint16_t>(l - 1);
  scrolling_region.right = static_cast<uint16_t>(r - 1);
  set_cursor_pos(1, 1);
}

void Terminal::cursor_up(uint16_t n) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  // The top margin stops only a cursor that starts at or below it; from above, the limit is row 0.
  // With the top margin at row 5, moving up 10 from row 8 ends on row 5, but from row 3 it ends on
  // row 0.
  const uint16_t limit = s.cursor.y >= scrolling_region.top ? scrolling_region.top : 0;
  const uint16_t by = std::min<uint16_t>(std::max<uint16_t>(n, 1), s.cursor.y - limit);
  if (by > 0) s.cursor_up(by);
}

void Terminal::cursor_left(uint16_t n) {
  Screen& s = screen();
  auto& c = s.cursor;
  uint32_t remaining = std::max<uint16_t>(n, 1);
  const bool wrap = modes.get(modes::mode::wraparound);
  const bool extended = modes.get(modes::mode::reverse_wrap_extended);
  // Without reverse wrapping the move is clamped at column 0, whatever the left margin is.
  if (!wrap || !(modes.get(modes::mode::reverse_wrap) || extended)) {
    s.cursor_horizontal(static_cast<uint16_t>(c.x - std::min<uint32_t>(remaining, c.x)));
    c.pending_wrap = false;
    return;
  }
  // A pending wrap counts as one column past the cell the cursor is on, so cancelling it uses up
  // one step: moving left by 1 then leaves x unchanged.
  if (c.pending_wrap) {
    c.pending_wrap = false;
    --remaining;
  }
  const auto& r = scrolling_region;
  const uint16_t L = c.x < r.left ? 0 : r.left;
  if (!extended && c.x == L && c.y <= r.top) {
    s.cursor_absolute(L, r.top);
    return;
  }
  // Each pass walks to the left limit, then spends one step on the jump to the right margin of
  // another row. With margins 0 and 79, moving left 4 from column 2 of row 5 takes 2 steps to
  // column 0, 1 to column 79 of row 4 and 1 to column 78. Every jump lowers remaining, so the loop
  // ends even when extended mode cycles through the region.
  for (;;) {
    const uint32_t a = std::min<uint32_t>(c.x - L, remaining);
    s.cursor_horizontal(static_cast<uint16_t>(c.x - a));
    remaining -= a;
    if (remaining == 0) return;
    // From the region's top row only the extended mode goes on, re-entering at the bottom right
    // corner.
    if (c.y == r.top) {
      if (!extended) return;
      s.cursor_absolute(r.right, r.bottom);
      --remaining;
      continue;
    }
    // Reached only by a cursor above the region, since a top margin of 0 was handled just before.
    if (c.y == 0) return;
    // The plain mode crosses only into a row that was soft-wrapped; a row ended by a line feed
    // stops the move. The row above may lie in another page, hence the walk by pin.
    if (!extended) {
      const Row& above = c.pin->up_overflow(1).pin.row();
      if (!above.wrap()) return;
    }
    s.cursor_absolute(r.right, static_cast<uint16_t>(c.y - 1));
    --remaining;
  }
}

Status Terminal::linefeed() {
  if (const Status st = index(); !st) return st;
  if (modes.get(modes::mode::linefeed)) carriage_return();
  return {};
}

Status Terminal::index() {
  Screen& s = screen();
  auto& c = s.cursor;
  const auto& r = scrolling_region;
  c.pending_wrap = false;
  Status result;
  // Outside the region the cursor just moves down and stops at the last row; nothing scrolls.
  if (c.y < r.top || c.y > r.bottom) {
    if (c.y + 1 < rows) s.cursor_down(1);
  } else if (c.y == r.bottom) {
    // On the bottom margin but outside the side margins, the cursor neither moves nor scrolls.
    if (c.x >= r.left && c.x <= r.right) {
      s.image_storage.dirty = true;
      const bool full_width = r.left == 0 && r.right == cols - 1;
      if (r.top == 0 && full_width) {
        result = s.cursor_scroll_above();
      } else if (full_width && (c.style_id == 0 || c.style.bg_color.tag == ColorTag::none)) {
        // The erase shifts the rows' cells up and moves the pins with them,
        // the cursor's possibly onto the page above; its row stays where it
        // was, and so do the style and hyperlink it interned in its page.
        const Pin saved = *c.pin;
        // This call receives no cursor style, so the branch is limited to cursors without a
        // background colour; with one, scroll_up below clears the new row through the screen
        // instead.
        result = s.page_list.erase_row_bounded(Point{Point::Tag::active, {0, r.top}}, r.bottom - r.top);
        *c.pin = saved;
        s.cursor_recache();
      } else {
        result = scroll_up(1);
      }
    }
  } else {
    s.cursor_down(1);
  }
  // Runs after the move, so cached_row is the row the cursor has arrived on. Input marked to end
  // at the line's end turns into output here; other prompt or input content marks the new row as a
  // continuation. print_wrap saves and restores both fields around index, so a soft wrap does not
  // end the input.
  if (c.semantic_content != Cell::SemanticContent::output) {
    if (c.terminate_input_at_eol) {
      c.semantic_content = Cell::SemanticContent::output;
      c.terminate_input_at_eol = false;
    } else {
      c.cached_row->set_semantic_prompt(Row::SemanticPrompt::prompt_continuation);
    }
  }
  return result;
}

Status Terminal::scroll_up(uint16_t n) {
  Screen& s = screen();
  const auto& r = scrolling_region;
  const uint16_t x = s.cursor.x;
  const uint16_t y = s.cursor.y;
  const bool pending = s.cursor.pending_wrap;
  Status result;
  if (r.top == 0 && r.left == 0 && r.right == cols - 1) {
    s.image_storage.dirty = true;
    s.cursor_absolute(0, r.bottom);
    if (n > 0) {
      // The region has r.bottom + 1 rows here, so scrolling further would only repeat blank rows:
      // with the bottom at 9, a request for 500 scrolls 10 times. The loop stops at the first
      // failure.
      const int times = std::max(1, std::min<int>(n, r.bottom + 1));
      for (int i = 0; i < times && result; ++i) result = s.cursor_scroll_above();
    }
  } else {
    // delete_lines works from the cursor and ignores one outside the region, so the cursor goes to
    // the region's corner first. Position and pending wrap are put back afterwards.
    s.cursor_absolute(r.left, r.top);
    delete_lines(n);
  }
  s.cursor_absolute(x, y);
  s.cursor.pending_wrap = pending;
  return result;
}

// Must run before a row's cells move, because wide characters straddling a margin would otherwise
// be left with one half inside the moved columns and the other outside.
void Terminal::row_will_be_shifted(Page& page, Row& row) {
  const auto& r = scrolling_region;
  Cell* cs = page.get_cells(row);
  // A spacer head in the last column stands for a wide character that wrapped to the next row. It
  // loses its meaning when that column moves, or when the columns where that character starts do.
  if (r.right == cols - 1 || r.left <= 1) {
    Cell& last = cs[page.size.cols - 1];
    if (last.wide() == Wide::spacer_head) last.set_wide(Wide::narrow);
  }
  // With the left margin at column 10 and a wide character on 9 and 10, column 9 is emptied and
  // column 10 becomes a narrow cell.
  if (r.left > 0 && cs[r.left].wide() == Wide::spacer_tail) {
    drop_wide(page, row, cs[r.left - 1]);
    cs[r.left].set_wide(Wide::narrow);
  }
  if (cs[r.right].wide() == Wide::wide) {
    drop_wide(page, row, cs[r.right]);
    if (r.right + 1 < page.size.cols) cs[r.right + 1].set_wide(Wide::narrow);
  }
}

void Terminal::delete_lines(uint16_t n) { line_ops(n, false); }
void Terminal::insert_lines(uint16_t n) { line_ops(n, true); }

void Terminal::line_ops(uint16_t n, bool insert) {
  Screen& s = screen();
  auto& c = s.cursor;
  const auto& r = scrolling_region;
  if (n == 0 || c.y < r.top || c.y > r.bottom || c.x < r.left || c.x > r.right) return;
  s.image_storage.dirty = true;
  const bool full_width = r.left == 0 && r.right >= cols - 1;
  const uint16_t m = static_cast<uint16_t>(r.bottom - c.y + 1);
  const uint16_t shift = std::min(n, m);
  // The walk starts at the end that is overwritten first, so a source row is read before it
  // becomes a destination. For rows 3 to 7 and n of 2, deleting moves 5, 6, 7 to 3, 4, 5 and
  // clears 6 and 7; inserting starts at row 7, moves 5, 4, 3 to 7, 6, 5 and clears 4 and 3.
  Pin start = insert ? c.pin->down_overflow(r.bottom - c.y).pin : *c.pin;
  start.x = 0;
  // The destination pin is tracked because increase_capacity below can replace its page; a plain
  // pin would keep pointing at the old one.
  const auto tracked = s.page_list.track_pin(start);
  if (!tracked) {
    log::err("terminal", "%s trackPin error err=error.%s", insert ? "insertLines" : "deleteLines",
             error_name(tracked.error()));
    s.cursor_absolute(r.left, c.y);
    c.pending_wrap = false;
    return;
  }
  Pin* d = *tracked;
  const auto width = static_cast<uint16_t>(r.right - r.left + 1);
  for (uint16_t i = 0; i < m; ++i) {
    if (i < m - shift) {
      const Pin src = insert ? d->up_overflow(shift).pin : d->down_overflow(shift).pin;
      Page& sp = src.node->page;
      row_will_be_shifted(d->node->page, d->row());
      row_will_be_shifted(sp, src.row());
      // Wrap flags link a row to its neighbours, and those change when whole rows move.
      if (full_width) {
        d->row().set_wrap(false);
        d->row().set_wrap_continuation(false);
        src.row().set_wrap(false);
        src.row().set_wrap_continuation(false);
      }
      if (src.node == d->node) {
        if (full_width) {
          // Swapping the row words moves a full row without copying cells. The source is left with
          // the destination's old contents, which a later pass overwrites or clears.
          std::swap(d->row().raw, src.row().raw);
        } else {
          sp.move_cells(src.row(), r.left, d->row(), r.left, width);
        }
      } else {
        bool moved = false;
        for (;;) {
          // Fetched anew on every attempt, since growing the page may have replaced it. The source
          // page is a different one, so sp stays valid.
          Page& dp = d->node->page;
          const Status st = dp.clone_partial_row_from(sp, d->row(), src.row(), r.left, r.right + 1);
          if (st) {
            moved = true;
            break;
          }
          bool retry = false;
          // Translates the copy's error into the capacity to enlarge. The loop ends when the copy
          // succeeds, the error is not one that growing can cure, or growing fails.
          const auto field = PageList::capacity_field_for(st.error(), retry);
          if (!retry || !s.increase_capacity(d->node, field)) break;
        }
        if (!moved) {
          // The page cannot grow: this row and the rest stay as they are,
          // but never half copied.
          s.clear_cells(d->node->page, d->row(), r.left, width);
          d->row().set_dirty(true);
          break;
        }
      }
    } else {
      row_will_be_shifted(d->node->page, d->row());
      s.clear_cells(d->node->page, d->row(), r.left, width);
    }
    d->row().set_dirty(true);
    // No step after the last row, which would take the pin out of the region.
    if (i + 1 < m) *d = insert ? d->up_overflow(1).pin : d->down_overflow(1).pin;
  }
  s.page_list.untrack_pin(d);
  // Rows may have been swapped or their page replaced, so the cursor's cached row and cell
  // pointers have to be refreshed before it moves.
  s.cursor_recache();
  s.cursor_horizontal(r.left);
  c.pending_wrap = false;
}

void Terminal::insert_blanks(uint16_t n) {
  Screen& s = screen();
  auto& c = s.cursor;
  const auto& r = scrolling_region;
  c.pending_wrap = false;
  if (c.x < r.left || c.x > r.right) return;
  Page& page = s.cursor_page();
  Row& row = *c.cached_row;
  Cell* cs = page.get_cells(row);
  // Starting on the second half of a wide character would split it, so both halves are blanked
  // first.
  if (cs[c.x].wide() == Wide::spacer_tail) s.clear_cells(page, row, static_cast<uint16_t>(c.x - 1), 2);
  if (cs[r.right].wide() == Wide::wide) {
    s.clear_cells(page, row, r.right, r.right + 1 < cols ? 2 : 1);
  }
  const uint16_t m = static_cast<uint16_t>(r.right - c.x + 1);
  const uint16_t k = std::min(n, m);
  if (k < m) {
    const uint16_t edge = static_cast<uint16_t>(r.right - k);
    // The cell at edge lands on the right margin, so the second half of a wide character there
    // would be pushed past it.
    if (cs[edge].wide() == Wide::wide) s.clear_cells(page, row, edge, 2);
    // Goes right to left so that cells are moved before being replaced. With the margin at 9, the
    // cursor at 4 and k of 2, cells 7 to 4 trade places with 9 to 6; the old cells 8 and 9 end up
    // at 4 and 5, where clear_cells disposes of them. The index is a signed int so that the loop
    // can end below column 0.
    for (int x = edge; x >= c.x; --x) swap_cells(page, cs[x], cs[x + k]);
  }
  s.clear_cells(page, row, c.x, k);
  row.set_dirty(true);
}

void Terminal::delete_chars(uint16_t n) {
  Screen& s = screen();
  auto& c = s.cursor;
  const auto& r = scrolling_region;
  if (n == 0 || c.x < r.left || c.x > r.right) return;
  const uint16_t m = static_cast<uint16_t>(r.right - c.x + 1);
  const uint16_t k = std::min(n, m);
  // Wide characters are split at the three edges of the move: the cursor, the end of the deleted
  // cells and just past the right margin. After that no pair is torn by the swaps.
  s.split_cell_boundary(c.x);
  s.split_cell_boundary(static_cast<uint16_t>(c.x + k));
  s.split_cell_boundary(static_cast<uint16_t>(r.right + 1));
  Page& page = s.cursor_page();
  Row& row = *c.cached_row;
  Cell* cs = page.get_cells(row);
  if (k < m) {
    // The mirror of insert_blanks, left to right: with the margin at 9, the cursor at 4 and k of
    // 2, cells 6 to 9 arrive at 4 to 7 and the deleted ones drift to 8 and 9 to be cleared.
    for (uint16_t x = c.x; x <= r.right - k; ++x) swap_cells(page, cs[x], cs[x + k]);
  }
  s.clear_cells(page, row, static_cast<uint16_t>(r.right - k + 1), k);
  s.cursor_reset_wrap();
  row.set_dirty(true);
}

// Blanks [from, to) of the cursor's row, or only its unprotected runs.
void Terminal::blank_cells(uint16_t from, uint16_t to, bool only_unprotected) {
  Screen& s = screen();
  Page& page = s.cursor_page();
  Row& row = *s.cursor.cached_row;
  if (!only_unprotected) {
    s.clear_cells(page, row, from, static_cast<uint16_t>(to - from));
    return;
  }
  Cell* cs = page.get_cells(row);
  uint16_t x = from;
  while (x < to) {
    if (cs[x].protected_()) {
      ++x;
      continue;
    }
    // Each unprotected run is cleared with one call. From 0 to 6 with cells 2 and 3 protected,
    // this clears 0 to 1 and then 4 to 5.
    uint16_t end = x;
    while (end < to && !cs[end].protected_()) ++end;
    s.clear_cells(page, row, x, static_cast<uint16_t>(end - x));
    x = end;
  }
}

void Terminal::erase_chars(uint16_t n) {
  Screen& s = screen();
  auto& c = s.cursor;
  // Erasing is bounded by the screen width, not by the margins, and a count of 0 means 1.
  const uint16_t room = static_cast<uint16_t>(cols - c.x);
  uint16_t k = std::min<uint16_t>(std::max<uint16_t>(n, 1), room);
  // If the last cell to erase is the first half of a wide character, the second half goes too:
  // from column 4 with n of 3 and a wide character on 6 and 7, k becomes 4.
  if (k < room && s.cursor.cached_cell[k - 1].wide() == Wide::wide) ++k;
  s.split_cell_boundary(c.x);
  s.split_cell_boundary(static_cast<uint16_t>(c.x + k));
  s.cursor_reset_wrap();
  c.cached_row->set_dirty(true);
  blank_cells(c.x, static_cast<uint16_t>(c.x + k), s.protection_mode == Screen::ProtectionMode::iso);
}

void Terminal::erase_line(EraseLine mode, bool protected_) {
  Screen& s = screen();
  auto& c = s.cursor;
  uint16_t start = 0;
  uint16_t end = cols;
  switch (mode) {
    case EraseLine::right:
      // Both directions take in the whole wide character under the cursor: rightward erasing
      // starts one column earlier on a second half, leftward erasing ends one later on a first
      // half.
      start = c.x > 0 && c.cached_cell->wide() == Wide::spacer_tail ? static_cast<uint16_t>(c.x - 1) : c.x;
      s.cursor_reset_wrap();
      break;
    case EraseLine::left:
      end = static_cast<uint16_t>(c.x + (c.cached_cell->wide() == Wide::wide ? 2 : 1));
      end = std::min(end, cols);
      break;
    case EraseLine::complete: break;
    default: {
      const char* name = erase_line_name(mode);
      if (name != nullptr) log::err("terminal", "unimplemented erase line mode: %s", name);
      else log::err("terminal", "unimplemented erase line mode: %d", static_cast<int>(mode));
      return;
    }
  }
  c.pending_wrap = false;
  c.cached_row->set_dirty(true);
  blank_cells(start, end, protected_ || s.protection_mode == Screen::ProtectionMode::iso);
}

void Terminal::erase_display(EraseDisplay mode, bool protected_) {
  Screen& s = screen();
  const bool p = protected_ || s.protection_mode == Screen::ProtectionMode::iso;
  const auto clear_placements = [&] {
    s.cursor.pending_wrap = false;
    s.image_storage.delete_all_placements();
  };
  switch (mode) {
    case EraseDisplay::below:
      // Passes the caller's protected_ rather than p, as erase_line adds the screen's iso mode
      // itself.
      erase_line(EraseLine::right, protected_);
      if (s.cursor.y + 1 < rows) {
        s.clear_rows(Point{Point::Tag::active, {0, static_cast<uint32_t>(s.cursor.y + 1)}}, std::nullopt, p);
      }
      return;
    case EraseDisplay::above:
      erase_line(EraseLine::left, protected_);
      if (s.cursor.y > 0) {
        s.clear_rows(Point{Point::Tag::active, {0, 0}},
                     Point{Point::Tag::active, {0, static_cast<uint32_t>(s.cursor.y - 1)}}, p);
      }
      return;
    case EraseDisplay::complete: {
      // On the primary screen, when the last active row belongs to a prompt, the contents are
      // scrolled away before clearing. A failure here needs no handling, because clear_rows wipes
      // the rows anyway.
      if (screens.active_key == ScreenKey::primary) {
        const auto last = s.page_list.get_bottom_right(Point::Tag::active);
        if (last && last->row().semantic_prompt() != Row::SemanticPrompt::none) {
          if (s.scroll_clear()) s.image_storage.dirty = true;
        }
      }
      s.clear_rows(Point{Point::Tag::active, {0, 0}}, std::nullopt, p);
      clear_placements();
      flags |= kDirtyClear;
      return;
    }
    case EraseDisplay::scrollback:
      s.page_list.erase_rows(Point{Point::Tag::history, {0, 0}}, std::nullopt);
      // The erase goes straight to the page list, so the cursor has to be reloaded from it.
      s.cursor_reload();
      return;
    case EraseDisplay::scroll_complete:
      if (const Status st = s.scroll_clear(); st) {
        s.image_storage.dirty = true;
        clear_placements();
      } else {
        log::warn("terminal", "scroll clear failed, doing a normal clear err=error.%s", error_name(st.error()));
        // The fallback uses complete, which does not lead back here, so the recursion is one level
        // deep.
        erase_display(EraseDisplay::complete, protected_);
      }
      return;
  }
}

Status Terminal::decaln() {
  Screen& s = screen();
  auto& c = s.cursor;
  const Style old = c.style;
  Style fresh;
  fresh.fg_color = old.fg_color;
  fresh.bg_color = old.bg_color;
  c.style = fresh;
  // The style is interned before anything on screen changes, so a failure can restore the old
  // style and return with margins, modes and cells untouched.
  if (const Status st = s.manual_style_update(); !st) {
    c.style = old;
    (void)s.manual_style_update();
    return st;
  }
  scrolling_region = ScrollingRegion{0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  modes.set(origin, false);
  c.pending_wrap = false;
  s.cursor_absolute(0, 0);
  // Clearing first, protected cells included, lets go of the old cells' styles, clusters and
  // links; the loop below overwrites the cells directly and would not release them.
  s.clear_rows(Point{Point::Tag::active, {0, 0}}, std::nullopt, false);
  for (uint16_t y = 0; y < rows; ++y) {
    Page& page = s.cursor_page();
    Row& row = *c.cached_row;
    Cell* cs = page.get_cells(row);
    for (uint16_t x = 0; x < page.size.cols; ++x) {
      cs[x] = Cell::with_codepoint('E', c.style_id);
      // Cells written directly must take their own style reference, one per cell, to match the
      // release when they are later cleared.
      if (c.style_id != 0) page.styles.use(page.base(), c.style_id);
    }
    if (c.style_id != 0) row.set_styled(true);
    row.set_dirty(true);
    if (y + 1 < rows) s.cursor_down(1);
  }
  s.cursor_absolute(0, 0);
  return {};
}

}  // namespace halvane::terminal
