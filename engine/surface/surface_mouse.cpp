// What a surface does with the host's mouse buttons and pointer movement:
// reports for a program that tracks the mouse, or selection, links, pastes
// and prompt clicks of its own.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/link_hover.h"
#include "surface/surface.h"
#include "surface/surface_keyboard.h"
#include "termio/termio.h"

namespace halvane {

using config::Mods;
using surface::GridCell;
using surface::MouseAction;
using terminal::PageList;
using terminal::Selection;
using Tracking = terminal::Terminal::MouseEvent;

namespace {

constexpr uint8_t kLeft = 1, kRight = 2, kMiddle = 3;

// The monotonic clock does not jump when the wall clock is set, which would otherwise break up or
// join click series. 2 s and 5 ns give 2000000005.
std::optional<int64_t> monotonic_ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return std::nullopt;
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

bool held(Mods mods, uint16_t bit) { return (mods.bits & bit) != 0; }

void wake_or_log(Surface& s) {
  if (Status woken = s.wake_renderer(); !woken) {
    log::warn("surface", "error waking the renderer err=error.%s", error_name(woken.error()));
  }
}

// The pin points into the page list, so callers hold the terminal mutex while they use it. They
// treat an empty result as a cell with nothing to act on.
std::optional<PageList::Pin> viewport_pin(const terminal::Screen& screen, GridCell cell) {
  return screen.page_list.pin(terminal::Point{terminal::Point::Tag::viewport, {cell.column, cell.row}});
}

// Whether shift-clicks go to the program; caller holds the terminal mutex.
bool shift_captured(const Surface& s) {
  using Request = terminal::Terminal::MouseShiftCapture;
  const Request request = s.io->terminal.mouseShiftCapture();
  std::optional<bool> asked;
  // An unset request stays empty and is not turned into false, so that the configuration decides.
  if (request != Request::unset) asked = request == Request::true_;
  return surface::shift_captured(s.config.mouse_shift_capture, asked);
}

void show_pointer(Surface& s) {
  // Pointer movement comes often; this keeps the host from being told again while the pointer is
  // already visible.
  if (!s.mouse.hidden) return;
  s.mouse.hidden = false;
  s.rt_app->performAction(&s, apprt::action::mouse_visibility(HALVANE_MOUSE_VISIBLE));
}

void write_static(Surface& s, std::string_view bytes) { s.queueIo(termio::Message::stable(bytes), true); }

// The cursor is where the shell reads a command line.
bool cursor_at_prompt(const terminal::Screen& screen) {
  using SP = terminal::Row::SemanticPrompt;
  // A marked row is enough. On an unmarked row the kind of content being written at the cursor
  // decides, which covers input that runs on past the marked row.
  const auto row = screen.cursor.pin->row().semanticPrompt();
  if (row != SP::none) return true;
  return screen.cursor.semantic_content != terminal::Cell::SemanticContent::output;
}

}  // namespace

// Reads the screen and writes renderer state without locking, so the caller must hold the terminal
// mutex, as cursorPosCallback does. The lookup decides what changed; this method only passes it on
// to the host and the renderer.
Status Surface::mouseRefreshLinks(const renderer::size::Coordinate& pos, const renderer::size::Coordinate& grid,
                                  bool was_over_link) {
  terminal::Screen& screen = io->terminal.screen();
  const GridCell cell{grid.column, grid.row};
  surface::LinkHoverInput input;
  input.x = static_cast<float>(pos.x);
  input.y = static_cast<float>(pos.y);
  input.cell = cell;
  input.mods = mouse.mods;
  input.was_over_link = was_over_link;
  input.dragging = mouse.pressed[kLeft] == 1 && mouse.click.active() && mouse.click.gesture.dragged;
  input.previews = config.link_previews;
  auto hover = surface::refresh_link_hover(screen, config.links, input);
  if (!hover) return hover.error();
  // cursorPosCallback compares against this cell and skips the lookup while the pointer stays
  // inside it, so it moves on only when a check took place.
  if (hover->checked) mouse.last_link_cell = hover->cell;
  switch (hover->change) {
    case surface::LinkHover::Change::none:
      break;
    case surface::LinkHover::Change::left_link:
      mouse.over_link = false;
      // Goes back to the shape the terminal currently asks for, and the empty address below takes
      // the host's preview away.
      rt_app->performAction(this, apprt::action::mouse_shape(static_cast<uint32_t>(io->terminal.mouse_shape)));
      rt_app->performAction(this, apprt::action::mouse_over_link(""));
      wake_or_log(*this);
      break;
    case surface::LinkHover::Change::over_link:
      mouse.over_link = true;
      renderer_state.mouse.point = terminal::Point::Coordinate{cell.column, cell.row};
      rt_app->performAction(this, apprt::action::mouse_shape(HALVANE_MOUSE_SHAPE_POINTER));
      if (hover->preview) rt_app->performAction(this, apprt::action::mouse_over_link(*hover->preview));
      wake_or_log(*this);
      break;
  }
  return {};
}

// The caller holds the terminal mutex. The mode and the event decide together whether the program
// gets anything, and mouse.report carries state from one report to the next. A report that is not
// due, or whose write cannot be made, is dropped without an error.
void Surface::mouseReport(std::optional<surface::MouseButton> button, MouseAction action, Mods mods, float x,
                          float y) {
  const terminal::Terminal& t = io->terminal;
  surface::MouseReportMode mode{t.mouseEvent(), t.mouseFormat(), size};
  surface::MouseEvent event{button, action, mods, x, y, mouse.lowest_pressed().has_value()};
  const auto report = surface::mouseReport(mode, event, mouse.report);
  if (!report) return;
  auto message = termio::write_req(report->view());
  if (!message) return;
  queueIo(*message, true);
}

// Returns whether the click was used up. The order decides who gets it: a shift-click that extends
// the selection, then what a left release does, then the tracking program, then the surface's own
// press actions. The mutex is taken in short scopes because cursorPosCallback and the press and
// release methods lock it themselves.
Result<bool> Surface::mouseButtonCallback(uint8_t state, uint8_t button, Mods mods) {
  const bool press = state == 1;
  // Buttons outside the array are not remembered as held, but can still be reported further down.
  if (button < mouse.pressed.size()) mouse.pressed[button] = state;
  show_pointer(*this);
  keys.modsChanged(mods);
  const float px = rt_surface->cursor_x, py = rt_surface->cursor_y;

  bool captured;
  {
    std::lock_guard lock(*mutex);
    captured = shift_captured(*this);
  }
  const bool shift = held(mods, Mods::shift);

  // Shift-click after the series went quiet moves the selection's end.
  if (button == kLeft && press && shift && !captured && mouse.click.active()) {
    bool has_selection;
    {
      std::lock_guard lock(*mutex);
      has_selection = io->terminal.screen().currentSelection() != nullptr;
    }
    if (has_selection) {
      const auto now = monotonic_ns();
      if (!now) {
        log::warn("surface", "failed to get time, not extending selection err=error.Unsupported");
      } else if (mouse.click.time_ns && *now - *mouse.click.time_ns > static_cast<int64_t>(config.click_repeat_interval_ns)) {
        // pressed[kLeft] is already 1 and the old series is still active, so this call runs as a
        // drag from the old anchor to the pointer. Returning here keeps left_press from starting a
        // new series and losing that anchor.
        if (Status moved = cursorPosCallback(px, py, std::nullopt); !moved) return moved.error();
        return true;
      }
    }
  }

  // Runs before the tracking check, so a release that opens a link or moves the prompt cursor is
  // not reported to the program as well.
  if (button == kLeft && !press) {
    auto handled = left_release();
    if (!handled) return handled.error();
    if (*handled) return true;
  }

  {
    std::unique_lock lock(*mutex);
    terminal::Terminal& t = io->terminal;
    // Shift takes the click away from a tracking program, unless the program or the configuration
    // has captured shift.
    if (config.mouse_reporting && t.mouseEvent() != Tracking::none && (!shift || captured)) {
      if (Status cleared = selection_control.set(std::nullopt); !cleared) return cleared.error();
      // Ends the surface's own series, so clicks meant for the program do not later count towards
      // a double click.
      mouse.click.reset(t.screens);
      mouseReport(button, press ? MouseAction::press : MouseAction::release, mouse.mods, px, py);
      return true;
    }
  }

  // The lock scope above has closed, which it must before the press methods take the mutex again.
  if (!press) return false;
  switch (button) {
    case kLeft: return left_press();
    case kMiddle: return middle_press();
    case kRight: return right_press();
    default: return false;
  }
}

Result<bool> Surface::left_press() {
  std::lock_guard lock(*mutex);
  terminal::Terminal& t = io->terminal;
  const float px = rt_surface->cursor_x, py = rt_surface->cursor_y;
  const auto pin = viewport_pin(t.screen(), surface::grid_cell_at(size, px, py));
  // Leaves before the series is touched, so a press without a pin is not counted as a click.
  if (!pin) return false;

  const auto now = monotonic_ns();
  // The press goes on with an empty time; only the counting of repeated clicks suffers.
  if (!now) log::err("surface", "error reading time, mouse multi-click won't work err=error.Unsupported");
  const surface::ClickPress click{*pin, px, py, now, config.click_repeat_interval_ns, size.cell.width,
                                  held(mouse.mods, Mods::super)};
  if (Status pressed = mouse.click.press(t.screens, click); !pressed) return pressed.error();

  const terminal::Screen& screen = t.screen();
  auto selection = surface::click_selection(screen, *pin, mouse.click.granularity(), config.selection_word_chars);
  // A double click on a link selects the whole link in place of the word. If the lookup fails or
  // finds nothing, the word selection stands.
  if (mouse.click.count() == 2) {
    auto link = surface::linkAtPin(screen, *pin, config.links, mouse.mods, true);
    if (link && *link) selection = (*link)->selection;
  }
  // A first click that selects nothing clears the old selection. On later clicks of a series an
  // empty result leaves the selection as it is.
  if (selection) {
    if (Status set = selection_control.set(selection); !set) return set.error();
  } else if (mouse.click.count() == 1) {
    if (Status cleared = selection_control.set(std::nullopt); !cleared) return cleared.error();
  }
  wake_or_log(*this);
  return false;
}

// Ends the click first, so that the drag flag read below is final, then stops edge scrolling,
// copies the selection, and tries a link before the prompt. The mutex is held to the end, which
// prompt_click relies on.
Result<bool> Surface::left_release() {
  std::lock_guard lock(*mutex);
  terminal::Terminal& t = io->terminal;
  const float px = rt_surface->cursor_x, py = rt_surface->cursor_y;
  const GridCell cell = surface::grid_cell_at(size, px, py);
  const auto pin = viewport_pin(t.screen(), cell);
  mouse.click.release(t.screens, pin);
  const bool dragged = mouse.click.active() && mouse.click.gesture.dragged;

  // Only asks for the ticks to stop; selection_scroll_active itself changes in
  // selection_scroll_tick.
  if (selection_scroll_active) queueIo(termio::Message::make(termio::Message::Tag::selection_scroll, false), true);

  if (config.copy_on_select != config::CopyOnSelect::false_) {
    if (const Selection* current = t.screen().currentSelection()) {
      // Taken by value, so the call below does not work through a pointer into the screen.
      const Selection copy = *current;
      const auto targets =
          surface::copy_on_select_targets(config.copy_on_select, rt_app->callbacks().has_selection_clipboard);
      if (Status copied = clipboard.copySelectionToClipboards(copy, targets, surface::CopyFormat::mixed); !copied) {
        return copied.error();
      }
    }
  }

  // A drag that happens to end on a link was meant to select, so it does not open the link.
  if (mouse.over_link && !dragged) {
    auto link = surface::link_at_cell(t.screen(), cell, config.links, mouse.mods);
    if (!link) {
      log::warn("surface", "error processing links err=error.%s", error_name(link.error()));
    } else if (*link) {
      // The stored folder ends in its NUL: a name joined to it must not.
      const std::string_view pwd =
          t.pwd.empty() ? std::string_view() : std::string_view(t.pwd.data(), strnlen(t.pwd.data(), t.pwd.size()));
      // Only a link that opened uses up the click. After a failure the release goes on to
      // prompt_click.
      if (Status opened = surface::open_link(t.screen(), **link, pwd, host_opener()); !opened) {
        log::warn("surface", "error processing links err=error.%s", error_name(opened.error()));
      } else {
        return true;
      }
    }
  }

  return prompt_click(dragged);
}

surface::HostOpenUrl Surface::host_opener() {
  // Without an action callback the result is an empty function, which lets the receiver see that
  // there is no host to ask.
  if (rt_app->callbacks().action == nullptr) return {};
  return [this](const surface::OpenUrlRequest& request) {
    // Kinds above 2 are sent as 0, so a kind of 5 reaches the host as 0.
    const auto kind = static_cast<halvane_action_open_url_kind_e>(request.kind <= 2 ? request.kind : 0);
    return rt_app->performAction(this, apprt::action::open_url(kind, request.url));
  };
}

// Moves the shell's cursor to a clicked cell of the command line. The caller holds the terminal
// mutex. False means the click was not for the prompt; true means it was used, even if no bytes
// could be sent.
bool Surface::prompt_click(bool dragged) {
  terminal::Terminal& t = io->terminal;
  terminal::Screen& screen = t.screen();
  if (screen.prompt_click_mode == terminal::Screen::PromptClickMode::none || !config.cursor_click_to_move) return false;
  // The alternate screen belongs to full-screen programs, and a drag or an existing selection
  // shows that the user was selecting text.
  if (t.screens.active_key != terminal::ScreenKey::primary || dragged || screen.currentSelection() != nullptr) {
    return false;
  }
  if (!cursor_at_prompt(screen)) return false;
  const GridCell cell = surface::grid_cell_at(size, rt_surface->cursor_x, rt_surface->cursor_y);
  const auto pin = viewport_pin(screen, cell);
  if (!pin) return false;

  PageList::PromptIterator prompts;
  prompts.current = *screen.cursor.pin;
  // Searches upwards from the cursor, so the first hit is the prompt being edited and not an older
  // one.
  prompts.direction = PageList::Direction::up;
  const auto prompt = prompts.next();
  if (!prompt) {
    log::warn("surface", "cursor is at prompt but no prompt found");
    return false;
  }
  // A click above or before the prompt's start is not on the command line.
  const auto clicked = terminal::Selection::position(screen, *pin);
  const auto start = terminal::Selection::position(screen, *prompt);
  // With the prompt starting at row 10, column 2, a click at row 10, column 1 is refused and one
  // at column 2 is accepted.
  if (clicked.row < start.row || (clicked.row == start.row && clicked.col < start.col)) return false;

  if (screen.prompt_click_mode == terminal::Screen::PromptClickMode::cl) {
    // Shells expect other arrow sequences in application cursor mode, so the form has to follow
    // the mode. Three moves to the left send the left arrow three times.
    const bool application = t.modes.get(terminal::modes::mode::cursor_keys);
    const auto moves = screen.promptClickMove(*pin);
    for (uint32_t i = 0; i < moves.left; ++i) write_static(*this, application ? "\x1bOD" : "\x1b[D");
    for (uint32_t i = 0; i < moves.right; ++i) write_static(*this, application ? "\x1bOC" : "\x1b[C");
    return true;
  }

  // Cells count from 0 and the mouse sequence from 1, so viewport row 4 is sent as 5.
  uint32_t row = cell.row + 1;
  if (screen.prompt_click_value != 0) {
    // Rows counted from the prompt's row, which the viewport names too.
    const auto prompt_point = screen.page_list.pointFromPin(terminal::Point::Tag::viewport, *prompt);
    const uint32_t prompt_row = prompt_point ? prompt_point->coord.y : 0;
    // With the prompt on viewport row 2, a click on row 4 is sent as 4 - 2 + 1 = 3. The comparison
    // keeps the unsigned subtraction from wrapping when the click is higher up.
    row = (cell.row > prompt_row ? cell.row - prompt_row : 0) + 1;
  }
  // Two ten-digit numbers need 28 bytes with the NUL, so the sequence fits, and it stays within
  // the size a write carries inline.
  char buffer[38];
  const int n = std::snprintf(buffer, sizeof buffer, "\x1b[<0;%u;%uM", unsigned{cell.column} + 1u, row);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
    log::warn("surface", "error processing prompt click err=error.NoSpaceLeft");
    return true;
  }
  if (auto message = termio::write_req(std::string_view(buffer, static_cast<size_t>(n)))) queueIo(*message, true);
  return true;
}

