// Mouse events as xterm mouse reports for the program in the terminal: which
// events its tracking mode wants, the button code, and the encoding it chose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/keys.h"
#include "terminal/terminal_types.h"
#include "termio/size.h"

namespace halvane::surface {

enum class MouseAction : uint8_t { press = 0, release = 1, motion = 2 };

// Button numbers: 1 left, 2 right, 3 middle, 4 to 10 further buttons, 0 unknown.
using MouseButton = uint8_t;

struct GridCell {
  uint16_t column = 0;
  uint32_t row = 0;
  bool operator==(const GridCell&) const = default;
};

// The cell under a surface pixel, clamped to the grid; NaN counts as 0.
GridCell grid_cell_at(const termio::Size& size, double x, double y);

struct MouseEvent {
  std::optional<MouseButton> button;
  MouseAction action = MouseAction::press;
  config::Mods mods;
  float x = 0;  // surface pixels
  float y = 0;
  bool any_button_pressed = false;  // some entry of the pressed-button table
};

// What the program selected (terminal state) and the surface's geometry.
struct MouseReportMode {
  terminal::MouseEvent tracking = terminal::MouseEvent::none;
  terminal::MouseFormat format = terminal::MouseFormat::x10;
  termio::Size size;
};

// Kept between events by the surface's mouse state.
struct MouseReportState {
  std::optional<GridCell> last_cell;
};

inline constexpr size_t kMouseReportCapacity = 38;

struct MouseReport {
  std::array<char, kMouseReportCapacity> bytes{};
  uint8_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};

// The report for one event, or none when the program does not get it. The
// caller sends it to the child (one small write) unless the surface is read-only.
std::optional<MouseReport> mouse_report(const MouseReportMode& mode, const MouseEvent& event, MouseReportState& state);

}  // namespace halvane::surface
