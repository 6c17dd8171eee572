// What a surface does with the host's mouse buttons and pointer movement:
// reports for a program that tracks the mouse, or selection, links, pastes
// and prompt clicks of its own.
#include "surface/pointer.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::surface {

using config::Mods;
using terminal::PageList;
using terminal::Selection;
using Tracking = terminal::Terminal::MouseEvent;

namespace {

// The numbering of surface::MouseButton; kLeft is also used as an index into s_.mouse.pressed.
constexpr uint8_t kLeft = 1, kRight = 2, kMiddle = 3;

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings can be compared with the click interval. Empty when the clock cannot be read; the
// callers log that and go on.
std::optional<int64_t> monotonic_ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return std::nullopt;
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

bool held(Mods mods, uint16_t bit) { return (mods.bits & bit) != 0; }

// Empty when the page list has no such cell. The callers hold the terminal mutex, as the lookup
// reads the screen's pages.
std::optional<PageList::Pin> viewport_pin(const terminal::Screen& screen, GridCell cell) {
  return screen.page_list.pin(terminal::Point{terminal::Point::Tag::viewport, {cell.column, cell.row}});
}

// Whether shift-clicks go to the program; caller holds the terminal mutex.
bool shift_captured(const Surface& s) {
  using Request = terminal::Terminal::MouseShiftCapture;
  // An unset request stays an empty optional, so surface::shift_captured can tell "not asked" from
  // an explicit no.
  const Request request = s.io->terminal.mouse_shift_capture();
  std::optional<bool> asked;
  if (request != Request::unset) asked = request == Request::true_;
  return surface::shift_captured(s.config.mouse_shift_capture, asked);
}

// Does nothing unless the pointer is hidden, so the host gets one action per change and not one
// per mouse event.
void show_pointer(Surface& s) {
  if (!s.mouse.hidden) return;
  s.mouse.hidden = false;
  s.rt_app->perform_action(&s, apprt::action::mouse_visibility(HALVANE_MOUSE_VISIBLE));
}

// `bytes` is only a view. The callers pass string literals, which live as long as the program.
void write_static(Surface& s, std::string_view bytes) { s.queue_io(termio::Message::stable(bytes), true); }

// The cursor is where the shell reads a command line.
bool cursor_at_prompt(const terminal::Screen& screen) {
  using SP = terminal::Row::SemanticPrompt;
  // Either mark is enough: the row is flagged as a prompt, or the cursor's content is something
  // other than command output.
  const auto row = screen.cursor.pin->row().semantic_prompt();
  if (row != SP::none) return true;
  return screen.cursor.semantic_content != terminal::Cell::SemanticContent::output;
}

}  // namespace

// Sends one event to the program if its modes want it. The callers here hold the terminal mutex,
// which guards the modes read below. The qualified surface::mouse_report is needed, since the bare
// name would find this member. No report, or a failed write request, ends quietly.
void Pointer::mouse_report(std::optional<surface::MouseButton> button, MouseAction action, Mods mods, float x,
                           float y) {
  const terminal::Terminal& t = s_.io->terminal;
  surface::MouseReportMode mode{t.mouse_event(), t.mouse_format(), s_.size};
  surface::MouseEvent event{button, action, mods, x, y, s_.mouse.lowest_pressed().has_value()};
  const auto report = surface::mouse_report(mode, event, s_.mouse.report);
  if (!report) return;
  auto message = termio::write_req(report->view());
  if (!message) return;
  s_.queue_io(*message, true);
}

