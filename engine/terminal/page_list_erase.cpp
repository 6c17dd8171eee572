/*
 * Removes rows from the page list and moves the viewport over it. Erasing reorders row words
 * rather than cells: a row's cells are found through its word, so a gap closes without moving
 * text, and a row is copied only where it crosses into the page above. Erasing also rewrites the
 * tracked pins, which name a node and a row within it. Erased active rows are grown back, since
 * the active area is by definition the list's last rows. Scrolling changes no rows; it sets the
 * viewport mode and, for a pinned viewport, its pin and the cached row number.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "terminal/page_list.h"

namespace halvane::terminal {

using Pin = PageList::Pin;

// Pins on the page go to the top-left cell of the page before it, or of the page after it when it
// was first; they must leave before the node is destroyed. erase_rows calls this only for a page
// with a neighbour, so the pins have somewhere to go. total_rows is left to the caller.
void PageList::erase_page(Node* node) {
  const bool was_first = node == first && node->next != nullptr;
  Node* target = node->prev != nullptr ? node->prev : node->next;
  for (Pin* p : tracked_pins) {
    if (p->node == node) {
      p->node = target;
      p->y = 0;
      p->x = 0;
    }
  }
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    first = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    last = node->prev;
  }
  destroy_node(node);
  // `first` already names the page that followed. Erasing a page further down leaves the oldest
  // page in place, so the bound need not move.
  if (was_first) raise_min_serial(first->serial);
}

void PageList::erase_rows(const Point& top_left, std::optional<Point> bottom_right) {
  PageIterator it = page_iterator(Direction::down, top_left, bottom_right);
  uint64_t erased = 0;
  while (const auto chunk = it.next()) {
    Node* node = chunk->node;
    Page& page = node->page;
    if (chunk->start == 0 && chunk->end == page.size.rows) {
      // One page must remain, because `first` and `last` are dereferenced elsewhere without a null
      // check.
      if (node->prev != nullptr || node->next != nullptr) {
        erase_page(node);
        erased += chunk->end;
        continue;
      }
      // The only page: lay it out afresh in its own block.
      erased += chunk->end;
      // Taken out before the page is zeroed and overwritten: the fresh page is built on the same
      // block with the same capacity.
      const Capacity capacity = page.capacity;
      std::byte* block = page.memory.ptr;
      const size_t len = page.memory.len;
      zero_block(page);
      page = *Page::init(block, len, capacity, 0);
      for (Pin* p : tracked_pins) {
        if (p->node == node) *p = Pin{node, 0, 0, p->garbage};
      }
      break;
    }
    // Part of a page: the erased rows start and end as the chunk says; the
    // rows above it stay, the rows below close up.
    const uint16_t start = chunk->start;
    const uint16_t count = static_cast<uint16_t>(chunk->end - chunk->start);
    // Swapping keeps the erased row words, and with them their cells, inside the page. With 124
    // rows and rows 0 to 99 erased, i runs from 0 to 23 and swaps with 100 to 123; the erased
    // words end up in rows 24 to 123.
    for (uint16_t i = start; i + count < page.size.rows; ++i) {
      std::swap(page.get_row(i).raw, page.get_row(static_cast<uint16_t>(i + count)).raw);
      page.get_row(i).set_dirty(true);
    }
    // The erased rows now sit at the end. They are cleared while size.rows still covers them, so
    // that growing the page again finds no old text there.
    for (uint16_t y = static_cast<uint16_t>(page.size.rows - count); y < page.size.rows; ++y) {
      page.clear_cells(page.get_row(y), 0, page.size.cols);
    }
    // Pins above the gap stay, pins in it fall to its first row, and pins below move up. With rows
    // 0 to 99 erased, row 50 becomes row 0, column 0, and row 110 becomes row 10 with its column
    // kept.
    for (Pin* p : tracked_pins) {
      if (p->node != node || p->y < start) continue;
      if (p->y < chunk->end) {
        p->y = start;
        p->x = 0;
      } else {
        p->y = static_cast<uint16_t>(p->y - count);
      }
    }
    page.size.rows = static_cast<uint16_t>(page.size.rows - count);
    erased += count;
  }
  total_rows -= erased;

  // The list is now short by the erased rows, so as many are added at the bottom to make the
  // active area whole again.
  if (top_left.tag == Point::Tag::active) {
    for (uint64_t i = 0; i < erased; ++i) {
      if (const auto grown = grow(); !grown) {
        log::err("page_list", "failed to regrow active area after erase err=error.%s", error_name(grown.error()));
        return;
      }
    }
  }

  switch (viewport) {
    // With no history left, the top of the list and the top of the active area are the same row,
    // and active is the mode chosen for it.
    case Viewport::top: {
      const Pin top = active_top();
      if (top.node == first && top.y == 0) viewport = Viewport::active;
      break;
    }
    case Viewport::pin:
      if (at_or_below_active_top(*viewport_pin)) {
        viewport = Viewport::active;
      } else if (viewport_pin_row) {
        if (*viewport_pin_row < erased) {
          viewport = Viewport::top;
        } else {
          *viewport_pin_row -= erased;
        }
      }
      break;
    case Viewport::active: break;
  }
}

namespace {

// Moves the row word at `from` to `to` (from < to), shifting those between up.
void rotate_up(Page& page, uint16_t from, uint16_t to) {
  Row* rows = &page.get_row(0);
  const Row moved = rows[from];
  // From 3 to 8, five words move: rows 4 to 8 become 3 to 7 and the old row 3 lands at 8. Equal
  // bounds move nothing.
  std::memmove(static_cast<void*>(rows + from), rows + from + 1, (to - from) * sizeof(Row));
  rows[to] = moved;
}

}  // namespace

// Deletes one row and shifts up the `limit` rows below it, so the freed blank row appears `limit`
// rows further down and what lies beneath stays put. The shift may cross pages; `done` counts the
// rows it has already covered. A point outside the list does nothing.
Status PageList::erase_row_bounded(const Point& point, uint64_t limit) {
  const auto start = pin(point);
  if (!start) return {};
  Node* node = start->node;
  Page& page = node->page;
  const uint16_t y = start->y;

  const auto adjust_pins = [&](Node* n, uint16_t lo, uint16_t hi, Node* before) {
    // Tested before the loop, which may move this very pin. The cached number drops only if the
    // pin changes row: at y 0 with no page before, it stays.
    if (viewport == Viewport::pin && viewport_pin_row && viewport_pin->node == n && viewport_pin->y >= lo &&
        viewport_pin->y <= hi && (before != nullptr || viewport_pin->y != 0)) {
      --*viewport_pin_row;
    }
    for (Pin* p : tracked_pins) {
      if (p->node != n || p->y < lo || p->y > hi) continue;
      if (p->y == 0) {
        if (before != nullptr) {
          p->node = before;
          p->y = static_cast<uint16_t>(before->page.size.rows - 1);
        } else {
          p->x = 0;
        }
      } else {
        --p->y;
      }
    }
  };

  // The whole shift fits in this page. For y 3 and limit 5, `end` is 8.
  if (limit < static_cast<uint64_t>(page.size.rows - y)) {
    const uint16_t end = static_cast<uint16_t>(y + limit);
    page.clear_cells(page.get_row(y), 0, page.size.cols);
    rotate_up(page, y, end);
    page.dirty = true;
    adjust_pins(node, y, end, nullptr);
    return {};
  }

  const uint16_t last_row = static_cast<uint16_t>(page.size.rows - 1);
  page.clear_cells(page.get_row(y), 0, page.size.cols);
  rotate_up(page, y, last_row);
  page.dirty = true;
  adjust_pins(node, y, last_row, nullptr);
  uint64_t done = page.size.rows - y;

  Status result;
  Node* prev = node;
  for (Node* m = node->next; m != nullptr; prev = m, m = m->next) {
    Page& mp = m->page;
    // Copied before row 0 is cleared below. `prev` may come back naming a grown page, and
    // adjust_pins needs that node. An error does not stop the shift halfway; it is kept and
    // returned at the end.
    if (const Status st = copy_first_row_up(prev, *m); !st) result = st;
    // Deleting row 580 of a 582-row page with limit 10 leaves `done` at 2, so the blank row goes
    // to row 8 here. If `done` equals `limit`, `end` is 0: row 0 has moved up and is itself the
    // freed row.
    if (limit - done < mp.size.rows) {
      const uint16_t end = static_cast<uint16_t>(limit - done);
      mp.clear_cells(mp.get_row(0), 0, mp.size.cols);
      rotate_up(mp, 0, end);
      mp.dirty = true;
      adjust_pins(m, 0, end, prev);
      return result;
    }
    mp.clear_cells(mp.get_row(0), 0, mp.size.cols);
    rotate_up(mp, 0, static_cast<uint16_t>(mp.size.rows - 1));
    mp.dirty = true;
    adjust_pins(m, 0, static_cast<uint16_t>(mp.size.rows - 1), prev);
    done += mp.size.rows;
  }
  // The list ended before `limit` ran out, so the freed row is the very last one.
  Page& lp = last->page;
  lp.clear_cells(lp.get_row(static_cast<uint16_t>(lp.size.rows - 1)), 0, lp.size.cols);
  return result;
}

// Copies the first row of `from` over the last row of `to`, growing `to`
// (which then names the grown page) where its styles, links or graphemes
// have no room for the row's. A row that still does not fit is left blank,
// never half copied, and the error returned.
Status PageList::copy_first_row_up(Node*& to, Node& from) {
  // Each growth doubles a field or rehashes; a few always make room for one row.
  for (int growths = 0;; ++growths) {
    // Looked up anew on each pass, because growing replaces the node that `to` names.
    Page& page = to->page;
    Row& row = page.get_row(static_cast<uint16_t>(page.size.rows - 1));
    const Status st = page.clone_partial_row_from(from.page, row, from.page.get_row(0), 0, page.size.cols);
    if (st) return {};
    page.clear_cells(row, 0, page.size.cols);
    bool retry = false;
    const auto field = capacity_field_for(st.error(), retry);
    if (!retry || growths == 8) return st;
    const auto larger = increase_capacity(to, field);
    if (!larger) return larger.error();
    to = *larger;
  }
}

// Pushes the active rows, down to the last one with content, into history by growing the list. The
// blank rows beneath them are counted as part of the new empty screen. If growing fails, the rows
// already added stay.
Status PageList::scroll_clear() {
  if (cols == 0) return {};
  // Style alone does not make a cell count as content; a background colour held in the cell, a
  // codepoint or a non-narrow width does.
  const auto blank = [](const Pin& r) {
    const Page& page = r.node->page;
    const Cell* cs = page.get_cells(page.get_row(r.y));
    for (uint16_t x = 0; x < page.size.cols; ++x) {
      const Cell& c = cs[x];
      const bool colour =
          c.content_tag() == Cell::ContentTag::bg_color_palette || c.content_tag() == Cell::ContentTag::bg_color_rgb;
      if (colour || c.codepoint() != 0 || c.wide() != Cell::Wide::narrow) return false;
    }
    return true;
  };
  Pin r = Pin{last, static_cast<uint16_t>(last->page.size.rows - 1), 0, false};
  uint64_t blank_rows = 0;
  bool found = false;
  for (uint64_t i = 0; i < rows; ++i) {
    if (!blank(r)) {
      found = true;
      break;
    }
    ++blank_rows;
    const auto above = r.up(1);
    if (!above) break;
    r = *above;
  }
  if (!found) return {};
  // With 24 rows and the lowest 3 blank, 21 are added, and those 24 blank rows become the active
  // area.
  for (uint64_t i = 0; i < rows - blank_rows; ++i) {
    if (const auto grown = grow(); !grown) return grown.error();
  }
  return {};
}

// Nodes have no order by address, so the list is walked from the active top down. The walk is
// short, as the active area lies at the list's end.
bool PageList::at_or_below_active_top(const Pin& p) const {
  const Pin top = active_top();
  if (p.node == top.node) return p.y >= top.y;
  for (Node* n = top.node->next; n != nullptr; n = n->next) {
    if (n == p.node) return true;
  }
  return false;
}

// Active is tested before top, so a list without history settles on active. The cached row number
// is dropped, since nothing here knows how far the row is from the top.
void PageList::settle_viewport(const Pin& row) {
  if (at_or_below_active_top(row)) {
    viewport = Viewport::active;
  } else if (row.node == first && row.y == 0) {
    viewport = Viewport::top;
  } else {
    *viewport_pin = Pin{row.node, row.y, row.x, false};
    viewport = Viewport::pin;
    viewport_pin_row.reset();
  }
}

void PageList::scroll(const Scroll& request) {
  // Without scrollback the viewport stays active, even if the last page holds rows above the
  // active area.
  if (explicit_max_bytes == 0) {
    viewport = Viewport::active;
    return;
  }
  switch (request.kind) {
    case Scroll::Kind::active: viewport = Viewport::active; return;
    case Scroll::Kind::top: viewport = Viewport::top; return;
    case Scroll::Kind::pin: settle_viewport(request.pin); return;
    case Scroll::Kind::row: {
      const uint64_t n = request.row;
      if (n == 0) {
        viewport = Viewport::top;
        return;
      }
      // With 34 rows, 24 of them active, row 10 is the active top, so 10 and beyond mean active.
      if (n >= total_rows - rows) {
        viewport = Viewport::active;
        return;
      }
      // A known position makes the request a relative step: from row 4 to row 7 is a delta of 3.
      if (viewport == Viewport::pin && viewport_pin_row) {
        scroll(Scroll::delta_rows(static_cast<int64_t>(n) - static_cast<int64_t>(*viewport_pin_row)));
        return;
      }
      std::optional<Pin> found;
      // Counts from the nearer end. In 1000 rows, row 900 gives m = 100, and 99 steps up from row
      // 999 reach it.
      if (n < total_rows / 2) {
        if (n < 65536) found = Pin{first, 0, 0, false}.down(n);
      } else {
        const uint64_t m = total_rows - n;
        if (m < 65536) found = Pin{last, static_cast<uint16_t>(last->page.size.rows - 1), 0, false}.up(m - 1);
      }
      if (!found) {
        viewport = Viewport::active;
        return;
      }
      *viewport_pin = Pin{found->node, found->y, 0, false};
      viewport_pin_row = n;
      viewport = Viewport::pin;
      return;
    }
    case Scroll::Kind::delta_rows: {
      const int64_t n = request.delta;
      switch (viewport) {
        case Viewport::active:
          if (n >= 0) return;
          settle_viewport(active_top().up_overflow(static_cast<uint64_t>(-n)).pin);
          return;
        case Viewport::top:
          if (n < 1) return;
          settle_viewport(Pin{first, 0, 0, false}.down_overflow(static_cast<uint64_t>(n)).pin);
          return;
        case Viewport::pin:
          if (n == 0) return;
          if (n > 0) {
            const auto r = viewport_pin->down_overflow(static_cast<uint64_t>(n));
            if (r.overflow > 0 || at_or_below_active_top(r.pin)) {
              viewport = Viewport::active;
              return;
            }
            viewport_pin->node = r.pin.node;
            viewport_pin->y = r.pin.y;
            // Kept in step with the pin, so that a later request for a row can still start from
            // here.
            if (viewport_pin_row) *viewport_pin_row += static_cast<uint64_t>(n);
          } else {
            const auto r = viewport_pin->up_overflow(static_cast<uint64_t>(-n));
            if (r.overflow > 0) {
              viewport = Viewport::top;
              return;
            }
            viewport_pin->node = r.pin.node;
            viewport_pin->y = r.pin.y;
            if (viewport_pin_row) *viewport_pin_row -= static_cast<uint64_t>(-n);
          }
          return;
      }
      return;
    }
    case Scroll::Kind::delta_prompts: {
      const int64_t n = request.delta;
      if (n == 0) return;
      Pin s = viewport == Viewport::pin   ? *viewport_pin
              : viewport == Viewport::top ? Pin{first, 0, 0, false}
                                          : active_top();
      std::optional<Pin> begin;
      if (n > 0) {
        begin = s.down(1);
        if (!begin) return;
        // Steps past the remaining lines of the prompt the viewport stands on, so the search
        // starts beyond it.
        if (s.row().semantic_prompt() != Row::SemanticPrompt::none &&
            begin->row().semantic_prompt() == Row::SemanticPrompt::prompt_continuation) {
          while (begin->row().semantic_prompt() == Row::SemanticPrompt::prompt_continuation) {
            const auto below = begin->down(1);
            if (!below) break;
            begin = below;
          }
        }
      } else {
        begin = s.up(1);
        if (!begin) return;
      }
      PromptIterator it;
      it.current = begin;
      it.direction = n > 0 ? Direction::down : Direction::up;
      std::optional<Pin> prompt;
      const uint64_t count = static_cast<uint64_t>(n > 0 ? n : -n);
      // With fewer prompts than asked for, the last one found is used; with none, the viewport
      // does not move.
      for (uint64_t i = 0; i < count; ++i) {
        const auto found = it.next();
        if (!found) break;
        prompt = found;
      }
      if (!prompt) return;
      if (at_or_below_active_top(*prompt)) {
        viewport = Viewport::active;
        return;
      }
      *viewport_pin = Pin{prompt->node, prompt->y, 0, false};
      viewport = Viewport::pin;
      // The search does not count rows, so the old number no longer fits the pin.
      viewport_pin_row.reset();
      return;
    }
  }
}

}  // namespace halvane::terminal
