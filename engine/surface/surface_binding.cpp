// One binding action on behalf of one surface: done here (bytes for the
// child, scrolling, font size, key tables), forwarded to the host, or handed
// to the engine application.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "config/text.h"
#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/app.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {

using config::ActionTag;
using Scroll = terminal::PageList::Scroll;

namespace {

namespace act = apprt::action;

// Wraps a viewport move for the I/O thread, so that it takes its turn among the messages already
// queued.
termio::Message scroll_message(const Scroll& scroll) {
  termio::Message m = termio::Message::make(termio::Message::Tag::scroll_viewport);
  m.scroll = scroll;
  return m;
}

}  // namespace

// Sends bytes for the child and brings the viewport back to the bottom.
static Status write_binding_bytes(Surface& s, std::string_view bytes) {
  // If the message cannot be built, the error is returned before anything is sent or scrolled.
  auto message = termio::write_req(bytes);
  if (!message) return message.error();
  // Sent before the lock below is taken, since `false` tells queue_io() that the mutex is not
  // held. On a read-only surface the bytes are dropped there, yet the viewport still moves.
  s.queue_io(*message, false);
  std::lock_guard lock(*s.mutex);
  s.io->terminal.screen().page_list.scroll(Scroll::to_active());
  return {};
}

// Replaces only the point size and keeps the other fields of the current one. The adjusted flag
// changes after the new size is accepted, so a failure leaves it as it was.
static Result<bool> change_font_size(Surface& s, float points, bool adjusted) {
  font::FaceSize size = s.font_size;
  size.points = points;
  if (Status changed = s.set_font_size(size); !changed) return changed.error();
  s.font_size_adjusted = adjusted;
  return true;
}

// Returns false, changing nothing, when the name is unknown, when the table is already on top, or
// when the stack is full. A table lower in the stack may be pushed again, so A, B, A is possible.
static Result<bool> activate_key_table(Surface& s, const std::string& name, bool once) {
  const config::BindingSet* table = nullptr;
  for (const auto& [table_name, set] : s.config.keybind.tables)
    if (table_name == name) table = &set;
  if (!table) return false;
  auto& stack = s.keys.keyboard.table_stack;
  if (!stack.empty() && stack.back().set == table) return false;
  if (stack.size() >= surface::Keyboard::kMaxTables) {
    log::info("surface", "ignoring activate table, max depth reached: %s", name.c_str());
    return false;
  }
  // The entry points into the surface's own `config`, so the stack must be emptied before those
  // bindings are replaced or freed.
  stack.push_back({table, name, once});
  s.rt_app->perform_action(&s, act::key_table(HALVANE_KEY_TABLE_ACTIVATE, name));
  return true;
}

static bool deactivate_key_table(Surface& s) {
  auto& stack = s.keys.keyboard.table_stack;
  if (stack.empty()) return false;
  stack.pop_back();
  // pop_back() keeps the vector's capacity; swapping with a fresh one gives the storage back once
  // the last table is gone.
  if (stack.empty()) std::vector<surface::KeyTableEntry>().swap(stack);
  s.rt_app->perform_action(&s, act::key_table(HALVANE_KEY_TABLE_DEACTIVATE));
  return true;
}

