/*
 * Works out the shape of a selection and lets a screen own one. Start and end keep the direction
 * in which they were set, so order() compares their screen positions, top_left() and
 * bottom_right() build sorted corners from that, and contains() tests a cell against those
 * corners. Screen::select turns a selection into one held by pins tracked in the page list, and
 * clear_selection hands those pins back. A keyboard step in adjust() writes to the end pin in
 * place, whichever way it is held.
 */
#include "selection.h"

#include "terminal/screen.h"
#include "terminal/selection_cells.h"

namespace halvane::terminal {

// For a tracked selection the reference leads to the page list's own pin, for an untracked one to
// a field of this object, so it must not outlive either.
const Selection::Pin& Selection::start() const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) return *t->start;
  return std::get<Untracked>(bounds).start;
}

const Selection::Pin& Selection::end() const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) return *t->end;
  return std::get<Untracked>(bounds).end;
}

// Writing through this moves the page list's own pin when the selection is tracked, so the pin
// need not be tracked again.
Selection::Pin& Selection::end_ref() {
  if (auto* t = std::get_if<Tracked>(&bounds)) return *t->end;
  return std::get<Untracked>(bounds).end;
}

// Compares the pins rather than how they are held, so a tracked and an untracked selection can be
// equal. Direction counts: swapping two different ends makes a selection unequal to the original.
bool Selection::eql(const Selection& a, const Selection& b) {
  return a.start() == b.start() && a.end() == b.end() && a.rectangle == b.rectangle;
}

Selection::Position Selection::position(const Screen& screen, const Pin& pin) {
  auto point = screen.page_list.point_from_pin(Point::Tag::screen, pin);
  // A pin the list cannot place counts as row 0, column 0.
  if (!point) return {};
  return {point->coord.y, point->coord.x};
}

Selection::Order Selection::order(const Screen& screen) const {
  Position s = position(screen, start());
  Position e = position(screen, end());
  if (!rectangle) {
    if (s.row < e.row) return Order::forward;
    if (s.row > e.row) return Order::reverse;
    return e.col < s.col ? Order::reverse : Order::forward;
  }
  // A rectangle has four cases, since its rows and columns can run in opposite directions. A start
  // at row 5, column 2 with an end at row 3, column 8 is start_bottom_left. Where one axis ties,
  // the other decides.
  if (e.row < s.row && e.col <= s.col) return Order::reverse;
  if (e.row <= s.row && e.col < s.col) return Order::reverse;
  if (e.row < s.row && e.col > s.col) return Order::start_bottom_left;
  if (e.row > s.row && e.col < s.col) return Order::start_top_right;
  return Order::forward;
}

namespace {
// The row of one pin with the column of another.
PageList::Pin with_column(PageList::Pin row, const PageList::Pin& column) {
  row.x = column.x;
  return row;
}
}  // namespace

Selection::Pin Selection::top_left(const Screen& screen) const {
  switch (order(screen)) {
    case Order::forward: return start();
    case Order::reverse: return end();
    // This corner is a cell that neither pin names: with the start at row 3, column 8 and the end
    // at row 5, column 2, it is row 3, column 2.
    case Order::start_top_right: return with_column(start(), end());
    case Order::start_bottom_left: return with_column(end(), start());
  }
  return start();
}

Selection::Pin Selection::bottom_right(const Screen& screen) const {
  switch (order(screen)) {
    case Order::forward: return end();
    case Order::reverse: return start();
    case Order::start_top_right: return with_column(end(), start());
    case Order::start_bottom_left: return with_column(start(), end());
  }
  return end();
}

bool Selection::contains(const Screen& screen, const Pin& pin) const {
  Position tl = position(screen, top_left(screen));
  Position br = position(screen, bottom_right(screen));
  Position p = position(screen, pin);
  if (rectangle) return tl.row <= p.row && p.row <= br.row && tl.col <= p.col && p.col <= br.col;
  if (tl.row == br.row) return p.row == tl.row && tl.col <= p.col && p.col <= br.col;
  // In a selection of several rows, the first runs to its right edge and the last begins at column
  // 0, so each needs a single column test. Rows between them count whole.
  if (p.row == tl.row) return p.col >= tl.col;
  if (p.row == br.row) return p.col <= br.col;
  return p.row > tl.row && p.row < br.row;
}