// Handles a button in a fixed order: record its state, try to extend a selection, finish a left
// release, report to the program, and only then act on the press itself. Each stage may return and
// so keep the later ones from seeing the event.
Result<bool> Pointer::mouse_button_callback(uint8_t state, uint8_t button, Mods mods) {
  const bool press = state == 1;
  // Recorded before anything else, because both the reports and the drag code look at the pressed
  // table. The bound test skips buttons beyond the table.
  if (button < s_.mouse.pressed.size()) s_.mouse.pressed[button] = state;
  show_pointer(s_);
  s_.keys.mods_changed(mods);
  const float px = s_.rt_surface->cursor_x, py = s_.rt_surface->cursor_y;

  bool captured;
  {
    // Held just for this read: cursor_pos_callback, left_release and the press handlers called
    // later lock the same mutex themselves.
    std::lock_guard lock(*s_.mutex);
    captured = shift_captured(s_);
  }
  const bool shift = held(mods, Mods::shift);

  // Shift-click after the series went quiet moves the selection's end.
  if (button == kLeft && press && shift && !captured && s_.mouse.click.active()) {
    bool has_selection;
    {
      std::lock_guard lock(*s_.mutex);
      has_selection = s_.io->terminal.screen().current_selection() != nullptr;
    }
    if (has_selection) {
      // Only a press later than the click interval extends the selection. With an interval of 500
      // ms, a press 600 ms after the stored time does, while one after 400 ms falls through and
      // can count as a multi-click.
      const auto now = monotonic_ns();
      if (!now) {
        log::warn("surface", "failed to get time, not extending selection err=error.Unsupported");
      } else if (s_.mouse.click.time_ns &&
                 *now - *s_.mouse.click.time_ns > static_cast<int64_t>(s_.config.click_repeat_interval_ns)) {
        // Treats the press as a drag to this point. It works because pressed[kLeft] is already 1
        // and the series is still active. The modifiers were applied above, so none are passed.
        if (Status moved = cursor_pos_callback(px, py, std::nullopt); !moved) return moved.error();
        return true;
      }
    }
  }

  // Runs before the reporting below, so a drag and its scrolling end even if the program tracks
  // the mouse. A result of true, from a link or a prompt click, means that the program gets no
  // report of this release.
  if (button == kLeft && !press) {
    auto handled = left_release();
    if (!handled) return handled.error();
    if (*handled) return true;
  }

  {
    std::unique_lock lock(*s_.mutex);
    terminal::Terminal& t = s_.io->terminal;
    // Shift keeps the click for the surface unless the program has captured shift. A reported
    // click first clears the selection and the click series, so that no later movement extends
    // them.
    if (s_.config.mouse_reporting && t.mouse_event() != Tracking::none && (!shift || captured)) {
      if (Status cleared = s_.selection_control.set(std::nullopt); !cleared) return cleared.error();
      s_.mouse.click.reset(t.screens);
      mouse_report(button, press ? MouseAction::press : MouseAction::release, s_.mouse.mods, px, py);
      return true;
    }
  }

  if (!press) return false;
  switch (button) {
    case kLeft: return left_press();
    case kMiddle: return middle_press();
    case kRight: return right_press();
    default: return false;
  }
}

// Adds the press to the click series and sets the selection that the new count calls for. It holds
// the mutex throughout, since the pin, the series and the selection must refer to the same screen
// contents.
Result<bool> Pointer::left_press() {
  std::lock_guard lock(*s_.mutex);
  terminal::Terminal& t = s_.io->terminal;
  const float px = s_.rt_surface->cursor_x, py = s_.rt_surface->cursor_y;
  const auto pin = viewport_pin(t.screen(), surface::grid_cell_at(s_.size, px, py));
  if (!pin) return false;

  // Without a time the press still goes through, with an empty time in the ClickPress.
  const auto now = monotonic_ns();
  if (!now) log::err("surface", "error reading time, mouse multi-click won't work err=error.Unsupported");
  const surface::ClickPress click{
      *pin, px, py, now, s_.config.click_repeat_interval_ns, s_.size.cell.width, held(s_.mouse.mods, Mods::super)};
  // Must come before granularity() and count(), which are read below for the series including this
  // press.
  if (Status pressed = s_.mouse.click.press(t.screens, click); !pressed) return pressed.error();

  const terminal::Screen& screen = t.screen();
  auto selection = surface::click_selection(screen, *pin, s_.mouse.click.granularity(), s_.config.selection_word_chars);
  // A double click on a link selects the whole link instead of the word. An error from the lookup
  // is ignored here and leaves the word selection.
  if (s_.mouse.click.count() == 2) {
    auto link = surface::link_at_pin(screen, *pin, s_.config.links, s_.mouse.mods, true);
    if (link && *link) selection = (*link)->selection;
  }
  // Only a single click clears the old selection when there is nothing to select; a repeated click
  // leaves it alone.
  if (selection) {
    if (Status set = s_.selection_control.set(selection); !set) return set.error();
  } else if (s_.mouse.click.count() == 1) {
    if (Status cleared = s_.selection_control.set(std::nullopt); !cleared) return cleared.error();
  }
  s_.wake_renderer_or_log();
  return false;
}