// The host actions a surface forwards without doing anything itself.
static std::optional<halvane_action> forwarded(const Surface& s, const config::Action& a) {
  // Only builds the action and has no side effects. host_performs() relies on that when it calls
  // this function merely to learn which kind of action would be sent.
  switch (a.tag) {
    case ActionTag::copy_title_to_clipboard: return act::make(HALVANE_ACTION_COPY_TITLE_TO_CLIPBOARD);
    case ActionTag::start_search: return act::start_search("");
    case ActionTag::new_tab: return act::make(HALVANE_ACTION_NEW_TAB);
    case ActionTag::previous_tab: return act::goto_tab(HALVANE_GOTO_TAB_PREVIOUS);
    case ActionTag::next_tab: return act::goto_tab(HALVANE_GOTO_TAB_NEXT);
    case ActionTag::last_tab: return act::goto_tab(HALVANE_GOTO_TAB_LAST);
    case ActionTag::goto_tab: return act::goto_tab(int32_t(a.integer));
    case ActionTag::move_tab: return act::move_tab(a.integer);
    case ActionTag::toggle_tab_overview: return act::make(HALVANE_ACTION_TOGGLE_TAB_OVERVIEW);
    case ActionTag::prompt_surface_title: return act::prompt_title(HALVANE_PROMPT_TITLE_SURFACE);
    case ActionTag::prompt_tab_title: return act::prompt_title(HALVANE_PROMPT_TITLE_TAB);
    // With auto, a surface of 800 by 600 pixels splits to the right, while a square or taller one
    // splits down. Other values are cast straight to the host's enum, so both numberings must
    // agree.
    case ActionTag::new_split: {
      // 4 is auto: along the longer side. Tested before the cast, since the
      // enum has no value 4 and a compiler may take the comparison as false.
      if (a.first == 4)
        return act::new_split(s.rt_surface->width > s.rt_surface->height ? HALVANE_SPLIT_RIGHT : HALVANE_SPLIT_DOWN);
      return act::new_split(halvane_action_split_direction_e(a.first));
    }
    case ActionTag::goto_split: return act::goto_split(halvane_action_goto_split_e(a.first));
    case ActionTag::goto_window: return act::goto_window(halvane_action_goto_window_e(a.first));
    case ActionTag::toggle_split_zoom: return act::make(HALVANE_ACTION_TOGGLE_SPLIT_ZOOM);
    case ActionTag::resize_split:
      return act::resize_split(uint16_t(a.integer), halvane_action_resize_split_direction_e(a.first));
    case ActionTag::equalize_splits: return act::make(HALVANE_ACTION_EQUALIZE_SPLITS);
    case ActionTag::reset_window_size: return act::make(HALVANE_ACTION_RESET_WINDOW_SIZE);
    case ActionTag::inspector: return act::inspector(halvane_action_inspector_e(a.first));
    case ActionTag::show_on_screen_keyboard: return act::make(HALVANE_ACTION_SHOW_ON_SCREEN_KEYBOARD);
    case ActionTag::close_tab: return act::close_tab(halvane_action_close_tab_mode_e(a.first));
    case ActionTag::close_window: return act::make(HALVANE_ACTION_CLOSE_WINDOW);
    case ActionTag::toggle_maximize: return act::make(HALVANE_ACTION_TOGGLE_MAXIMIZE);
    case ActionTag::toggle_fullscreen:
      // The action's argument comes from the surface's settings and not from the binding, which
      // carries no fullscreen mode of its own.
      return act::toggle_fullscreen(halvane_action_fullscreen_e(s.config.macos_non_native_fullscreen));
    case ActionTag::toggle_window_decorations: return act::make(HALVANE_ACTION_TOGGLE_WINDOW_DECORATIONS);
    case ActionTag::toggle_window_float_on_top: return act::float_window();
    case ActionTag::toggle_secure_input: return act::secure_input(HALVANE_SECURE_INPUT_TOGGLE);
    case ActionTag::toggle_command_palette: return act::make(HALVANE_ACTION_TOGGLE_COMMAND_PALETTE);
    case ActionTag::toggle_background_opacity: return act::make(HALVANE_ACTION_TOGGLE_BACKGROUND_OPACITY);
    case ActionTag::undo: return act::make(HALVANE_ACTION_UNDO);
    case ActionTag::redo: return act::make(HALVANE_ACTION_REDO);
    // Tells both callers that the action is not simply forwarded and that they must look further.
    default: return std::nullopt;
  }
}

// Mirrors the choices of perform_binding_action() without performing anything. An action newly
// sent to the host there needs its kind here as well, or it will be reported as performable on a
// host that does not support it.
bool Surface::host_performs(const config::Action& a) const {
  std::optional<halvane_action_e> kind;
  if (auto host = forwarded(*this, a)) {
    kind = halvane_action_e(host->kind);
  } else if (auto scoped = app_scoped(a.tag)) {
    kind = host_kind(*scoped);
  } else if (a.tag == ActionTag::set_surface_title) {
    kind = HALVANE_ACTION_SET_TITLE;
  } else if (a.tag == ActionTag::set_tab_title) {
    kind = HALVANE_ACTION_SET_TAB_TITLE;
  } else if (a.tag == ActionTag::search_selection) {
    kind = HALVANE_ACTION_START_SEARCH;
  }
  // No kind means the surface does the work itself. Otherwise the host's own answer decides.
  return !kind || rt_app->performs(*kind);
}