// Cuts the selection down to one row. The caller passes the sorted corners with their positions,
// so going through many rows does not repeat the lookups in position(). In 80 columns, a selection
// from row 2, column 10 to row 4, column 5 gives columns 10 to 79, 0 to 79 and 0 to 5.
std::optional<Selection> Selection::contained_row_cached(const Screen& screen, const Pin& top_left,
                                                         const Pin& bottom_right, const Pin& row, Position tlp,
                                                         Position brp, Position rowp) const {
  if (rowp.row < tlp.row || rowp.row > brp.row) return std::nullopt;
  auto at = [&](uint16_t x) {
    Pin p = row;
    p.x = x;
    return p;
  };
  const auto last = static_cast<uint16_t>(screen.cols() - 1);
  if (rectangle) return untracked(at(tlp.col), at(brp.col), true);
  // Must come before the two cases below, which would stretch a one-row selection to the edge of
  // the screen.
  if (rowp.row == tlp.row && rowp.row == brp.row) return untracked(top_left, bottom_right);
  if (rowp.row == tlp.row) return untracked(top_left, at(last));
  if (rowp.row == brp.row) return untracked(at(0), bottom_right);
  return untracked(at(0), at(last));
}

Status Screen::select(const std::optional<Selection>& value) {
  if (!value) {
    clear_selection();
    return {};
  }
  // Both new pins are tracked before the old selection is released, so a failure returns with the
  // old one still in place. If the second pin fails, the first is handed back.
  auto start = page_list.track_pin(value->start());
  if (!start) return start.error();
  auto end = page_list.track_pin(value->end());
  if (!end) {
    page_list.untrack_pin(*start);
    return end.error();
  }
  clear_selection();
  selection = Selection{Selection::Tracked{*start, *end}, value->rectangle};
  dirty |= kDirtySelection;
  return {};
}

void Screen::clear_selection() {
  if (!selection) return;
  // The selection holds just pointers to tracked pins, so they must be untracked before the reset
  // drops them.
  if (const auto* t = std::get_if<Selection::Tracked>(&selection->bounds)) {
    page_list.untrack_pin(t->start);
    page_list.untrack_pin(t->end);
  }
  selection.reset();
  dirty |= kDirtySelection;
}

// Reading can change the screen: a garbage pin clears the selection and sets the dirty flag. The
// pointer returned leads into the screen's own member and holds until the next select or clear.
const Selection* Screen::current_selection() {
  // A pruned row leaves its pins on the list's first cell, marked garbage:
  // the text they named is gone, and so is the selection.
  if (selection && (selection->start().garbage || selection->end().garbage)) clear_selection();
  return selection ? &*selection : nullptr;
}

void Selection::adjust(const Screen& screen, Adjustment adjustment) {
  using namespace selection_cells;
  Pin& end = end_ref();
  const PageList& list = screen.page_list;
  const auto to_home = [&] { end = Pin{list.first, 0, 0, false}; };
  // The last column of the lowest row with text; the end stays without one.
  const auto to_end = [&] {
    for (std::optional<Pin> row = Pin{list.last, static_cast<uint16_t>(list.last->page.size.rows - 1), 0, false};
         row; row = row->up(1)) {
      if (row_has_text(*row)) {
        end = *row;
        end.x = last_col(*row);
        return;
      }
    }
  };
  switch (adjustment) {
    case Adjustment::left:
      // Passes over cells without text, across rows and pages. If no text is left in this
      // direction, the end stays put.
      for (auto p = prev_cell(end); p; p = prev_cell(*p)) {
        if (has_text(*p)) {
          end = *p;
          break;
        }
      }
      break;
    case Adjustment::right:
      for (auto p = next_cell(end); p; p = next_cell(*p)) {
        if (has_text(*p)) {
          end = *p;
          break;
        }
      }
      break;
    case Adjustment::up:
      if (const auto above = end.up(1)) {
        end = *above;
      } else {
        // On the list's first row there is nothing above, so the end goes to column 0 instead.
        end.x = 0;
      }
      break;
    case Adjustment::down: {
      // Blank rows are passed over. With no text below, the end goes to the last column of its own
      // row.
      for (auto row = end.down(1); row; row = row->down(1)) {
        if (row_has_text(*row)) {
          end = *row;
          return;
        }
      }
      end.x = last_col(end);
      break;
    }
    case Adjustment::home: to_home(); break;
    case Adjustment::end: to_end(); break;
    case Adjustment::page_up:
      // A page is as many rows as the screen shows. With fewer rows above, the end goes to the
      // list's first cell.
      if (const auto above = end.up(screen.rows())) {
        end = *above;
      } else {
        to_home();
      }
      break;
    case Adjustment::page_down:
      if (const auto below = end.down(screen.rows())) {
        end = *below;
      } else {
        to_end();
      }
      break;
    case Adjustment::beginning_of_line: end.x = 0; break;
    case Adjustment::end_of_line: end.x = last_col(end); break;
  }
}

}  // namespace halvane::terminal