// Ends the click, stops edge scrolling, copies the selection if configured, and then tries a link
// and last a prompt click. True means that a link was opened or the prompt took the click, and the
// caller stops there.
Result<bool> Pointer::left_release() {
  std::lock_guard lock(*s_.mutex);
  terminal::Terminal& t = s_.io->terminal;
  const float px = s_.rt_surface->cursor_x, py = s_.rt_surface->cursor_y;
  const GridCell cell = surface::grid_cell_at(s_.size, px, py);
  const auto pin = viewport_pin(t.screen(), cell);
  // Comes before `dragged` is read, so that the final position is part of the gesture. The pin may
  // be empty.
  s_.mouse.click.release(t.screens, pin);
  const bool dragged = s_.mouse.click.active() && s_.mouse.click.gesture.dragged;

  // Only asks for the stop; the flag itself is updated by selection_scroll_tick.
  if (selection_scroll_active) s_.queue_io(termio::Message::make(termio::Message::Tag::selection_scroll, false), true);

  if (s_.config.copy_on_select != config::CopyOnSelect::false_) {
    if (const Selection* current = t.screen().current_selection()) {
      // Taken by value, so the clipboard code does not depend on a pointer into the screen's own
      // state.
      const Selection copy = *current;
      const auto targets =
          surface::copy_on_select_targets(s_.config.copy_on_select, s_.rt_app->callbacks().has_selection_clipboard);
      if (Status copied = s_.clipboard.copy_selection_to_clipboards(copy, targets, surface::CopyFormat::mixed);
          !copied) {
        return copied.error();
      }
    }
  }

  // A drag that ends on a link is a selection, not a click. A link that fails to open is logged,
  // and the release goes on to the prompt.
  if (s_.mouse.over_link && !dragged) {
    auto link = surface::link_at_cell(t.screen(), cell, s_.config.links, s_.mouse.mods);
    if (!link) {
      log::warn("surface", "error processing links err=error.%s", error_name(link.error()));
    } else if (*link) {
      // The stored folder ends in its NUL: a name joined to it must not.
      const std::string_view pwd =
          t.pwd.empty() ? std::string_view() : std::string_view(t.pwd.data(), strnlen(t.pwd.data(), t.pwd.size()));
      if (Status opened = surface::open_link(t.screen(), **link, pwd, s_.link_control.host_opener()); !opened) {
        log::warn("surface", "error processing links err=error.%s", error_name(opened.error()));
      } else {
        return true;
      }
    }
  }

  return prompt_click(dragged);
}

