// The uniform block user shaders read (`Globals` in the prelude), laid out in
// std140 exactly as the GPU buffer holds it, and the values written into it
// each frame and on each terminal change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/error.h"
#include "renderer/gpu_records.h"
#include "terminal/screen.h"
#include "terminal/style.h"

namespace halvane::renderer::shadertoy {

// A vec3 or vec4 in std140: always a 16-byte slot.
using Vec4 = std::array<float, 4>;

struct Globals {
  std::array<float, 3> iResolution{0.0f, 0.0f, 1.0f};
  float iTime = 0.0f;
  float iTimeDelta = 0.0f;
  float iFrameRate = 60.0f;
  std::int32_t iFrame = 0;
  std::uint8_t padding0[4]{};
  std::array<Vec4, 4> iChannelTime{};  // element i in iChannelTime[i][0]
  std::array<Vec4, 4> iChannelResolution{};
  Vec4 iMouse{};
  Vec4 iDate{};
  float iSampleRate = 0.0f;
  std::uint8_t padding1[12]{};
  Vec4 iCurrentCursor{};  // x, y, width, height
  Vec4 iPreviousCursor{};
  Vec4 iCurrentCursorColor{};
  Vec4 iPreviousCursorColor{};
  std::int32_t iCurrentCursorStyle = 0;
  std::int32_t iPreviousCursorStyle = 0;
  std::int32_t iCursorVisible = 0;
  float iTimeCursorChange = 0.0f;
  float iTimeFocus = 0.0f;
  std::int32_t iFocus = 1;
  std::uint8_t padding2[8]{};
  std::array<Vec4, 256> iPalette{};
  Vec4 iBackgroundColor{};
  Vec4 iForegroundColor{};
  Vec4 iCursorColor{};
  Vec4 iCursorText{};
  Vec4 iSelectionForegroundColor{};
  Vec4 iSelectionBackgroundColor{};
};

static_assert(sizeof(Globals) == 4496);
static_assert(offsetof(Globals, iTime) == 12);
static_assert(offsetof(Globals, iFrame) == 24);
static_assert(offsetof(Globals, iChannelTime) == 32);
static_assert(offsetof(Globals, iChannelResolution) == 96);
static_assert(offsetof(Globals, iMouse) == 160);
static_assert(offsetof(Globals, iSampleRate) == 192);
static_assert(offsetof(Globals, iCurrentCursor) == 208);
static_assert(offsetof(Globals, iCurrentCursorStyle) == 272);
static_assert(offsetof(Globals, iFocus) == 292);
static_assert(offsetof(Globals, iPalette) == 304);
static_assert(offsetof(Globals, iBackgroundColor) == 4400);
static_assert(offsetof(Globals, iSelectionBackgroundColor) == 4480);

// The cursor style codes of the prelude's CURSORSTYLE_ defines.
std::int32_t cursor_style_code(terminal::Screen::VisualStyle style);

// A colour as the block holds it: bytes / 255, fourth float 1.
Vec4 color_slot(terminal::RGB rgb);

// Where the cell grid sits in the drawable, for the cursor rectangle.
struct GridGeometry {
  float padding_left = 0.0f;
  float padding_top = 0.0f;
  float cell_width = 0.0f;
  float cell_height = 0.0f;
};

// What each custom-shader frame reads besides the clock.
struct FrameInputs {
  std::uint32_t screen_width = 0;
  std::uint32_t screen_height = 0;
  // The cursor's glyph, when the cell lists have one.
  const shaders::CellText* cursor_glyph = nullptr;
  GridGeometry grid;
  bool focused = true;
};

// The clock state across custom-shader frames; never reset.
class FrameValues {
 public:
  // Writes time, frame count, resolution, cursor and focus for a frame at
  // `now` (monotonic). A pending focus change is consumed when focused.
  void update(Globals& globals, timespec now, const FrameInputs& inputs, bool& focus_change_pending);

 private:
  std::optional<timespec> start_;
  std::optional<timespec> previous_;
};

// Seconds from `from` to `to` the way the block stores them.
float seconds_between(timespec from, timespec to);

// The terminal values written when the snapshot changed.
struct TerminalValues {
  const terminal::Palette* palette = nullptr;
  terminal::RGB background;
  terminal::RGB foreground;
  std::optional<terminal::RGB> cursor_color;
  std::optional<terminal::RGB> cursor_text;
  std::optional<terminal::RGB> selection_foreground;
  std::optional<terminal::RGB> selection_background;
  bool cursor_visible = false;
  terminal::Screen::VisualStyle cursor_style = terminal::Screen::VisualStyle::block;
};

// Members whose source is absent keep their last value.
void update_terminal_values(Globals& globals, const TerminalValues& values);

}  // namespace halvane::renderer::shadertoy