// Touches no terminal state and takes no lock. The copy-on-select setting and the host's support
// for a selection clipboard choose where the paste comes from. Starting it does not use up the
// click, so the result is false either way.
Result<bool> Surface::middle_press() {
  if (config.middle_click_action == config::MiddleClickAction::ignore) return false;
  const auto clipboard =
      surface::middle_click_clipboard(config.copy_on_select, rt_app->callbacks().has_selection_clipboard);
  auto started =
      this->clipboard.startClipboardRequest(clipboard, {HALVANE_CLIPBOARD_REQUEST_PASTE, HALVANE_CLIPBOARD_STANDARD});
  if (!started) return started.error();
  return false;
}

Result<bool> Surface::right_press() {
  std::unique_lock lock(*mutex);
  terminal::Terminal& t = io->terminal;
  const GridCell cell = surface::grid_cell_at(size, rt_surface->cursor_x, rt_surface->cursor_y);
  const auto pin = viewport_pin(t.screen(), cell);
  if (!pin) return false;
  const auto paste_standard = [&]() -> Result<bool> {
    // Lets the mutex go before asking for the clipboard, which is why the lock is a unique_lock.
    // Nothing after this may read the terminal.
    lock.unlock();
    auto started = clipboard.startClipboardRequest(HALVANE_CLIPBOARD_STANDARD,
                                                   {HALVANE_CLIPBOARD_REQUEST_PASTE, HALVANE_CLIPBOARD_STANDARD});
    if (!started) return started.error();
    return true;
  };
  // Runs with the mutex held. A failed copy returns before the clear, so the selection is still
  // there to try again.
  const auto copy_and_clear = [&]() -> Result<bool> {
    if (const Selection* current = t.screen().currentSelection()) {
      const Selection copy = *current;
      const halvane_clipboard_e standard[] = {HALVANE_CLIPBOARD_STANDARD};
      if (Status copied = clipboard.copySelectionToClipboards(copy, standard, surface::CopyFormat::mixed); !copied) {
        return copied.error();
      }
    }
    if (Status cleared = selection_control.set(std::nullopt); !cleared) return cleared.error();
    wake_or_log(*this);
    return true;
  };

  switch (config.right_click_action) {
    case config::RightClickAction::ignore:
      return true;
    case config::RightClickAction::paste:
      if (Status cleared = selection_control.set(std::nullopt); !cleared) return cleared.error();
      wake_or_log(*this);
      return paste_standard();
    case config::RightClickAction::copy: return copy_and_clear();
    case config::RightClickAction::copy_or_paste:
      if (t.screen().currentSelection() != nullptr) return copy_and_clear();
      return paste_standard();
    case config::RightClickAction::context_menu: {
      terminal::Screen& screen = t.screen();
      // A right click inside the selection keeps it, so that a menu can act on what the user
      // chose.
      if (const Selection* current = screen.currentSelection(); current && current->contains(screen, *pin)) {
        return false;
      }
      auto link = surface::link_at_cell(screen, cell, config.links, mouse.mods);
      if (!link) return link.error();
      std::optional<Selection> selection;
      // A link under the pointer wins over the word there, so the whole link is selected.
      if (*link) {
        selection = (*link)->selection;
      } else {
        selection = screen.selectWord(*pin, config.selection_word_chars);
      }
      if (selection) {
        if (Status set = selection_control.set_and_copy(*selection); !set) return set.error();
      }
      wake_or_log(*this);
      return false;
    }
  }
  return false;
}

