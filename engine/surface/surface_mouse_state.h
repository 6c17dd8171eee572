// A surface's pointer state: clicks, reports, visibility, pending scroll.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "config/keys.h"
#include "surface/mouse_encode.h"
#include "surface/surface_mouse_click.h"

namespace halvane::surface {

struct MouseState {
  // Hidden because the user typed (mouse-hide-while-typing).
  bool hidden = false;
  config::Mods mods;
  // The pointer is over a link (set by the link hover code).
  bool over_link = false;
  // Scroll amounts below one cell, carried to the next scroll event.
  double pending_scroll_x = 0;
  double pending_scroll_y = 0;

  // Buttons and clicks (main thread, click pins under the terminal mutex).
  // The last state seen per button number 0-10: 0 released, 1 pressed.
  std::array<uint32_t, 11> pressed{};
  ClickSeries click;
  // The cell of the last report, so motion within a cell is not repeated.
  MouseReportState report;
  // The cell of the last link check.
  std::optional<GridCell> last_link_cell;

  // The lowest-numbered button held, if any.
  std::optional<MouseButton> lowest_pressed() const {
    for (size_t i = 1; i < pressed.size(); ++i) {
      if (pressed[i] == 1) return static_cast<MouseButton>(i);
    }
    return std::nullopt;
  }
};

}  // namespace halvane::surface
