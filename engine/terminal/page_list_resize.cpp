// Resizing a page list: the floor of the scrollback limit, the order of row
// and column changes, cutting or widening rows, and the active area's rows.

#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/log_budget.h"
#include "terminal/page_list.h"

namespace halvane::terminal {

using Pin = PageList::Pin;

// Sorts a page error by what would let the same write succeed. With retry true, a returned field
// names the page storage that has to grow, and an empty result asks for a rehash at the same
// capacity. Every other error sets retry to false, since neither remedy applies.
std::optional<PageList::CapacityField> PageList::capacity_field_for(Error e, bool& retry) {
  retry = true;
  switch (e) {
    case Error::StyleSetOutOfMemory: return CapacityField::styles;
    case Error::StyleSetNeedsRehash:
    case Error::HyperlinkSetNeedsRehash: return std::nullopt;
    case Error::GraphemeAllocOutOfMemory:
    case Error::GraphemeMapOutOfMemory: return CapacityField::grapheme_bytes;
    case Error::StringAllocOutOfMemory: return CapacityField::string_bytes;
    case Error::HyperlinkSetOutOfMemory:
    case Error::HyperlinkMapOutOfMemory: return CapacityField::hyperlink_bytes;
    default: retry = false; return std::nullopt;
  }
}

// If the capacity cannot be adjusted to the new width, the page's own capacity is kept with the
// new column count, and its rows are cut to the number in use when that is smaller, so the
// fallback asks for no more rows than the page holds.
Capacity PageList::capacity_for_cols(const Page& page, uint16_t new_cols) const {
  if (const auto adjusted = page.capacity.adjust(new_cols)) return *adjusted;
  Capacity c = page.capacity;
  c.cols = new_cols;
  c.rows = std::min(page.capacity.rows, page.size.rows);
  return c;
}

void PageList::settle_viewport_after_resize() {
  // A pinned viewport that has come to lie within the active area would show the same rows as the
  // active one, so it goes back to following the active area.
  if (viewport == Viewport::pin && at_or_below_active_top(*viewport_pin)) viewport = Viewport::active;
}

// With reflow, narrowing changes the rows first at the old width and then the columns, while
// widening does the columns first. A request without reflow takes its own path and skips the final
// viewport step here.
Status PageList::resize(const ResizeRequest& request) {
  // A reflow logs per cell what it cannot carry: bounded like program output.
  log::Budget budget;
  const log::BudgetScope in_force(budget);
  viewport_pin_row.reset();
  if (!request.reflow) return resize_without_reflow(request);
  const uint16_t c = request.cols.value_or(cols);
  const uint16_t r = request.rows.value_or(rows);
  const uint64_t old_min = min_max_bytes;
  // The floor depends on the size, so it takes its new value before any page is touched; the old
  // value is kept to be put back if a step fails.
  min_max_bytes = min_max_bytes_for(c, r);
  Status st;
  if (c == cols) {
    st = resize_without_reflow(request);
  } else if (c < cols) {
    // The copy names the current width, so the call below sees no column change and only handles
    // the rows.
    ResizeRequest rows_first = request;
    rows_first.cols = cols;
    st = resize_without_reflow(rows_first);
    if (st) st = resize_cols(c, request);
  } else {
    st = resize_cols(c, request);
    if (st) st = resize_without_reflow(request);
  }
  if (!st) {
    min_max_bytes = old_min;
    return st;
  }
  settle_viewport_after_resize();
  return {};
}

Status PageList::resize_without_reflow(const ResizeRequest& request) {
  const uint64_t old_min = min_max_bytes;
  // When reflow is set, resize has already moved the floor, so it is set here only for the plain
  // path.
  if (!request.reflow) min_max_bytes = min_max_bytes_for(request.cols.value_or(cols), request.rows.value_or(rows));
  if (request.cols && *request.cols != cols) {
    const Status st =
        *request.cols < cols ? shrink_cols_without_reflow(*request.cols) : grow_cols_without_reflow(*request.cols);
    if (!st) {
      min_max_bytes = old_min;
      return st;
    }
  }
  if (request.rows && *request.rows != rows) {
    if (const Status st = resize_rows(*request.rows, request); !st) {
      min_max_bytes = old_min;
      return st;
    }
  }
  return {};
}

Status PageList::shrink_cols_without_reflow(uint16_t n) {
  for (Node* node = first; node != nullptr; node = node->next) {
    Page& page = node->page;
    const uint16_t old = page.size.cols;
    if (old <= n) {
      page.size.cols = n;
      continue;
    }
    for (uint16_t y = 0; y < page.size.rows; ++y) {
      Row& row = page.get_row(y);
      const bool placeholder = row.kitty_virtual_placeholder();
      // Clearing starts exactly at the new width, so a wide character in column n - 1 keeps its
      // first half there. The row's placeholder flag is put back afterwards, so the cut does not
      // change it.
      page.clear_cells(row, n, old);
      row.set_kitty_virtual_placeholder(placeholder);
    }
    page.size.cols = n;
  }
  for (Pin* p : tracked_pins) {
    // Pins in cut columns move to the new last column: going from 80 to 40, a pin at column 60
    // ends at 39. This needs n to be at least 1.
    if (p->x >= n) p->x = static_cast<uint16_t>(n - 1);
  }
  cols = n;
  return {};
}

// Pages too narrow, or holding a spacer head in the old last column, are
// copied into new pages of the new width, their first rows filling the
// previous page's spare rows; the others just widen.
Status PageList::grow_cols_without_reflow(uint16_t n) {
  const uint16_t old_cols = cols;
  cols = n;
  for (Node* node = first; node != nullptr;) {
    Page& page = node->page;
    bool head = false;
    for (uint16_t y = 0; y < page.size.rows && !head; ++y) {
      head = page.get_cells(page.get_row(y))[old_cols - 1].wide() == Cell::Wide::spacer_head;
    }
    if (page.capacity.cols >= n && !head) {
      page.size.cols = n;
      node = node->next;
      continue;
    }
    const Capacity k = capacity_for_cols(page, n);
    // Pins are saved by value before any row moves, because moving a row rewrites its pins' node
    // and row, and undo needs the originals.
    std::vector<std::pair<Pin*, Pin>> saved_pins;
    for (Pin* p : tracked_pins) {
      if (p->node == node) saved_pins.emplace_back(p, *p);
    }
    uint16_t y = 0;

    // Rows first fill what the previous (already widened) page has spare.
    Node* const before = node->prev;
    const uint16_t before_rows = before != nullptr ? before->page.size.rows : 0;
    if (before != nullptr) {
      Page& prev = before->page;
      // If the previous page holds 50 rows of a capacity of 52, source rows 0 and 1 become its
      // rows 50 and 51, and new pages start from source row 2. A failed clone gives its row back
      // and leaves that source row to a new page.
      while (y < page.size.rows && prev.size.rows < prev.capacity.rows) {
        Row& dst = prev.get_row(prev.size.rows);
        prev.take_stale_rows(static_cast<uint16_t>(prev.size.rows + 1));
        ++prev.size.rows;
        if (!prev.clone_partial_row_from(page, dst, page.get_row(y), 0, prev.size.cols)) {
          prev.clear_cells(dst, 0, prev.size.cols);
          --prev.size.rows;
          break;
        }
        for (Pin* p : tracked_pins) {
          if (p->node == node && p->y == y) *p = Pin{before, static_cast<uint16_t>(prev.size.rows - 1), p->x, false};
        }
        ++y;
      }
    }

    std::vector<Node*> made;
    // Out of memory: this page stays as it was, and so does the previous one.
    const auto undo = [&]() -> Status {
      // The clones leave the source page in place until the end, so dropping the copies and
      // restoring the pins is enough to bring it back.
      for (Node* m : made) {
        if (m->prev != nullptr) m->prev->next = m->next;
        if (m->next != nullptr) m->next->prev = m->prev;
        if (first == m) first = m->next;
        destroy_node(m);
      }
      if (before != nullptr) {
        Page& prev = before->page;
        for (uint16_t r = before_rows; r < prev.size.rows; ++r) prev.clear_cells(prev.get_row(r), 0, prev.size.cols);
        prev.size.rows = before_rows;
      }
      for (auto& [p, value] : saved_pins) *p = value;
      cols = old_cols;
      return Error::OutOfMemory;
    };
    while (y < page.size.rows) {
      auto created = new_page(k);
      if (!created) return undo();
      Node* fresh = *created;
      Page& dst = fresh->page;
      const uint16_t start = y;
      while (y < page.size.rows && dst.size.rows < dst.capacity.rows) {
        ++dst.size.rows;
        const Status st =
            dst.clone_partial_row_from(page, dst.get_row(dst.size.rows - 1), page.get_row(y), 0, page.size.cols);
        // A row that does not fit ends this page only; the outer loop tries it again on a fresh
        // one.
        if (!st) {
          log::warn("page_list", "unexpected cloneRowFrom failure during resizeWithoutReflowGrowCols: error.%s",
                    error_name(st.error()));
          dst.clear_cells(dst.get_row(dst.size.rows - 1), 0, dst.size.cols);
          --dst.size.rows;
          break;
        }
        ++y;
      }
      // Without this check, a row too large for an empty page would be retried forever.
      if (dst.size.rows == 0) {
        // Not even one row fits a fresh page of this capacity.
        destroy_node(fresh);
        return undo();
      }
      for (Pin* p : tracked_pins) {
        // Only rows copied in this round are matched, and their pins are rebased: with start 30, a
        // pin on row 45 lands on row 15 of the new page. Pins on later rows wait for the next
        // round.
        if (p->node == node && p->y >= start && p->y < y) {
          p->node = fresh;
          p->y = static_cast<uint16_t>(p->y - start);
        }
      }
      // Link directly before the page being rebuilt.
      fresh->next = node;
      fresh->prev = node->prev;
      if (node->prev != nullptr) {
        node->prev->next = fresh;
      } else {
        first = fresh;
      }
      node->prev = fresh;
      made.push_back(fresh);
    }
    Node* next = node->next;
    // By now every row has been copied and its pins moved, so the old page can go. If it was the
    // first, a new page has already taken over that place, so only the end of the list may need
    // updating here.
    if (node->prev != nullptr) node->prev->next = next;
    if (next != nullptr) {
      next->prev = node->prev;
    } else {
      last = node->prev;
    }
    destroy_node(node);
    node = next;
  }
  restore_cut_wide_tails(old_cols);
  return {};
}

// A cut row keeps a wide character's first half in its last column; once the
// row is wide enough again, the character gets its second half back.
void PageList::restore_cut_wide_tails(uint16_t old_cols) {
  for (Node* node = first; node != nullptr; node = node->next) {
    Page& page = node->page;
    // The check below reads column old_cols, which exists only in pages wider than that.
    if (page.size.cols <= old_cols) continue;
    for (uint16_t y = 0; y < page.size.rows; ++y) {
      Cell* cs = page.get_cells(page.get_row(y));
      // Going from 40 to 80 columns, a wide cell in column 39 whose neighbour in column 40 is no
      // tail gets that neighbour cleared and turned into its tail, with the same protection.
      if (cs[old_cols - 1].wide() != Cell::Wide::wide || cs[old_cols].wide() == Cell::Wide::spacer_tail) continue;
      page.clear_cells(page.get_row(y), old_cols, static_cast<uint16_t>(old_cols + 1));
      cs[old_cols].set_wide(Cell::Wide::spacer_tail);
      cs[old_cols].set_protected(cs[old_cols - 1].protected_());
    }
  }
}

namespace {

// A space counts as text, but a cell holding only a background colour does not, so rows of plain
// colour can be trimmed.
bool row_has_text(const Page& page, const Row& row) {
  const Cell* cs = page.get_cells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    if (cs[x].holds_codepoint() && cs[x].codepoint() != 0) return true;
  }
  return false;
}

}  // namespace