// Handles each pointer move in a fixed order: leaving the surface, link hover, a report to a
// tracking program, then dragging a selection. mouseButtonCallback also calls it to extend a
// selection. It locks the mutex itself, so no caller may hold it.
Status Surface::cursorPosCallback(float x, float y, std::optional<Mods> mods) {
  // Negative coordinates mean the pointer is outside. The link state is dropped, but the method
  // goes on, so a drag past the edge still extends the selection.
  if (x < 0 || y < 0) {
    mouse.last_link_cell.reset();
    if (mouse.over_link) {
      mouse.over_link = false;
      uint32_t shape;
      {
        // Only the read needs the lock; the host is told after it is released.
        std::lock_guard lock(*mutex);
        shape = static_cast<uint32_t>(io->terminal.mouse_shape);
      }
      rt_app->performAction(this, apprt::action::mouse_shape(shape));
      rt_app->performAction(this, apprt::action::mouse_over_link(""));
      wake_or_log(*this);
    }
    std::lock_guard lock(*mutex);
    renderer_state.mouse.point.reset();
    // Makes the renderer redraw the row without the link highlight. The lock ends with this block,
    // as the mutex is taken again below.
    io->terminal.screen().dirty |= terminal::Screen::kDirtyHoveredLink;
  }
  show_pointer(*this);
  if (mods) keys.modsChanged(*mods);

  const GridCell cell = surface::grid_cell_at(size, x, y);
  // Kept before the flag is cleared, because the refresh needs the old value to tell leaving a
  // link from never having been on one.
  const bool was_over_link = mouse.over_link;
  mouse.over_link = false;

  std::lock_guard lock(*mutex);
  terminal::Terminal& t = io->terminal;
  renderer_state.mouse.point.reset();
  const bool shift = held(mouse.mods, Mods::shift);
  const bool captured = shift_captured(*this);
  const bool tracking = t.mouseEvent() != Tracking::none;

  // Moving within one plain cell skips the lookup. Over a link it runs on every move, since the
  // flag was just cleared and only a refresh sets it again.
  if (was_over_link || !mouse.last_link_cell || *mouse.last_link_cell != cell) {
    if (!tracking || (shift && !captured)) {
      const auto grid = renderer::size::Coordinate::grid(cell.column, static_cast<uint16_t>(cell.row));
      if (Status refreshed = mouseRefreshLinks(renderer::size::Coordinate::surface(x, y), grid, was_over_link);
          !refreshed) {
        return refreshed;
      }
    }
  }

  const auto button = mouse.lowest_pressed();
  // Shift with a button held is a selection drag and is kept from the program, unless shift is
  // captured. Shift without a button is still reported as motion.
  if (config.mouse_reporting && tracking && !(shift && !captured && button)) {
    mouseReport(button, MouseAction::motion, mouse.mods, x, y);
    return {};
  }

  surface::ClickSeries& click = mouse.click;
  // A drag needs a left press that started a series, and its anchor must belong to the screen now
  // shown; switching to the alternate screen in between stops it.
  if (mouse.pressed[kLeft] != 1 || !click.active() || click.gesture.anchor == nullptr ||
      !click.on_active_screen(t.screens)) {
    return {};
  }
  wake_or_log(*this);
  const auto pin = viewport_pin(t.screen(), cell);
  if (!pin) return {};
  const auto selection = drag_selection(*pin, x, y);

  // drag_selection has just updated the edge, so this has to follow it. Messages go out only when
  // the edge state and the scroll flag disagree, not on every move.
  const bool edge = click.gesture.edge != terminal::SelectionGesture::Edge::none;
  if (edge && !selection_scroll_active) {
    queueIo(termio::Message::make(termio::Message::Tag::selection_scroll, true), true);
  } else if (!edge && selection_scroll_active) {
    queueIo(termio::Message::make(termio::Message::Tag::selection_scroll, false), true);
  }
  return selection_control.set(selection);
}

