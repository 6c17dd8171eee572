/*
 * Turns one mouse event into the bytes of a terminal mouse report, or into nothing. mouse_report
 * asks wanted_by_tracking first, may drop a position outside the surface, finds the cell with
 * grid_cell_at, and then lets button_code and encode build the bytes. MouseReportState is all that
 * carries over between events: it holds the last cell, so that motion inside it can be dropped.
 * Successive events of one surface must therefore share one state, in the order they happened.
 */
#include "surface/mouse_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/utf8_append.h"

namespace halvane::surface {
namespace {

using Tracking = terminal::MouseEvent;
using Format = terminal::MouseFormat;

// The grid's last index on one axis: the whole cells that fit, 0 when none.
uint32_t last_index(uint32_t screen, uint32_t before, uint32_t after, uint32_t cell) {
  if (cell == 0) return 0;
  const uint32_t padding = before + after;
  // Both values are unsigned, so padding wider than the screen would wrap to a huge number without
  // this test.
  const uint32_t available = screen > padding ? screen - padding : 0;
  // The cast drops a partial cell. A width of 800 with padding 5 + 5 and cells of 10 gives 790 /
  // 10 = 79 cells, so the last index is 78.
  const auto count = static_cast<uint32_t>(static_cast<float>(available) / static_cast<float>(cell));
  return count == 0 ? 0 : count - 1;
}

// Converting NaN or a value beyond uint32_t is undefined in C++, so NaN returns early and the
// quotient is capped. A position inside the leading padding becomes 0; with padding 5 and cells of
// 10, position 27 gives 22 / 10, cell 2.
uint32_t cell_index(double position, uint32_t padding, uint32_t cell) {
  if (std::isnan(position) || cell == 0) return 0;
  const double offset = std::max(position - padding, 0.0);
  return static_cast<uint32_t>(std::min(offset / cell, 4294967295.0));
}

bool wanted_by_tracking(Tracking tracking, const MouseEvent& event) {
  switch (tracking) {
    case Tracking::none:
      return false;
    case Tracking::x10:
      return event.action == MouseAction::press && event.button && *event.button >= 1 && *event.button <= 3;
    case Tracking::normal:
      return event.action != MouseAction::motion;
    case Tracking::button:
      return event.button.has_value();
    case Tracking::any:
      return true;
  }
  return false;
}

std::optional<uint8_t> button_code(const MouseReportMode& mode, const MouseEvent& event) {
  // 3 means no button. It stays for motion with nothing held, and for a release in the formats
  // that cannot name the released button.
  uint8_t code = 3;
  const bool legacy_release = event.action == MouseAction::release &&
                              (mode.format == Format::x10 || mode.format == Format::utf8 || mode.format == Format::urxvt);
  if (event.button && !legacy_release) {
    switch (*event.button) {
      case 1: code = 0; break;
      case 2: code = 2; break;
      case 3: code = 1; break;
      case 4: code = 64; break;
      case 5: code = 65; break;
      case 6: code = 66; break;
      case 7: code = 67; break;
      case 8: code = 128; break;
      case 9: code = 129; break;
      default: return std::nullopt;  // unknown and the tenth button have no code
    }
  }
  // Modifiers and motion add to the button's code: ctrl and alt with button 3 give 1 + 8 + 16 =
  // 25. The largest sum, 129 + 28 + 32 = 189, still fits a byte, even after encode adds 32.
  if (mode.tracking != Tracking::x10) {
    if (event.mods.bits & config::Mods::shift) code += 4;
    if (event.mods.bits & config::Mods::alt) code += 8;
    if (event.mods.bits & config::Mods::ctrl) code += 16;
  }
  if (event.action == MouseAction::motion) code += 32;
  return code;
}

// Rounds halves away from zero, as the pixel form asks.
long pixel_offset(float position, uint32_t padding) { return std::lround(static_cast<double>(position) - padding); }

Status encode(const MouseReportMode& mode, const MouseEvent& event, uint8_t code, GridCell cell, std::string& out) {
  const char final_char = event.action == MouseAction::release ? 'm' : 'M';
  char number[64];
  switch (mode.format) {
    case Format::x10:
      // 222 + 33 = 255 is the most one byte can hold. Past that, `out` stays empty with a good
      // status, which mouse_report turns into no report.
      if (cell.column > 222 || cell.row > 222) {
        log::info("mouse_encode", "X10 mouse format can only encode X/Y up to 223");
        return {};
      }
      out = "\x1b[M";
      out += static_cast<char>(code + 32);
      out += static_cast<char>(cell.column + 33);
      out += static_cast<char>(cell.row + 33);
      return {};
    case Format::utf8: {
      out = "\x1b[M";
      out += static_cast<char>(code + 32);
      for (const uint32_t value : {uint32_t(cell.column) + 33, cell.row + 33}) {
        // UTF-8 has no form for surrogates, so column 55263 (+ 33 = 0xD800) fails. `out` is half
        // written by then, and mouse_report discards it.
        if (value >= 0xD800 && value <= 0xDFFF) return Error::Utf8CannotEncodeSurrogateHalf;
        if (value > 0x10FFFF) return Error::InvalidArgument;
        append_utf8(out, value);
      }
      return {};
    }
    case Format::sgr:
      snprintf(number, sizeof number, "\x1b[<%u;%u;%u%c", unsigned(code), unsigned(cell.column) + 1,
               unsigned(cell.row) + 1, final_char);
      out = number;
      return {};
    case Format::urxvt:
      // The final letter is M for a release too, so only the code tells it apart: 3 + 32 = 35.
      snprintf(number, sizeof number, "\x1b[%u;%u;%uM", unsigned(code) + 32, unsigned(cell.column) + 1,
               unsigned(cell.row) + 1);
      out = number;
      return {};
    case Format::sgr_pixels:
      snprintf(number, sizeof number, "\x1b[<%u;%ld;%ld%c", unsigned(code),
               pixel_offset(event.x, mode.size.padding.left), pixel_offset(event.y, mode.size.padding.top), final_char);
      out = number;
      return {};
  }
  return Error::InvalidArgument;
}

}  // namespace

GridCell grid_cell_at(const termio::Size& size, double x, double y) {
  const termio::Padding& pad = size.padding;
  const uint32_t column = std::min(cell_index(x, pad.left, size.cell.width),
                                   last_index(size.screen.width, pad.left, pad.right, size.cell.width));
  const uint32_t row = std::min(cell_index(y, pad.top, size.cell.height),
                                last_index(size.screen.height, pad.top, pad.bottom, size.cell.height));
  // Keeps the cast to 16 bits from wrapping to a small, wrong cell on a huge grid.
  return {static_cast<uint16_t>(std::min<uint32_t>(column, 0xFFFF)), static_cast<uint16_t>(std::min<uint32_t>(row, 0xFFFF))};
}

std::optional<MouseReport> mouse_report(const MouseReportMode& mode, const MouseEvent& event, MouseReportState& state) {
  if (!wanted_by_tracking(mode.tracking, event)) return std::nullopt;

  // A release skips this test, so a program that saw the press also gets the release when the
  // pointer has left the surface.
  if (event.action != MouseAction::release) {
    const bool outside = event.x < 0 || event.y < 0 || event.x > static_cast<float>(mode.size.screen.width) ||
                         event.y > static_cast<float>(mode.size.screen.height);
    const bool dragging = (mode.tracking == Tracking::button || mode.tracking == Tracking::any) &&
                          event.any_button_pressed;
    if (outside && !dragging) return std::nullopt;
  }

  const GridCell cell = grid_cell_at(mode.size, event.x, event.y);
  // Motion within one cell says nothing new, except to a program that
  // asked for pixels.
  if (event.action == MouseAction::motion && mode.format != Format::sgr_pixels && state.last_cell == cell) {
    return std::nullopt;
  }
  // Presses and releases are stored as well, so the first motion in a pressed cell is dropped.
  state.last_cell = cell;

  const std::optional<uint8_t> code = button_code(mode, event);
  if (!code) return std::nullopt;

  std::string bytes;
  Status encoded = encode(mode, event, *code, cell, bytes);
  // Must come before the copy, because report.bytes has a fixed size.
  if (encoded && bytes.size() > kMouseReportCapacity) encoded = Error::NoSpaceLeft;
  if (!encoded) {
    log::warn("surface", "failed to encode mouse event err=error.%s", error_name(encoded.error()));
    return std::nullopt;
  }
  if (bytes.empty()) return std::nullopt;
  MouseReport report;
  std::copy(bytes.begin(), bytes.end(), report.bytes.begin());
  report.length = static_cast<uint8_t>(bytes.size());
  return report;
}

}  // namespace halvane::surface