// Forwarded actions come first and return the host's answer. For the rest, false means that
// nothing was done, for example because there was no selection or no such table.
Result<bool> Surface::perform_binding_action(const config::Action& a) {
  if (auto host = forwarded(*this, a)) return rt_app->perform_action(this, *host);

  switch (a.tag) {
    case ActionTag::unbind:
      return false;
    case ActionTag::new_window: app->new_window(*rt_app, id); return true;
    case ActionTag::ignore:
    case ActionTag::show_gtk_inspector:
    case ActionTag::open_config:
    case ActionTag::reload_config:
    case ActionTag::close_all_windows:
    case ActionTag::toggle_quick_terminal:
    case ActionTag::toggle_visibility:
    case ActionTag::check_for_updates:
    // The result of app_scoped() is dereferenced unchecked, so a tag may join this group only if
    // app_scoped() knows it.
    case ActionTag::quit: app->perform_action(*rt_app, *app_scoped(a.tag)); return true;

    case ActionTag::set_surface_title:
    case ActionTag::set_tab_title: {
      const std::string title = a.str;  // NUL-terminated for the call
      return rt_app->perform_action(this, a.tag == ActionTag::set_surface_title ? act::set_title(title.c_str())
                                                                                : act::set_tab_title(title.c_str()));
    }

    case ActionTag::csi:
    case ActionTag::esc: {
      // Adds the introducer that the binding leaves out: a csi binding of "0m" sends the four
      // bytes ESC, [, 0 and m.
      std::string bytes = a.tag == ActionTag::csi ? "\x1b[" : "\x1b";
      bytes += a.str;
      // The limit includes the introducer, leaving 126 bytes of text for csi and 127 for esc. A
      // longer one is refused whole, not cut.
      if (bytes.size() > 128) return Error::NoSpaceLeft;
      if (Status written = write_binding_bytes(*this, bytes); !written) return written.error();
      return true;
    }
    case ActionTag::text: {
      std::string bytes;
      // Escapes in the binding's text are decoded only now. Text that does not parse is logged and
      // sends nothing, but the action still counts as performed.
      if (config::Err e = config::parse_string(a.str, bytes); e != config::Err::None) {
        log::warn("surface", "error parsing text binding text=%s err=error.%s", a.str.c_str(), config::err_name(e));
        return true;
      }
      if (Status written = write_binding_bytes(*this, bytes); !written) return written.error();
      return true;
    }
    case ActionTag::cursor_key: {
      bool application;
      {
        // The mode is read under the lock because the child's output can change it. The inner
        // scope ends before queue_io(), which is told that the mutex is not held.
        std::lock_guard lock(*mutex);
        io->terminal.screen().page_list.scroll(Scroll::to_active());
        application = io->terminal.modes.get(terminal::modes::mode::cursor_keys);
      }
      // A copy, not a borrow: the action may be a temporary of the caller's.
      auto message = termio::write_req(application ? a.str2 : a.str);
      if (!message) return message.error();
      queue_io(*message, false);
      return true;
    }
    case ActionTag::reset: {
      // Acts on the terminal directly, without passing through the I/O mailbox, so the lock is
      // needed for the whole reset.
      std::lock_guard lock(*mutex);
      io->terminal.full_reset();
      return true;
    }

    case ActionTag::increase_font_size:
      return change_font_size(*this, surface::increased_font_size(font_size.points, a.f32), true);
    case ActionTag::decrease_font_size:
      return change_font_size(*this, surface::decreased_font_size(font_size.points, a.f32), true);
    case ActionTag::set_font_size:
      return change_font_size(*this, surface::clamped_font_size(a.f32), true);
    case ActionTag::reset_font_size:
      // Goes back to the configured size and clears the adjusted flag, which the three actions
      // above set.
      return change_font_size(*this, config.font_size, false);

    case ActionTag::end_search: {
      // The host is told that the search ended even if none was running; only the returned value
      // tells the two cases apart.
      const bool active = search.stop();
      rt_app->perform_action(this, act::make(HALVANE_ACTION_END_SEARCH));
      return active;
    }

    case ActionTag::clear_screen: {
      {
        std::lock_guard lock(*mutex);
        // On the alternate screen the action does nothing and reports false. The lock is dropped
        // before the message is queued, since waiting for mailbox room while holding it could
        // block the I/O thread.
        if (io->terminal.screens.active_key == terminal::ScreenKey::alternate) return false;
      }
      queue_io(termio::Message::make(termio::Message::Tag::clear_screen, true), false);
      return true;
    }
    case ActionTag::scroll_to_top: queue_io(scroll_message(Scroll::to_top()), false); return true;
    case ActionTag::scroll_to_bottom: queue_io(scroll_message(Scroll::to_active()), false); return true;
    case ActionTag::scroll_to_selection: {
      {
        std::lock_guard lock(*mutex);
        auto& screen = io->terminal.screen();
        if (!screen.selection) return false;
        // Moves the viewport to the selection's top left corner, whichever end the selection was
        // started from. The corner is worked out under the same lock that guards the selection.
        screen.page_list.scroll(Scroll::to_pin(screen.selection->top_left(screen)));
      }
      // The viewport was changed here and not by the I/O thread, so the renderer has to be woken
      // explicitly. The same holds for scroll_to_row.
      if (Status woken = wake_renderer(); !woken) return woken.error();
      return true;
    }
    case ActionTag::scroll_to_row: {
      {
        std::lock_guard lock(*mutex);
        io->terminal.screen().page_list.scroll(Scroll::to_row(uint64_t(a.integer)));
      }
      if (Status woken = wake_renderer(); !woken) return woken.error();
      return true;
    }
    case ActionTag::scroll_page_up:
      // Converted to a signed type before the minus, so that 24 rows give -24 and not a large
      // unsigned number.
      queue_io(scroll_message(Scroll::delta_rows(-int64_t(size.grid().rows))), false);
      return true;
    case ActionTag::scroll_page_down:
      queue_io(scroll_message(Scroll::delta_rows(int64_t(size.grid().rows))), false);
      return true;
    case ActionTag::scroll_page_fractional:
      // The cast drops the fraction toward zero: half a page of 25 rows is 12.5 and scrolls 12
      // rows, and minus half a page scrolls 12 the other way.
      queue_io(scroll_message(Scroll::delta_rows(int64_t(a.f32 * float(size.grid().rows)))), false);
      return true;
    case ActionTag::scroll_page_lines: queue_io(scroll_message(Scroll::delta_rows(a.integer)), false); return true;
    case ActionTag::jump_to_prompt: {
      termio::Message m = termio::Message::make(termio::Message::Tag::jump_to_prompt);
      m.prompt_delta = a.integer;
      queue_io(m, false);
      return true;
    }

    case ActionTag::toggle_readonly:
      // From now on queue_io() drops writes to the child and needs_confirm_quit() answers yes,
      // until the action is performed again.
      readonly = !readonly;
      rt_app->perform_action(this, act::readonly(readonly));
      return true;
    case ActionTag::toggle_mouse_reporting:
      // Flips the surface's own copy of the setting, so other surfaces and the configuration it
      // was built from are unaffected.
      config.mouse_reporting = !config.mouse_reporting;
      return true;
    case ActionTag::close_surface:
      close();
      return true;

    case ActionTag::end_key_sequence:
      keys.end_key_sequence(surface::SequenceEnd::flush, surface::SequenceMemory::retain);
      return true;
    case ActionTag::activate_key_table:
      return activate_key_table(*this, a.str, false);
    case ActionTag::activate_key_table_once:
      // Differs only in the flag stored with the stack entry, which marks the table as meant for a
      // single use.
      return activate_key_table(*this, a.str, true);
    case ActionTag::deactivate_key_table:
      return deactivate_key_table(*this);
    case ActionTag::deactivate_all_key_tables: return keys.deactivate_all_key_tables();

    case ActionTag::crash:
      // The number picks the thread that goes down: 0 aborts right here on the calling thread, 1
      // sends the crash to the I/O thread, and any other value sends it to the renderer thread.
      switch (a.first) {
        case 0:
          log::err("surface", "crash binding action, crashing intentionally");
          std::abort();
        case 1: queue_io(termio::Message::make(termio::Message::Tag::crash), false); return true;
        default:
          if (renderer_thread) {
            renderer_thread->mailbox().send(renderer::Message::make(renderer::Message::Tag::crash));
            // The message is already queued at this point, so a failed wake-up is only logged and
            // the action still counts as performed.
            if (Status woken = wake_renderer(); !woken)
              log::warn("surface", "failed to notify renderer of crash message err=error.%s", error_name(woken.error()));
          }
          return true;
      }

    // Tags not handled above go on to the selection, clipboard, search and screen file actions,
    // whose answer is returned unchanged.
    default: return perform_selection_binding_action(a);
  }
}

}  // namespace halvane
