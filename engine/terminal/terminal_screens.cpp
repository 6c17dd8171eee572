// Saved cursor (DECSC/DECRC), the primary and alternate screens, and the
// full reset.

#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::terminal {

namespace {
// The prefix comes first, then "error." and the error's name, so callers end their text with
// "err=".
void warn(const char* text, Error e) {
  log::write_as(text, log::Level::warning, "terminal", "%serror.%s", text, error_name(e));
}
}  // namespace

// Each screen has its own single slot, overwritten by every save. Origin mode belongs to the
// terminal but is stored with it.
void Terminal::save_cursor() {
  Screen& s = screen();
  s.saved_cursor = Screen::SavedCursor{
      s.cursor.style,        s.cursor.x, s.cursor.y, s.cursor.protected_, s.cursor.pending_wrap,
      modes.get(modes::mode::origin), s.charset_state,
  };
}

void Terminal::restore_cursor() {
  Screen& s = screen();
  // With nothing saved, a default SavedCursor is restored. The slot is not emptied, so one save
  // can be restored repeatedly.
  const Screen::SavedCursor saved = s.saved_cursor.value_or(Screen::SavedCursor{});
  s.cursor.style = saved.style;
  // If the saved style cannot be applied, the cursor falls back to the default style and the rest
  // is still restored.
  if (const Status st = s.manual_style_update(); !st) {
    warn("restoreCursor error updating style err=", st.error());
    s.cursor.style = Style{};
    (void)s.manual_style_update();
  }
  s.charset_state = saved.charset_state;
  modes.set(modes::mode::origin, saved.origin);
  s.cursor.pending_wrap = saved.pending_wrap;
  s.cursor.protected_ = saved.protected_;
  // The clamp keeps a position saved at a larger size on the screen: column 79 restored at 40
  // columns becomes 39.
  s.cursor_absolute(std::min<uint16_t>(saved.x, cols - 1), std::min<uint16_t>(saved.y, rows - 1));
}

// Returns the screen that was left, or an empty optional if `key` was already active. On an error
// the active screen is unchanged, though its open hyperlink has been ended.
Result<std::optional<Screen*>> Terminal::switch_screen(ScreenKey key) {
  if (key == screens.active_key) return std::optional<Screen*>{};
  Screen& outgoing = screen();
  outgoing.end_hyperlink();
  const auto k = static_cast<size_t>(key);
  // A screen is created on first use at the current size, then kept for later switches until a
  // full reset destroys the alternate.
  if (screens.screens[k] == nullptr) {
    const Screen& primary = *screens.screens[0];
    Screen::Options so;
    so.max_scrollback = key == ScreenKey::alternate ? 0 : primary.page_list.explicit_max_bytes;
    so.image_storage_limit = primary.image_storage.total_limit;
    so.image_loading_limits = primary.image_storage.loading_limits;
    so.cols = cols;
    so.rows = rows;
    auto created = Screen::create(*outgoing.allocator, *outgoing.page_allocator, so);
    if (!created) return created.error();
    screens.screens[k] = *created;
  }
  Screen& incoming = *screens.screens[k];
  incoming.charset_state = outgoing.charset_state;
  incoming.clear_selection();
  incoming.image_storage.dirty = true;
  flags |= kDirtyClear;
  // The key and the pointer must change together, and only after creation can no longer fail.
  screens.active_key = key;
  screens.active = &incoming;
  return std::optional<Screen*>{&outgoing};
}

// The incoming screen takes over the outgoing cursor's look and position.
void Terminal::copy_cursor_from(Screen& from, Screen& to) {
  // Ended before `kept` is copied, so the rollback below cannot bring back a closed link.
  to.end_hyperlink();
  const Screen::Cursor kept = to.cursor;
  to.cursor.style = from.cursor.style;
  to.cursor.next_implicit_link_id = from.cursor.next_implicit_link_id;
  to.cursor.visual_style = from.cursor.visual_style;
  to.cursor.pending_wrap = from.cursor.pending_wrap;
  to.cursor.protected_ = from.cursor.protected_;
  to.cursor.semantic_content = from.cursor.semantic_content;
  to.cursor.terminate_input_at_eol = from.cursor.terminate_input_at_eol;
  to.cursor.hyperlink = nullptr;
  to.cursor.hyperlink_id = 0;
  if (const Status st = to.manual_style_update(); !st) {
    to.cursor = kept;
    warn("cursor copy failed entering alt screen err=", st.error());
    return;
  }
  // Moved last, so a failed style update leaves the incoming cursor at its own position.
  to.cursor_absolute(from.cursor.x, from.cursor.y);
}