// Moves the shell's cursor to the clicked cell, by arrow keys or by a mouse report, depending on
// the screen's mode. The caller holds the mutex. False means that nothing was sent and the click
// is not for the prompt.
bool Pointer::prompt_click(bool dragged) {
  terminal::Terminal& t = s_.io->terminal;
  terminal::Screen& screen = t.screen();
  if (screen.prompt_click_mode == terminal::Screen::PromptClickMode::none || !s_.config.cursor_click_to_move)
    return false;
  // The alternate screen, a drag and an existing selection each rule out a prompt click.
  if (t.screens.active_key != terminal::ScreenKey::primary || dragged || screen.current_selection() != nullptr) {
    return false;
  }
  if (!cursor_at_prompt(screen)) return false;
  const GridCell cell = surface::grid_cell_at(s_.size, s_.rt_surface->cursor_x, s_.rt_surface->cursor_y);
  const auto pin = viewport_pin(screen, cell);
  if (!pin) return false;

  // Searches upward from the cursor, so the prompt found is the nearest one at or above the
  // command line being edited.
  PageList::PromptIterator prompts;
  prompts.current = *screen.cursor.pin;
  prompts.direction = PageList::Direction::up;
  const auto prompt = prompts.next();
  if (!prompt) {
    log::warn("surface", "cursor is at prompt but no prompt found");
    return false;
  }
  // A click above or before the prompt's start is not on the command line.
  const auto clicked = terminal::Selection::position(screen, *pin);
  const auto start = terminal::Selection::position(screen, *prompt);
  // With the prompt starting at row 10, column 2, a click at row 10, column 1 is refused, but row
  // 11, column 0 is accepted as a later line of the command.
  if (clicked.row < start.row || (clicked.row == start.row && clicked.col < start.col)) return false;

  // This mode sends one arrow key per step. Application cursor mode expects ESC O where normal
  // mode expects ESC [, so the form follows the mode the program has set.
  if (screen.prompt_click_mode == terminal::Screen::PromptClickMode::cl) {
    const bool application = t.modes.get(terminal::modes::mode::cursor_keys);
    const auto moves = screen.prompt_click_move(*pin);
    for (uint32_t i = 0; i < moves.left; ++i) write_static(s_, application ? "\x1bOD" : "\x1b[D");
    for (uint32_t i = 0; i < moves.right; ++i) write_static(s_, application ? "\x1bOC" : "\x1b[C");
    return true;
  }

  uint32_t row = cell.row + 1;
  if (screen.prompt_click_value != 0) {
    // Rows counted from the prompt's row, which the viewport names too.
    const auto prompt_point = screen.page_list.point_from_pin(terminal::Point::Tag::viewport, *prompt);
    // A prompt outside the viewport counts as row 0. With the prompt at row 7, a click at row 9
    // gives 9 - 7 + 1 = 3. The comparison keeps the unsigned subtraction from wrapping.
    const uint32_t prompt_row = prompt_point ? prompt_point->coord.y : 0;
    row = (cell.row > prompt_row ? cell.row - prompt_row : 0) + 1;
  }
  char buffer[38];
  // Written as an SGR press of the left button, with 1-based positions. The longest form has 5 + 5
  // + 1 + 10 + 1 = 22 characters, so the buffer has room to spare.
  const int n = std::snprintf(buffer, sizeof buffer, "\x1b[<0;%u;%uM", unsigned{cell.column} + 1u, row);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
    log::warn("surface", "error processing prompt click err=error.NoSpaceLeft");
    return true;
  }
  if (auto message = termio::write_req(std::string_view(buffer, static_cast<size_t>(n)))) s_.queue_io(*message, true);
  return true;
}

// Takes no lock, as it touches only the configuration and the clipboard. The copy-on-select
// setting and the host's support for a selection clipboard decide which clipboard is pasted.
Result<bool> Pointer::middle_press() {
  if (s_.config.middle_click_action == config::MiddleClickAction::ignore) return false;
  const auto clipboard =
      surface::middle_click_clipboard(s_.config.copy_on_select, s_.rt_app->callbacks().has_selection_clipboard);
  auto started =
      s_.clipboard.start_clipboard_request(clipboard, {HALVANE_CLIPBOARD_REQUEST_PASTE, HALVANE_CLIPBOARD_STANDARD});
  if (!started) return started.error();
  return false;
}