// Shrinking trims blank rows from the bottom and leaves the rest of the difference to scrollback:
// from 24 to 20 rows with two blank rows at the end, two are removed and two move up out of the
// active area. Growing either appends rows or uncovers scrollback, depending on the cursor.
Status PageList::resize_rows(uint16_t n, const ResizeRequest& request) {
  const uint16_t old = rows;
  if (n < old) {
    uint16_t removed = 0;
    while (removed < old - n) {
      Page& page = last->page;
      const uint16_t y = static_cast<uint16_t>(page.size.rows - 1);
      if (row_has_text(page, page.get_row(y))) break;
      bool pinned = false;
      // A tracked pin, such as the cursor's, stops the trimming at its row. The viewport's pin
      // does not, and is moved up below instead.
      for (const Pin* p : tracked_pins) pinned = pinned || (p->node == last && p->y == y && p != viewport_pin);
      if (pinned) break;
      page.clear_cells(page.get_row(y), 0, page.size.cols);
      if (page.size.rows == 1) {
        // The list keeps at least one page with one row.
        if (first == last) break;
        erase_page(last);
      } else {
        --page.size.rows;
      }
      // A viewport pin on a removed row follows the list's end.
      if (viewport_pin->node == last && viewport_pin->y >= last->page.size.rows) {
        viewport_pin->y = static_cast<uint16_t>(last->page.size.rows - 1);
      }
      ++removed;
    }
    total_rows -= removed;
    rows = n;
    return {};
  }
  // With the cursor above the bottom row, new rows are added below so the content stays put: from
  // 10 to 15 rows with the cursor on row 3, five rows are appended.
  if (request.cursor && request.cursor->y + 1 < old) {
    rows = n;
    for (uint16_t i = old; i < n; ++i) {
      if (const auto grown = grow(); !grown) return grown.error();
    }
    return {};
  }
  rows = n;
  uint64_t held = 0;
  for (Node* node = first; node != nullptr; node = node->next) held += node->page.size.rows;
  // With the cursor on the bottom row, or none given, the taller active area reaches up into
  // scrollback, and rows are added only if the list is too short: growing to 15 with 12 held adds
  // three, with 100 held none.
  for (; held < n; ++held) {
    if (const auto grown = grow(); !grown) return grown.error();
  }
  // The top of the active area may have moved up past a pinned viewport.
  settle_viewport_after_resize();
  return {};
}

}  // namespace halvane::terminal