// Order matters: alt_screen erases the alternate before leaving it, while the save-cursor mode
// saves before switching and erases after entering. Leaving that mode restores the primary's saved
// cursor instead of copying the alternate's.
Status Terminal::switch_screen_mode(modes::Mode mode, bool enabled) {
  const bool is_1049 = mode == modes::mode::alt_screen_save_cursor_clear_enter;
  if (mode == modes::mode::alt_screen && !enabled && screens.active_key == ScreenKey::alternate) {
    erase_display(EraseDisplay::complete, false);
  }
  if (is_1049 && enabled) save_cursor();
  const auto switched = switch_screen(enabled ? ScreenKey::alternate : ScreenKey::primary);
  if (!switched) return switched.error();
  if (is_1049) {
    if (enabled) {
      erase_display(EraseDisplay::complete, false);
    } else {
      restore_cursor();
      return {};
    }
  }
  // Empty when no switch took place, so there is no other cursor to copy.
  if (*switched) copy_cursor_from(***switched, screen());
  return {};
}

void Terminal::full_reset() {
  ++full_resets;
  screens.active_key = ScreenKey::primary;
  // The primary becomes active before the alternate is destroyed, so the active pointer never
  // dangles.
  screens.active = screens.screens[0];
  if (Screen* alt = screens.screens[1]) {
    screens.screens[1] = nullptr;
    ++screens.replacement_counts[1];
    Screen::destroy(alt);
  }

  Screen& s = *screens.screens[0];
  s.clear_selection();
  // There is no status to return here, so a failure ends the process.
  if (const Status st = s.page_list.reset(); !st) {
    log::err("terminal", "initPages failed");
    std::abort();
  }
  Allocator& alloc = *s.allocator;
  // The link must be destroyed and freed by hand before the cursor is overwritten, which would
  // lose the only pointer used here to reach it.
  if (s.cursor.hyperlink != nullptr) {
    s.cursor.hyperlink->~Hyperlink();
    alloc.free(s.cursor.hyperlink, sizeof(Hyperlink), alignof(Hyperlink));
  }
  // The pin is carried across the cursor's reset, and the recache then runs with it back in place.
  Screen::Pin* pin = s.cursor.pin;
  s.cursor = Screen::Cursor{};
  s.cursor.pin = pin;
  s.cursor_recache();

  // The limits go back to what the user configured, not to built-in ones.
  s.image_storage = ImageStorage{};
  s.image_storage.set_limit(s.options.image_storage_limit);
  s.image_storage.loading_limits = s.options.image_loading_limits & 7;
  s.image_storage.dirty = true;

  s.saved_cursor.reset();
  s.charset_state = charsets::State{};
  s.protection_mode = Screen::ProtectionMode::off;
  s.keyboard_flag_stack.fill(0);
  s.keyboard_flag_index = 0;
  s.prompt_marks_seen = false;
  s.prompt_click_mode = Screen::PromptClickMode::none;
  s.dirty |= Screen::kDirtySelection;

  modes.reset();

  flags = kInitialFlags;
  tabstops.reset(8);
  previous_char.reset();
  title.clear();
  pwd.clear();
  status_display = StatusDisplay::main;
  glossary.clear_and_free();
  // Bounds are inclusive: 80 columns by 24 rows gives 0 to 23 and 0 to 79.
  scrolling_region = ScrollingRegion{0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  // A program's colours go with it, as `reset` users expect: the palette
  // and the default colours back to the configured ones.
  colors.palette.current = colors.palette.initial;
  colors.palette.mask.reset();
  colors.foreground.reset();
  colors.background.reset();
  colors.cursor.reset();
  // Added after `flags` was assigned its initial value, which would otherwise wipe these bits.
  flags |= kDirtyClear | kDirtyPalette;
}

}  // namespace halvane::terminal
