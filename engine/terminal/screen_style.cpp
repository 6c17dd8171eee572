// The cursor's style and hyperlink, interned in the page under the cursor,
// and the page enlargement or split that makes room for them.

#include <new>
#include <string>

#include "platform/log.h"
#include "terminal/screen.h"

namespace halvane::terminal {

using CapacityField = PageList::CapacityField;

namespace {
// `text` is a literal: each one is its own message.
void log_line(log::Level level, const char* scope, const char* text, std::optional<Error> e = std::nullopt) {
  // The error's name goes on the end, so a text ending in "err=" is followed by "error." and that
  // name.
  if (e) return log::write_as(text, level, scope, "%serror.%s", text, error_name(*e));
  log::write(level, scope, "%s", text);
}
}  // namespace

// Trades the cursor's old style reference for one in its current page. The old one is given up
// first, so style_id is 0 if the page must grow, and increase_capacity does not intern the style
// as well. Room is made once, and the second attempt is the last.
Status Screen::manual_style_update(Style::Key key) {
  if (cursor.style_id != 0) {
    cursor_page().release_style(cursor.style_id);
    cursor.style_id = 0;
  }
  if (key.is_default()) return {};
  if (const auto id = cursor_page().add_style(cursor.style, key)) {
    cursor.style_id = *id;
    return {};
  } else {
    // A set that only needs a rehash names no field to grow; other failures ask for more room for
    // styles.
    const std::optional<CapacityField> field =
        id.error() == Error::NeedsRehash ? std::nullopt : std::optional(CapacityField::styles);
    const auto grown = increase_capacity(cursor.pin->node, field);
    if (!grown) {
      if (grown.error() != Error::OutOfSpace) return Error::OutOfMemory;
      if (const Status st = split_cursor_page(); !st) return st;
    }
  }
  // The page is looked up again, because a split may have moved the cursor to another node.
  const auto id = cursor_page().add_style(cursor.style);
  if (id) {
    cursor.style_id = *id;
    return {};
  }
  if (id.error() == Error::NeedsRehash) {
    log_line(log::Level::error, "screen", "style rehash resulted in needs rehash");
    return {};
  }
  log_line(log::Level::error, "screen", "style addition failed after capacity increase");
  return Error::OutOfMemory;
}

// Splits the cursor's page at its largest size so that the part holding the
// cursor has room again. The cursor goes with the half that needs less.
Status Screen::split_cursor_page() {
  Node* node = cursor.pin->node;
  Page& page = node->page;
  const uint16_t y = cursor.pin->y;
  const auto size_of = [&](uint16_t y0, uint16_t y1) -> uint64_t {
    const auto cap = page.exact_row_capacity(y0, y1);
    // A range that cannot be measured counts as the largest, so it never wins over one that can.
    if (!cap) return UINT64_MAX;
    const auto layout = PageLayout::for_capacity(*cap);
    return layout ? layout->total_size : UINT64_MAX;
  };
  // Both ranges include the cursor's row. With the cursor on row 5 of 20, rows 0 to 5 are weighed
  // against rows 5 to 19. If the first need less, the split falls at row 6 and 14 rows move;
  // otherwise it falls at row 5 and 15 rows move, the cursor's among them.
  const uint64_t above = size_of(0, static_cast<uint16_t>(y + 1));
  const uint64_t below = size_of(y, page.size.rows);

  Node* split_node = node;
  uint16_t split_row = y;
  if (above < below) {
    if (y + 1 < page.size.rows) {
      split_row = static_cast<uint16_t>(y + 1);
    } else if (node->next != nullptr) {
      split_node = node->next;
      split_row = 0;
    }
  }
  if (split_node->page.size.rows < 2) return Error::OutOfSpace;
  if (split_row == 0) return {};

  auto created = page_list.new_page(page.capacity);
  if (!created) return Error::OutOfMemory;
  Node* fresh = *created;
  Page& dst = fresh->page;
  const uint16_t moved = static_cast<uint16_t>(page.size.rows - split_row);
  dst.size.rows = moved;
  for (uint16_t i = 0; i < moved; ++i) {
    const Status st = dst.clone_partial_row_from(page, dst.get_row(i),
                                                 page.get_row(static_cast<uint16_t>(split_row + i)), 0, page.size.cols);
    // So far neither the list nor a pin refers to the fresh page, so destroying it is all the
    // undoing needed.
    if (!st) {
      log_line(log::Level::error, "page_list", "error cloning rows for split err=", st.error());
      page_list.destroy_node(fresh);
      return Error::OutOfSpace;
    }
  }
  // The loop below changes the cursor's own pin too, so its old place is copied first.
  const Pin before = *cursor.pin;
  // Pins on moved rows follow them: with a split at row 5, row 8 becomes row 3 of the new page.
  for (Pin* p : page_list.tracked_pins) {
    if (p->node == node && p->y >= split_row) {
      p->node = fresh;
      p->y = static_cast<uint16_t>(p->y - split_row);
    }
  }
  // The old copies are cleared while size.rows still counts them; once it shrinks, this loop would
  // not reach them.
  for (uint16_t r = split_row; r < page.size.rows; ++r) {
    Row& row = page.get_row(r);
    page.clear_cells(row, 0, page.size.cols);
  }
  page.size.rows = split_row;
  page_list.insert_after(node, fresh);

  if (cursor.pin->node == fresh) {
    // Re-attach from where the cursor was, so its hyperlink moves pages.
    const Pin moved_to = *cursor.pin;
    *cursor.pin = before;  // its cached row, now cleared, is still page memory
    cursor_repin(moved_to);
    cursor_recache();
  }
  return {};
}

// Enlarges a page and, if the cursor is on it, interns the cursor's style and link again in the
// new one. If growth fails the cursor is untouched. If only the interning fails, the grown page is
// still returned, so a caller that needs the link must check the cursor afterwards.
Result<Screen::Node*> Screen::increase_capacity(Node* node, std::optional<CapacityField> field) {
  if (node != cursor.pin->node) return page_list.increase_capacity(node, field);
  auto grown = page_list.increase_capacity(node, field);
  if (!grown) return grown.error();
  Page& page = (*grown)->page;
  if (cursor.style_id != 0) {
    if (const auto id = page.add_style(cursor.style)) {
      cursor.style_id = *id;
    } else {
      log_line(log::Level::warning, "screen",
               "(Screen.increaseCapacity) Failed to add cursor style back to page, err=", id.error());
      // Style and id are dropped together, so the cursor does not claim a style its page lacks.
      cursor.style = Style{};
      cursor.style_id = 0;
    }
  }
  if (Hyperlink* link = cursor.hyperlink) {
    // Detached before the call, because start_hyperlink_once ends the current link first: with the
    // id still set, it would free the very record it is about to copy.
    cursor.hyperlink = nullptr;
    cursor.hyperlink_id = 0;
    if (const Status st = start_hyperlink_once(*link); !st) {
      log_line(log::Level::warning, "screen",
               "(Screen.increaseCapacity) Failed to add cursor hyperlink back to page, err=", st.error());
    }
    free_hyperlink(*allocator, link);
  }
  cursor_reload();
  return *grown;
}

Status Screen::scroll_clear() {
  // The clear grows pages past the cursor's row, and the page that holds it
  // may be pruned meanwhile: what the cursor interned there is released
  // first and interned again on the page it lands on.
  const Style style = cursor.style;
  // With the default style the update releases the old id and returns before anything can fail, so
  // its status is ignored.
  cursor.style = Style{};
  (void)manual_style_update();
  Hyperlink* link = cursor.hyperlink;
  if (link != nullptr) {
    if (cursor.hyperlink_id != 0) cursor_page().release_hyperlink(cursor.hyperlink_id);
    // Detached but not freed: the record is read again after the clear and freed at the end.
    cursor.hyperlink = nullptr;
    cursor.hyperlink_id = 0;
  }
  // The status waits until the end, so the cursor gets its style and link back even when the clear
  // fails.
  const Status cleared = page_list.scroll_clear();
  cursor_reload();
  cursor.style = style;
  if (const Status st = manual_style_update(); !st) {
    log_line(log::Level::warning, "screen",
             "(Screen.scrollClear) Failed to add cursor style back to page, err=", st.error());
    cursor.style = Style{};
    cursor.style_id = 0;
  }
  if (link != nullptr) {
    if (const Status st = start_hyperlink_once(*link); !st) {
      log_line(log::Level::warning, "screen",
               "(Screen.scrollClear) Failed to add cursor hyperlink back to page, err=", st.error());
    }
    free_hyperlink(*allocator, link);
  }
  return cleared;
}

// Null covers both failures: no memory for the record itself, or none for the strings it copies.
Hyperlink* Screen::new_hyperlink(const Hyperlink& value) {
  void* mem = allocator->allocate(sizeof(Hyperlink), alignof(Hyperlink));
  if (mem == nullptr) return nullptr;
  try {
    return new (mem) Hyperlink(value);
  } catch (const std::bad_alloc&) {
    allocator->free(mem, sizeof(Hyperlink), alignof(Hyperlink));
    return nullptr;
  }
}

void Screen::free_hyperlink(Allocator& alloc, Hyperlink* link) {
  if (link == nullptr) return;
  // The object was built with placement new, so its destructor is called by hand before the memory
  // goes back.
  link->~Hyperlink();
  alloc.free(link, sizeof(Hyperlink), alignof(Hyperlink));
}

Status Screen::start_hyperlink(std::string_view uri, std::optional<std::string_view> id) {
  Hyperlink link;
  link.uri = std::string(uri);
  const bool implicit = !id.has_value();
  if (implicit) {
    link.id = cursor.next_implicit_link_id++;
  } else {
    link.id = std::string(*id);
  }
  for (;;) {
    const Status st = start_hyperlink_once(link);
    if (st) return {};
    std::optional<CapacityField> field;
    bool retry = true;
    switch (st.error()) {
      case Error::StringAllocOutOfMemory: field = CapacityField::string_bytes; break;
      case Error::HyperlinkSetOutOfMemory: field = CapacityField::hyperlink_bytes; break;
      case Error::HyperlinkSetNeedsRehash: break;
      default: retry = false; break;
    }
    Error failure = st.error();
    if (retry) {
      // The failed attempt already ended the previous link, so growth has none to carry over and
      // the next turn inserts this one.
      const auto grown = increase_capacity(cursor.pin->node, field);
      if (grown) continue;
      failure = grown.error();
    }
    // The unused number is handed back: a link that took 5 left the counter at 6, and it returns
    // to 5.
    if (implicit) --cursor.next_implicit_link_id;
    return failure;
  }
}

Status Screen::start_hyperlink_once(const Hyperlink& link) {
  // The argument must not be the cursor's attached record, since this call would free it before it
  // is copied.
  end_hyperlink();
  // The record is allocated before the page is touched, so a failed insert leaves only the record
  // to free.
  Hyperlink* record = new_hyperlink(link);
  if (record == nullptr) return Error::OutOfMemory;
  const auto id = cursor_page().insert_hyperlink(link);
  if (!id) {
    free_hyperlink(*allocator, record);
    return id.error();
  }
  cursor.hyperlink = record;
  cursor.hyperlink_id = *id;
  return {};
}

void Screen::end_hyperlink() {
  // Id 0 means no link, so a repeated call does nothing. Otherwise the cursor must still be on the
  // page that issued the id.
  if (cursor.hyperlink_id == 0) return;
  cursor_page().release_hyperlink(cursor.hyperlink_id);
  free_hyperlink(*allocator, cursor.hyperlink);
  cursor.hyperlink_id = 0;
  cursor.hyperlink = nullptr;
}

Status Screen::cursor_set_hyperlink() {
  for (;;) {
    Page& page = cursor_page();
    if (page.set_hyperlink(*cursor.cached_row, *cursor.cached_cell, cursor.hyperlink_id)) return {};
    // The map is full: carry the link into a page with a larger map.
    while (cursor.hyperlink != nullptr) {
      Page& p = cursor_page();
      // A trial allocation, freed at once: growing the page interns the link again, which needs
      // room for its URI, so string space is enlarged first if this fails.
      const auto run = p.string_alloc.alloc(p.base(), cursor.hyperlink->uri.size());
      if (run) {
        p.string_alloc.free(p.base(), *run, cursor.hyperlink->uri.size());
        break;
      }
      if (const auto grown = increase_capacity(cursor.pin->node, CapacityField::string_bytes); !grown) {
        return grown.error();
      }
    }
    if (const auto grown = increase_capacity(cursor.pin->node, CapacityField::hyperlink_bytes); !grown) {
      return grown.error();
    }
    // The link may have been lost while the page grew; then there is nothing left to set on the
    // cell.
    if (cursor.hyperlink_id == 0) return {};
  }
}

}  // namespace halvane::terminal
