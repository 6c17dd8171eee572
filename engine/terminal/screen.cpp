/*
 * Creates and destroys a screen, and keeps the cursor's position, tracked pin and cached row and
 * cell pointers in step. Moves that leave the cursor's page work out a target pin, pass it to
 * cursor_repin and then refresh the cache. Style and hyperlink ids belong to one page, so a change
 * of page releases them in the old page and enters them again in the new one. cursor_reload goes
 * the other way and derives the position from the pin.
 */
#include "terminal/screen.h"

#include <new>
#include <string>

#include "platform/log.h"

namespace halvane::terminal {

namespace {
// Callers end `text` with "err=", so a line ends like "err=error.OutOfMemory".
void log_error(const char* text, Error e) {
  log::write_as(text, log::Level::error, "screen", "%serror.%s", text, error_name(e));
}
}  // namespace

Result<Screen*> Screen::create(Allocator& allocator, PageAllocator& page_allocator, const Options& options) {
  void* mem = allocator.allocate(sizeof(Screen), alignof(Screen));
  if (mem == nullptr) return Error::OutOfMemory;
  auto* screen = new (mem) Screen();
  // The object was built in place in the allocator's memory, so a failed init has to run the
  // destructor by hand and give the block back with the same size and alignment.
  if (const Status st = screen->init(allocator, page_allocator, options); !st) {
    screen->~Screen();
    allocator.free(mem, sizeof(Screen), alignof(Screen));
    return st.error();
  }
  return screen;
}

void Screen::destroy(Screen* screen) {
  if (screen == nullptr) return;
  // Fetched first, because the pointer to the allocator lies inside the object about to be
  // destroyed.
  Allocator& allocator = *screen->allocator;
  screen->deinit();
  screen->~Screen();
  allocator.free(screen, sizeof(Screen), alignof(Screen));
}

Status Screen::init(Allocator& alloc, PageAllocator& page_alloc, const Options& opts) {
  allocator = &alloc;
  page_allocator = &page_alloc;
  options = opts;
  if (const Status st = page_list.init(alloc, page_alloc, opts.cols, opts.rows, opts.max_scrollback); !st) return st;
  auto pin = page_list.track_pin(Pin{page_list.first, 0, 0, false});
  if (!pin) {
    // The page list is already set up here, and create does not call deinit after a failure, so it
    // is undone on the spot.
    page_list.deinit();
    return Error::OutOfMemory;
  }
  cursor = Cursor{};
  cursor.pin = *pin;
  cursor_recache();
  image_storage = ImageStorage{};
  image_storage.set_limit(opts.image_storage_limit);
  image_storage.loading_limits = opts.image_loading_limits & 7;
  scrollback_disabled = opts.max_scrollback == 0;
  return {};
}

void Screen::deinit() {
  free_hyperlink(*allocator, cursor.hyperlink);
  cursor.hyperlink = nullptr;
  page_list.deinit();
}

// The cached pointers lead into the page's memory. They have to be worked out again whenever the
// pin moves without them or the page's storage is replaced.
void Screen::cursor_recache() {
  const Pin& p = *cursor.pin;
  cursor.cached_row = &p.row();
  cursor.cached_cell = &p.node->page.get_cells(*cursor.cached_row)[p.x];
}

// Marks both rows before the pin changes, while cached_row still names the old one. Within a page
// only the pin is written, and the caller must call cursor_recache afterwards.
void Screen::cursor_repin(const Pin& target) {
  Pin& pin = *cursor.pin;
  if (!(target == pin)) {
    cursor.cached_row->set_dirty(true);
    target.row().set_dirty(true);
  }
  if (target.node == pin.node) {
    pin.y = target.y;
    pin.x = target.x;
    pin.garbage = false;
    return;
  }

  Page& old_page = pin.node->page;
  // The ids are released while the pin still names the page that issued them; the style's value is
  // kept aside to be entered in the new page.
  std::optional<Style> carried_style;
  if (cursor.style_id != 0) {
    carried_style = cursor.style;
    old_page.release_style(cursor.style_id);
    cursor.style = Style{};
    cursor.style_id = 0;
  }
  if (cursor.hyperlink != nullptr && cursor.hyperlink_id != 0) {
    old_page.release_hyperlink(cursor.hyperlink_id);
    cursor.hyperlink_id = 0;
  }
  pin.node = target.node;
  pin.y = target.y;
  pin.x = target.x;
  pin.garbage = false;
  cursor_recache();

  if (carried_style) {
    cursor.style = *carried_style;
    if (const Status st = manual_style_update(); !st) {
      log_error("failed to update style on cursor change err=", st.error());
      cursor.style = Style{};
      cursor.style_id = 0;
    }
  }
  if (Hyperlink* link = cursor.hyperlink) {
    // Detached while the link is started anew: `uri` and `id` are read from the old record, so it
    // is freed only after the call.
    cursor.hyperlink = nullptr;
    cursor.hyperlink_id = 0;
    std::optional<std::string_view> id;
    if (const auto* s = std::get_if<std::string>(&link->id)) id = *s;
    if (const Status st = start_hyperlink(link->uri, id); !st) {
      log_error("failed to update hyperlink on cursor change err=", st.error());
    }
    free_hyperlink(*allocator, link);
  }
}

// The pin moves by the difference in rows: from y 10 to y 4 it goes up 6, through as many pages as
// that takes.
void Screen::cursor_absolute_across_pages(uint16_t x, uint16_t y) {
  Pin target = *cursor.pin;
  if (y < cursor.y) {
    target = cursor.pin->up_overflow(cursor.y - y).pin;
  } else if (y > cursor.y) {
    target = cursor.pin->down_overflow(y - cursor.y).pin;
  }
  target.x = x;
  cursor.x = x;
  cursor.y = y;
  cursor_repin(target);
  cursor_recache();
}

void Screen::cursor_down_across_pages(uint16_t n) {
  cursor.y = static_cast<uint16_t>(cursor.y + n);
  Pin target = cursor.pin->down_overflow(n).pin;
  target.x = cursor.pin->x;
  cursor_repin(target);
  cursor_recache();
}

void Screen::cursor_up_across_pages(uint16_t n) {
  cursor.y = static_cast<uint16_t>(cursor.y - n);
  Pin target = cursor.pin->up_overflow(n).pin;
  target.x = cursor.pin->x;
  cursor_repin(target);
  cursor_recache();
}

void Screen::cursor_reload() {
  const Pin top = page_list.get_top_left(Point::Tag::active);
  Pin& pin = *cursor.pin;
  auto point = page_list.point_from_pin(Point::Tag::active, pin);
  // A pin that no longer lies in the active area sends the cursor to its top-left cell.
  if (!point) {
    pin = *page_list.pin(Point{Point::Tag::active, {0, 0}});
    point = Point{Point::Tag::active, {0, 0}};
  }
  (void)top;
  cursor.x = pin.x;
  cursor.y = static_cast<uint16_t>(point->coord.y);
  cursor_recache();
  if (cursor.style_id != 0) {
    if (const Status st = manual_style_update(); !st) {
      log_error("failed to update style on cursor reload err=", st.error());
      cursor.style = Style{};
      cursor.style_id = 0;
    }
  }
}

// Needs a row above the cursor. From row 0 of a page that is the last row of the previous page, so
// the first page's row 0 does not qualify.
Cell* Screen::cursor_cell_end_of_prev() const {
  const Pin& pin = *cursor.pin;
  Node* node = pin.node;
  uint16_t y = pin.y;
  if (y > 0) {
    --y;
  } else {
    node = node->prev;
    y = static_cast<uint16_t>(node->page.size.rows - 1);
  }
  Page& page = node->page;
  return &page.get_cells(page.get_row(y))[page.size.cols - 1];
}

std::optional<Screen::Pin> Screen::row_below_cursor() const {
  auto below = cursor.pin->down(1);
  if (below) below->x = 0;
  return below;
}

}  // namespace halvane::terminal
