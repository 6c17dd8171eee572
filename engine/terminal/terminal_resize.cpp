// Resizing a terminal: both screens, each cursor with its saved cursor,
// style and hyperlink kept valid, the prompt cleared when the shell redraws
// it, the tab stops and the scrolling region.

#include <string>

#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::terminal {

namespace {

void log_screen_error(const char* text, Error e) {
  log::write_as(text, log::Level::error, "screen", "%serror.%s", text, error_name(e));
}

// The rows the shell draws again after a resize: the whole current prompt
// from its first row, or the cursor's line (all the rows it wraps over).
std::optional<std::pair<PageList::Pin, std::optional<PageList::Pin>>> redrawn_rows(
    const Screen& s, Terminal::ShellRedrawsPrompt prompt) {
  const PageList::Pin cursor = *s.cursor.pin;
  if (prompt == Terminal::ShellRedrawsPrompt::true_) {
    PageList::PromptIterator it;
    it.current = cursor;
    it.direction = PageList::Direction::up;
    const auto start = it.next();
    if (!start) return std::nullopt;
    return std::pair{*start, std::optional<PageList::Pin>{}};
  }
  PageList::Pin first = cursor;
  while (const auto above = first.up(1)) {
    if (!above->row().wrap()) break;
    first = *above;
  }
  PageList::Pin last = cursor;
  while (last.row().wrap()) {
    const auto below = last.down(1);
    if (!below) break;
    last = *below;
  }
  return std::pair{first, std::optional<PageList::Pin>{last}};
}

// Blanks the rows the shell will draw again. They stop continuing one
// another (and the row above stops wrapping into them), so the reflow keeps
// them row for row: shells move back up to their prompt by the rows it took
// at the old width, and merged rows would send them into the output above.
// The prompt marks stay, so a second resize before the redraw finds the
// same rows.
void clear_prompt_for_redraw(Screen& s, Terminal::ShellRedrawsPrompt prompt) {
  const auto rows = redrawn_rows(s, prompt);
  if (!rows) {
    log::warn("screen", "cursor on prompt line but promptIterator found no prompt");
    return;
  }
  const auto& [first, last] = *rows;
  if (const auto above = first.up(1)) above->row().set_wrap(false);
  for (std::optional<PageList::Pin> r = first; r; r = r->down(1)) {
    Page& page = r->node->page;
    Row& row = r->row();
    s.clear_cells(page, row, 0, page.size.cols);
    row.set_wrap(false);
    row.set_wrap_continuation(false);
    row.set_dirty(true);
    if (last && r->node == last->node && r->y == last->y) break;
  }
  // Shells start their redraw with a carriage return; a cursor left past
  // the new width would wrap onto a row of its own.
  s.cursor.pending_wrap = false;
  s.cursor_horizontal(0);
}

void restore_style(Screen& s, const Style& style) {
  s.cursor.style = style;
  if (const Status st = s.manual_style_update(); !st) {
    log_screen_error("failed to update style on cursor reload err=", st.error());
    s.cursor.style = Style{};
    s.cursor.style_id = 0;
  }
}

}  // namespace

