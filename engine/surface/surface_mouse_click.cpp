/*
 * Decides whether a press extends the running click series or starts a new one, and keeps the
 * outcome in `gesture` and `time_ns`. press() weighs time, distance and screen, then either raises
 * the count or drops the old series through reset() and tracks a new pin. release() marks a drag
 * but leaves the count alone, so the next press can still continue the series. click_selection()
 * holds no state and turns a granularity into a selection on the given screen.
 */
#include "surface/surface_mouse_click.h"

#include <algorithm>
#include <cmath>

#include "terminal/terminal.h"

namespace halvane::surface {
namespace {

using terminal::ScreenSet;
using Pin = terminal::PageList::Pin;

constexpr uint32_t kLineTrim[] = {0, ' ', '\t'};

// Counts of three and up land in the default case. `super` is read from the press being counted,
// so a fourth click without it turns an output series back to line.
ClickGranularity granularity_of(uint8_t count, bool super) {
  switch (count) {
    case 1: return ClickGranularity::cell;
    case 2: return ClickGranularity::word;
    default: return super ? ClickGranularity::output : ClickGranularity::line;
  }
}

}  // namespace

bool ClickSeries::screen_exists(const ScreenSet& screens) const {
  const auto key = static_cast<size_t>(gesture.screen_key);
  // A filled slot is not enough: the screen under the same key may have been replaced since the
  // press. The count saved at the press tells the two apart.
  if (screens.get(gesture.screen_key) == nullptr) return false;
  return !gesture.screen_stamp || screens.replacement_counts[key] == *gesture.screen_stamp;
}

bool ClickSeries::on_active_screen(const ScreenSet& screens) const {
  return screens.active_key == gesture.screen_key && screen_exists(screens);
}

void ClickSeries::reset(ScreenSet& screens) {
  // Must run before the stamp is cleared, since screen_exists() compares against it. A pin from a
  // replaced screen is just forgotten, as the new page list never tracked it.
  if (gesture.anchor != nullptr && screen_exists(screens)) {
    screens.get(gesture.screen_key)->page_list.untrack_pin(gesture.anchor);
  }
  gesture.anchor = nullptr;
  gesture.screen_stamp.reset();
  gesture.click_count = 0;
  gesture.granularity = ClickGranularity::cell;
  gesture.dragged = false;
  gesture.edge = terminal::SelectionGesture::Edge::none;
  time_ns.reset();
}

Status ClickSeries::press(ScreenSet& screens, const ClickPress& p) {
  if (active()) {
    // Distance is taken from the first press of the series, which repeats do not move, so small
    // steps cannot add up. Time is taken from the latest click.
    const double dx = p.x - gesture.press_x;
    const double dy = p.y - gesture.press_y;
    // Equal time or distance still counts as a repeat.
    const bool continues =
        p.now_ns && time_ns && *p.now_ns >= *time_ns && static_cast<uint64_t>(*p.now_ns - *time_ns) <= p.interval_ns &&
        std::sqrt(dx * dx + dy * dy) <= static_cast<double>(p.cell_width) && on_active_screen(screens);
    if (continues) {
      time_ns = p.now_ns;
      gesture.dragged = false;
      gesture.edge = terminal::SelectionGesture::Edge::none;
      // A fourth quick click repeats the third.
      gesture.click_count = static_cast<uint8_t>(std::min(gesture.click_count + 1, 3));
      gesture.granularity = granularity_of(gesture.click_count, p.super);
      return {};
    }
    reset(screens);
  }

  terminal::Screen& screen = *screens.active;
  auto tracked = screen.page_list.track_pin(p.pin);
  // click_count is already 0 here, so a failed track leaves the series inactive.
  if (!tracked) return Error::OutOfMemory;  // the pin pool could not grow
  gesture.anchor = *tracked;
  gesture.screen_key = screens.active_key;
  gesture.screen_stamp = screens.replacement_counts[static_cast<size_t>(screens.active_key)];
  gesture.click_count = 1;
  gesture.granularity = ClickGranularity::cell;
  gesture.press_x = p.x;
  gesture.press_y = p.y;
  gesture.dragged = false;
  gesture.edge = terminal::SelectionGesture::Edge::none;
  time_ns = p.now_ns;
  return {};
}

void ClickSeries::release(const ScreenSet& screens, const std::optional<Pin>& pin) {
  if (!active()) return;
  // The anchor is compared only after the screen check, because it belongs to the screen the
  // series began on.
  if (!pin || gesture.anchor == nullptr || !on_active_screen(screens) || !(*pin == *gesture.anchor)) {
    gesture.dragged = true;
  }
  gesture.edge = terminal::SelectionGesture::Edge::none;
}

std::optional<terminal::Selection> click_selection(const terminal::Screen& screen, const Pin& pin,
                                                   ClickGranularity granularity, std::span<const uint32_t> word_chars) {
  switch (granularity) {
    case ClickGranularity::cell: return std::nullopt;
    case ClickGranularity::word: return screen.select_word(pin, word_chars);
    case ClickGranularity::line: return screen.select_line({pin, kLineTrim, true});
    case ClickGranularity::output: return screen.select_output(pin);
  }
  return std::nullopt;
}

}  // namespace halvane::surface