// Carries out the configured right-click action. It uses a unique_lock because the paste path has
// to let go of the mutex early, while the others keep it to the end.
Result<bool> Pointer::right_press() {
  std::unique_lock lock(*s_.mutex);
  terminal::Terminal& t = s_.io->terminal;
  const GridCell cell = surface::grid_cell_at(s_.size, s_.rt_surface->cursor_x, s_.rt_surface->cursor_y);
  const auto pin = viewport_pin(t.screen(), cell);
  if (!pin) return false;
  const auto paste_standard = [&]() -> Result<bool> {
    // Unlocked first, so the request starts without the mutex, as in middle_press. Call this at
    // most once and as the last step: nothing after it may touch the terminal, and a second unlock
    // would throw.
    lock.unlock();
    auto started = s_.clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD,
                                                        {HALVANE_CLIPBOARD_REQUEST_PASTE, HALVANE_CLIPBOARD_STANDARD});
    if (!started) return started.error();
    return true;
  };
  // Needs the mutex still held. The copy comes before the clearing, which would remove the text to
  // copy; with no selection it just clears.
  const auto copy_and_clear = [&]() -> Result<bool> {
    if (const Selection* current = t.screen().current_selection()) {
      const Selection copy = *current;
      const halvane_clipboard_e standard[] = {HALVANE_CLIPBOARD_STANDARD};
      if (Status copied = s_.clipboard.copy_selection_to_clipboards(copy, standard, surface::CopyFormat::mixed);
          !copied) {
        return copied.error();
      }
    }
    if (Status cleared = s_.selection_control.set(std::nullopt); !cleared) return cleared.error();
    s_.wake_renderer_or_log();
    return true;
  };

  switch (s_.config.right_click_action) {
    case config::RightClickAction::ignore: return true;
    case config::RightClickAction::paste:
      if (Status cleared = s_.selection_control.set(std::nullopt); !cleared) return cleared.error();
      s_.wake_renderer_or_log();
      return paste_standard();
    case config::RightClickAction::copy: return copy_and_clear();
    case config::RightClickAction::copy_or_paste:
      if (t.screen().current_selection() != nullptr) return copy_and_clear();
      return paste_standard();
    case config::RightClickAction::context_menu: {
      terminal::Screen& screen = t.screen();
      // A right click inside the selection leaves it as it is, so that a menu can act on it.
      // Elsewhere the link under the pointer is selected, or failing that the word.
      if (const Selection* current = screen.current_selection(); current && current->contains(screen, *pin)) {
        return false;
      }
      auto link = surface::link_at_cell(screen, cell, s_.config.links, s_.mouse.mods);
      if (!link) return link.error();
      std::optional<Selection> selection;
      if (*link) {
        selection = (*link)->selection;
      } else {
        selection = screen.select_word(*pin, s_.config.selection_word_chars);
      }
      if (selection) {
        if (Status set = s_.selection_control.set_and_copy(*selection); !set) return set.error();
      }
      s_.wake_renderer_or_log();
      return false;
    }
  }
  return false;
}

// Handles a pointer move: refresh the link under it, then either report the motion or extend a
// selection drag. It also serves shift-clicks, which pass their position here without modifiers.
Status Pointer::cursor_pos_callback(float x, float y, std::optional<Mods> mods) {
  if (x < 0 || y < 0) s_.link_control.pointer_left();
  show_pointer(s_);
  if (mods) s_.keys.mods_changed(*mods);

  const GridCell cell = surface::grid_cell_at(s_.size, x, y);
  const bool was_over_link = s_.mouse.over_link;
  // Cleared on every move. That is why the refresh below also runs within the same cell when the
  // pointer was over a link; otherwise the link would be lost there.
  s_.mouse.over_link = false;

  std::lock_guard lock(*s_.mutex);
  terminal::Terminal& t = s_.io->terminal;
  s_.renderer_state.mouse.point.reset();
  const bool shift = held(s_.mouse.mods, Mods::shift);
  const bool captured = shift_captured(s_);
  const bool tracking = t.mouse_event() != Tracking::none;

  if (was_over_link || !s_.mouse.last_link_cell || *s_.mouse.last_link_cell != cell) {
    // While a program tracks the mouse, links are looked up only if shift is held and not
    // captured.
    if (!tracking || (shift && !captured)) {
      const auto grid = renderer::size::Coordinate::grid(cell.column, static_cast<uint16_t>(cell.row));
      if (Status refreshed = s_.link_control.refresh(renderer::size::Coordinate::surface(x, y), grid, was_over_link);
          !refreshed) {
        return refreshed;
      }
    }
  }

  const auto button = s_.mouse.lowest_pressed();
  // Shift with a button held is a selection drag and stays here. Shift without a button is still
  // reported as motion.
  if (s_.config.mouse_reporting && tracking && !(shift && !captured && button)) {
    mouse_report(button, MouseAction::motion, s_.mouse.mods, x, y);
    return {};
  }

  // A drag needs the left button down and an anchor set by a press on the screen now active. If
  // the program switched screens in between, the anchor does not belong to this one.
  surface::ClickSeries& click = s_.mouse.click;
  if (s_.mouse.pressed[kLeft] != 1 || !click.active() || click.gesture.anchor == nullptr ||
      !click.on_active_screen(t.screens)) {
    return {};
  }
  s_.wake_renderer_or_log();
  const auto pin = viewport_pin(t.screen(), cell);
  if (!pin) return {};
  const auto selection = drag_selection(*pin, x, y);

  // Read after drag_selection, which can change the edge. The flag limits this to changes:
  // scrolling starts when the drag reaches an edge and stops when it leaves.
  const bool edge = click.gesture.edge != terminal::SelectionGesture::Edge::none;
  if (edge && !selection_scroll_active) {
    s_.queue_io(termio::Message::make(termio::Message::Tag::selection_scroll, true), true);
  } else if (!edge && selection_scroll_active) {
    s_.queue_io(termio::Message::make(termio::Message::Tag::selection_scroll, false), true);
  }
  return s_.selection_control.set(selection);
}

