// Scrolling: a program in the alternate screen that asked for it gets arrow
// keys, a program that tracks the mouse gets wheel reports, and otherwise
// the viewport moves through the scrollback.
#include "surface/surface_mouse_scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/log.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::surface {

namespace {

using Tracking = terminal::Terminal::MouseEvent;

constexpr halvane_scroll_mods_t kPrecise = 1;
constexpr MouseButton kWheelUp = 4, kWheelDown = 5, kWheelRight = 6, kWheelLeft = 7;

// A host delta that is not a number would poison the pending amount for
// good, and one out of range has no whole count.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

// Clamping comes first because converting a double outside the integer's range is undefined. The
// int32 bound also leaves room to negate the result or take its absolute value.
int64_t truncated(double value) {
  constexpr double kLimit = static_cast<double>(std::numeric_limits<int32_t>::max());
  return static_cast<int64_t>(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// Adds `amount` to the pending pixels and takes the whole cells out of it.
int64_t whole_cells(double amount, double cell, double& pending) {
  // Without a cell size there is nothing to divide by, so the amount is dropped and the pending
  // value stays as it was.
  if (cell <= 0) return 0;
  const double sum = amount + pending;
  if (std::fabs(sum) < cell) {
    pending = sum;
    return 0;
  }
  // Truncation goes toward zero, so the remainder keeps the direction of the sum. With a cell of
  // 20, 12 pending and 30 more make 42: two cells, 2 left. A sum of -42 gives -2 cells and leaves
  // -2.
  const int64_t cells = truncated(sum / cell);
  pending = sum - static_cast<double>(cells) * cell;
  return cells;
}

void log_scroll_error(Error error) {
  log::err("embedded_window", "error in scroll callback err=error.%s", error_name(error));
}

}  // namespace

ScrollSteps scroll_steps(double x, double y, bool precise, double cell_width, double cell_height,
                         const config::MouseScrollMultiplier& multiplier, double& pending_x, double& pending_y) {
  x = finite_or_zero(x);
  y = finite_or_zero(y);
  ScrollSteps steps;
  if (y != 0) {
    // A wheel notch below one (some mice report fractions) still scrolls.
    const double notches = y > 0 ? std::max(y, 1.0) : std::min(y, -1.0);
    const double amount = precise ? y * multiplier.precision : notches * cell_height * multiplier.discrete;
    // Both kinds of delta share the pending pixels, so a discrete multiplier of 0.5 moves one line
    // every second notch. The product is checked again because two finite factors can overflow to
    // infinity.
    steps.lines = whole_cells(finite_or_zero(amount), cell_height, pending_y);
  }
  // Discrete columns are rounded with no remainder kept and no minimum, unlike lines: 0.4 gives
  // none and 0.5 gives one.
  if (x != 0) steps.columns = precise ? whole_cells(x, cell_width, pending_x) : truncated(std::round(x));
  return steps;
}

void mouse_scroll(Surface& s, double x, double y, halvane_scroll_mods_t mods) {
  if (s.mouse.hidden) {
    s.mouse.hidden = false;
    s.rt_app->perform_action(&s, apprt::action::mouse_visibility(HALVANE_MOUSE_VISIBLE));
  }
  const ScrollSteps steps =
      scroll_steps(x, y, (mods & kPrecise) != 0, s.size.cell.width, s.size.cell.height,
                   s.config.mouse_scroll_multiplier, s.mouse.pending_scroll_x, s.mouse.pending_scroll_y);
  bool moved_viewport = false;
  {
    std::lock_guard lock(*s.mutex);
    terminal::Terminal& t = s.io->terminal;
    const bool tracking = t.mouse_event() != Tracking::none;
    // `tracking` is what the program asked for, `reporting` also needs the user's setting. With
    // the setting off, a tracking program gets neither reports nor arrow keys, and the viewport
    // scrolls.
    const bool reporting = s.config.mouse_reporting && tracking;
    if (reporting) {
      // A failure returns before any report is sent.
      if (Status cleared = s.selection_control.set(std::nullopt); !cleared) return log_scroll_error(cleared.error());
    }
    const bool alternate = t.screens.active_key == terminal::ScreenKey::alternate;
    if (alternate && !tracking && t.modes.get(terminal::modes::mode::mouse_alternate_scroll)) {
      // A precise delta smaller than a cell is already in the pending pixels, so it adds to the
      // next event; until then the selection stays.
      if (steps.lines == 0) return;
      if (Status cleared = s.selection_control.set(std::nullopt); !cleared) return log_scroll_error(cleared.error());
      // Cursor key mode decides the prefix the program expects: ESC O when set, ESC [ when not.
      // One key is queued per line.
      const bool application = t.modes.get(terminal::modes::mode::cursor_keys);
      const char* arrow = steps.lines > 0 ? (application ? "\x1bOA" : "\x1b[A") : (application ? "\x1bOB" : "\x1b[B");
      for (int64_t i = 0; i < std::abs(steps.lines); ++i) s.queue_io(termio::Message::stable(arrow), true);
    } else if (reporting) {
      const float px = s.rt_surface->cursor_x, py = s.rt_surface->cursor_y;
      const MouseButton vertical = steps.lines > 0 ? kWheelUp : kWheelDown;
      for (int64_t i = 0; i < std::abs(steps.lines); ++i)
        s.pointer.mouse_report(vertical, MouseAction::press, s.mouse.mods, px, py);
      const MouseButton horizontal = steps.columns > 0 ? kWheelRight : kWheelLeft;
      for (int64_t i = 0; i < std::abs(steps.columns); ++i) {
        s.pointer.mouse_report(horizontal, MouseAction::press, s.mouse.mods, px, py);
      }
    } else {
      // Positive lines mean up, while the page list counts rows downward, hence the sign change.
      if (steps.lines != 0) t.screen().page_list.scroll(terminal::PageList::Scroll::delta_rows(-steps.lines));
      moved_viewport = true;
    }
  }
  // Runs after the block has released the terminal mutex. The two program branches leave the flag
  // false, as they do not move the viewport.
  if (moved_viewport) {
    if (Status woken = s.wake_renderer(); !woken) log_scroll_error(woken.error());
  }
}

}  // namespace halvane::surface
