// The left-button click series of one surface: single, double and triple
// clicks counted by time and distance, the tracked pin where the series
// started, and the selection each click makes. Everything here runs under
// the terminal mutex on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/enums.h"
#include "platform/error.h"
#include "terminal/selection_gesture.h"
#include "terminal/terminal_types.h"

namespace halvane::surface {

using ClickGranularity = terminal::SelectionGesture::Granularity;

struct ClickPress {
  terminal::PageList::Pin pin;  // the pressed cell, active screen
  double x = 0;                 // surface pixels
  double y = 0;
  std::optional<int64_t> now_ns;  // monotonic; none when the clock failed
  uint64_t interval_ns = 0;       // click-repeat-interval
  uint32_t cell_width = 0;        // pixels: how far a repeated click may land
  bool super = false;             // a triple click selects the command output
};

class ClickSeries {
 public:
  // Counts the press into the series or starts a new one at its pin (which
  // becomes tracked; OutOfMemory leaves no series).
  Status press(terminal::ScreenSet& screens, const ClickPress& press);
  // Ends the series; the pin is untracked while its screen still exists.
  void reset(terminal::ScreenSet& screens);
  // A release at `pin` (none: off the grid) ends the drag when the pointer
  // is no longer on the series' first cell; the edge scrolling stops.
  void release(const terminal::ScreenSet& screens, const std::optional<terminal::PageList::Pin>& pin);

  bool active() const { return gesture.click_count > 0; }
  uint8_t count() const { return gesture.click_count; }
  ClickGranularity granularity() const { return gesture.granularity; }
  // The screen the series began on is still there and shown.
  bool on_active_screen(const terminal::ScreenSet& screens) const;
  // The screen the series began on still exists (it may be hidden).
  bool screen_exists(const terminal::ScreenSet& screens) const;

  // The drag state the selection gesture works on: pin, screen, count,
  // granularity, dragged, scroll edge and the first press position.
  terminal::SelectionGesture gesture;
  std::optional<int64_t> time_ns;  // the most recent click of the series
};

// The selection a click of the granularity makes at the pin: none for a
// single click, the word, the line without surrounding blanks, or the
// command output.
std::optional<terminal::Selection> click_selection(const terminal::Screen& screen, const terminal::PageList::Pin& pin,
                                                   ClickGranularity granularity, std::span<const uint32_t> word_chars);

}  // namespace halvane::surface