// Passes the pointer and the grid's measurements to the gesture and returns the selection it
// yields, if any. Both callers hold the mutex and read the gesture's edge again afterwards, since
// this call can change it.
std::optional<Selection> Pointer::drag_selection(const PageList::Pin& pin, float x, float y) {
  terminal::SelectionGesture::DragInput drag;
  drag.pin = pin;
  drag.x = x;
  drag.y = y;
  drag.boundary = s_.config.selection_word_chars;
  const uint32_t padding = s_.size.padding.left + s_.size.padding.right;
  const uint32_t text_width = s_.size.screen.width > padding ? s_.size.screen.width - padding : 0;
  // At least 1, even for a zero cell width or a surface narrower than its padding. A width of 800
  // with padding 10 and cells of 10 gives 79.
  drag.columns = std::max<uint32_t>(s_.size.cell.width == 0 ? 1 : text_width / s_.size.cell.width, 1);
  drag.cell_width = s_.size.cell.width;
  drag.padding_left = s_.size.padding.left;
  drag.surface_height = s_.size.screen.height;
  drag.rectangle = held(s_.mouse.mods, Mods::alt);
  return s_.mouse.click.gesture.drag(s_.io->terminal.screens, drag);
}

// One step of scrolling while a drag rests at the top or bottom edge. It records whether scrolling
// is on, and asks for a stop once the gesture has left the edge.
void Pointer::selection_scroll_tick(bool active) {
  selection_scroll_active = active;
  if (!active) return;
  using Edge = terminal::SelectionGesture::Edge;
  const auto stop = [this] { s_.queue_io(termio::Message::make(termio::Message::Tag::selection_scroll, false), true); };
  std::lock_guard lock(*s_.mutex);
  surface::ClickSeries& click = s_.mouse.click;
  if (click.gesture.edge == Edge::none) return stop();
  const float x = s_.rt_surface->cursor_x, y = s_.rt_surface->cursor_y;
  const GridCell cell = surface::grid_cell_at(s_.size, x, y);
  terminal::Terminal& t = s_.io->terminal;
  std::optional<Selection> selection;
  const bool gesture = click.active() && click.gesture.anchor != nullptr && click.on_active_screen(t.screens);
  if (gesture) {
    // Scrolls one row before the pin is looked up, so the same pointer cell now names newly shown
    // text and the selection grows by it.
    t.screen().page_list.scroll(PageList::Scroll::delta_rows(click.gesture.edge == Edge::top ? -1 : 1));
    if (const auto pin = viewport_pin(t.screen(), cell)) selection = drag_selection(*pin, x, y);
  } else {
    // The button, screen or anchor no longer fits, so the series is dropped.
    click.reset(t.screens);
  }
  if (click.gesture.edge == Edge::none) stop();
  if (gesture) {
    // If no pin was found, the empty selection is set. An error can only be logged, as this method
    // returns nothing.
    if (Status set = s_.selection_control.set(selection); !set) {
      log::warn("surface", "error setting selection while scrolling err=error.%s", error_name(set.error()));
      return;
    }
    s_.wake_renderer_or_log();
  }
}

}  // namespace halvane::surface