Status Terminal::resize_screen(Screen& s, uint16_t new_cols, uint16_t new_rows, bool reflow,
                               std::optional<ShellRedrawsPrompt> prompt) {
  auto& c = s.cursor;
  s.image_storage.dirty = true;
  const Style style = c.style;
  c.style = Style{};
  (void)s.manual_style_update();

  Hyperlink* link = nullptr;
  if (c.hyperlink_id != 0) {
    s.cursor_page().release_hyperlink(c.hyperlink_id);
    c.hyperlink_id = 0;
    link = c.hyperlink;
    c.hyperlink = nullptr;
  }
  const auto put_link_back = [&](bool restart) {
    if (link == nullptr) return;
    if (restart) {
      std::optional<std::string_view> id;
      if (const auto* explicit_id = std::get_if<std::string>(&link->id)) id = *explicit_id;
      if (const Status st = s.start_hyperlink(link->uri, id); !st) {
        log_screen_error("failed to update hyperlink on resize err=", st.error());
      }
    }
    link->~Hyperlink();
    s.allocator->free(link, sizeof(Hyperlink), alignof(Hyperlink));
    link = nullptr;
  };

  PageList::Pin* saved_pin = nullptr;
  if (s.saved_cursor) {
    if (const auto p = s.page_list.pin(Point{Point::Tag::active, {s.saved_cursor->x, s.saved_cursor->y}})) {
      auto tracked = s.page_list.track_pin(*p);
      if (!tracked) {
        restore_style(s, style);
        put_link_back(false);
        return tracked.error();
      }
      saved_pin = *tracked;
    }
  }

  if (prompt && *prompt != ShellRedrawsPrompt::false_ && c.semantic_content != Cell::SemanticContent::output) {
    clear_prompt_for_redraw(s, *prompt);
  }

  PageList::ResizeRequest request;
  request.cursor = PageList::ResizeRequest::Cursor{c.pin, c.x, c.y};
  request.cols = new_cols;
  request.rows = new_rows;
  request.reflow = reflow;
  const Status resized = s.page_list.resize(request);
  if (!resized) {
    if (saved_pin != nullptr) s.page_list.untrack_pin(saved_pin);
    s.cursor_reload();
    restore_style(s, style);
    put_link_back(false);
    return resized;
  }
  if (s.scrollback_disabled) s.page_list.erase_rows(Point{Point::Tag::history, {0, 0}}, std::nullopt);
  s.cursor_reload();

  if (saved_pin != nullptr) {
    auto& saved = *s.saved_cursor;
    if (const auto point = s.page_list.point_from_pin(Point::Tag::active, *saved_pin)) {
      saved.x = saved_pin->x;
      saved.y = static_cast<uint16_t>(point->coord.y);
      if (saved.pending_wrap && saved.x != new_cols - 1) {
        saved.pending_wrap = false;
        ++saved.x;
      }
    } else {
      saved.x = 0;
      saved.y = 0;
      saved.pending_wrap = false;
    }
  }
  put_link_back(true);
  if (saved_pin != nullptr) s.page_list.untrack_pin(saved_pin);
  restore_style(s, style);
  return {};
}

Status Terminal::resize(uint16_t new_cols, uint16_t new_rows) {
  if (new_cols == cols && new_rows == rows) return {};
  if (new_cols != cols) {
    Tabstops fresh;
    if (const Status st = fresh.init(new_cols); !st) return st;
    fresh.reset(8);
    tabstops = std::move(fresh);
  }
  if (Screen* primary = screens.get(ScreenKey::primary)) {
    if (const Status st =
            resize_screen(*primary, new_cols, new_rows, modes.get(modes::mode::wraparound), shell_redraws_prompt());
        !st) {
      return st;
    }
  }
  if (Screen* alternate = screens.get(ScreenKey::alternate)) {
    // Keep the record consistent with the primary screen even if this fails.
    const Status st = resize_screen(*alternate, new_cols, new_rows, false, std::nullopt);
    if (!st) {
      cols = new_cols;
      rows = new_rows;
      scrolling_region = ScrollingRegion{0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
      flags |= kDirtyClear;
      return st;
    }
  }
  flags |= kDirtyClear;
  cols = new_cols;
  rows = new_rows;
  scrolling_region = ScrollingRegion{0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  return {};
}

Status Terminal::deccolm(bool enabled, std::optional<uint16_t> columns) {
  if (!modes.get(modes::mode::enable_mode_3)) {
    modes.set(modes::mode::column_132, false);
    return {};
  }
  modes.set(modes::mode::column_132, enabled);
  if (const Status st = resize(columns.value_or(enabled ? 132 : 80), rows); !st) return st;
  // The mode tells what the terminal did: set only when 132 columns came.
  modes.set(modes::mode::column_132, enabled && cols == 132);
  scrolling_region = ScrollingRegion{0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  erase_display(EraseDisplay::complete, false);
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const bool origin = modes.get(modes::mode::origin);
  const uint16_t x = origin ? scrolling_region.left : 0;
  const uint16_t y = origin ? scrolling_region.top : 0;
  if (y == s.cursor.y) {
    s.cursor_horizontal(x);
  } else {
    s.cursor_absolute(x, y);
  }
  return {};
}

}  // namespace halvane::terminal