// Shared by pointer moves and scroll ticks; both hold the terminal mutex. The gesture keeps the
// anchor and the edge between calls, so each call supplies only the current pointer and layout.
std::optional<Selection> Surface::drag_selection(const PageList::Pin& pin, float x, float y) {
  terminal::SelectionGesture::DragInput drag;
  drag.pin = pin;
  drag.x = x;
  drag.y = y;
  drag.boundary = config.selection_word_chars;
  const uint32_t padding = size.padding.left + size.padding.right;
  const uint32_t text_width = size.screen.width > padding ? size.screen.width - padding : 0;
  // A screen 810 wide with 5 of padding on each side and cells 8 wide gives 800 / 8 = 100 columns.
  // A zero cell width or padding wider than the screen gives 1, never a division by zero.
  drag.columns = std::max<uint32_t>(size.cell.width == 0 ? 1 : text_width / size.cell.width, 1);
  drag.cell_width = size.cell.width;
  drag.padding_left = size.padding.left;
  drag.surface_height = size.screen.height;
  drag.rectangle = held(mouse.mods, Mods::alt);
  return mouse.click.gesture.drag(io->terminal.screens, drag);
}

// Each tick scrolls one row and drags again from the resting pointer, so the selection grows
// although the mouse does not move.
void Surface::selection_scroll_tick(bool active) {
  selection_scroll_active = active;
  if (!active) return;
  using Edge = terminal::SelectionGesture::Edge;
  const auto stop = [this] { queueIo(termio::Message::make(termio::Message::Tag::selection_scroll, false), true); };
  std::lock_guard lock(*mutex);
  surface::ClickSeries& click = mouse.click;
  // The pointer may have come back from the edge while this tick was on its way; the ticks are
  // then stopped without scrolling.
  if (click.gesture.edge == Edge::none) return stop();
  const float x = rt_surface->cursor_x, y = rt_surface->cursor_y;
  const GridCell cell = surface::grid_cell_at(size, x, y);
  terminal::Terminal& t = io->terminal;
  std::optional<Selection> selection;
  const bool gesture = click.active() && click.gesture.anchor != nullptr && click.on_active_screen(t.screens);
  if (gesture) {
    // Scrolls before the pin is looked up, so the same viewport cell now names the newly shown
    // row.
    t.screen().page_list.scroll(PageList::Scroll::deltaRows(click.gesture.edge == Edge::top ? -1 : 1));
    if (const auto pin = viewport_pin(t.screen(), cell)) selection = drag_selection(*pin, x, y);
  } else {
    click.reset(t.screens);
  }
  // The drag or the reset above may have cleared the edge, so it is checked a second time.
  if (click.gesture.edge == Edge::none) stop();
  if (gesture) {
    if (Status set = selection_control.set(selection); !set) {
      log::warn("surface", "error setting selection while scrolling err=error.%s", error_name(set.error()));
      return;
    }
    wake_or_log(*this);
  }
}

}  // namespace halvane
