/*
 * Fills the uniform block from two sides: clock, screen size, cursor glyph and focus on each
 * frame, and colours and cursor style from the terminal. Times are seconds since the first update
 * call, so a stamped change time can be compared with iTime. Absent optional inputs leave their
 * members alone, so callers must keep passing the same block.
 */
#include "renderer/gl/custom_shader_globals.h"

namespace halvane::renderer::shadertoy {

std::int32_t cursor_style_code(terminal::Screen::VisualStyle style) {
  using Style = terminal::Screen::VisualStyle;
  switch (style) {
    case Style::block:
      return 0;
    case Style::block_hollow:
      return 1;
    case Style::bar:
      return 2;
    case Style::underline:
      return 3;
  }
  // Reached only by a value outside the listed enumerators, which then reads as a block.
  return 0;
}

Vec4 color_slot(terminal::RGB rgb) {
  return {rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, 1.0f};
}

float seconds_between(timespec from, timespec to) {
  // Subtracting in whole nanoseconds keeps large clock values from costing float precision: 100.9
  // s to 101.4 s is 1'000'000'000 - 500'000'000 ns, or 0.5.
  std::int64_t ns = (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * 1'000'000'000 + (to.tv_nsec - from.tv_nsec);
  if (ns < 0) ns = 0;  // a clock that stepped back reads as no time passed
  return static_cast<float>(static_cast<std::uint64_t>(ns)) / 1'000'000'000.0f;
}

void FrameValues::update(Globals& globals, timespec now, const FrameInputs& inputs, bool& focus_change_pending) {
  if (!start_) start_ = now;
  globals.iTime = seconds_between(*start_, now);
  // previous_ still holds the last frame's time here, which is why it is overwritten only at the
  // end; it is empty on the first call.
  globals.iTimeDelta = previous_ ? seconds_between(*previous_, now) : 0.0f;
  globals.iFrame += 1;

  const float width = static_cast<float>(inputs.screen_width);
  const float height = static_cast<float>(inputs.screen_height);
  globals.iResolution = {width, height, 1.0f};
  globals.iChannelResolution[0] = {width, height, 1.0f, 0.0f};

  if (const shaders::CellText* glyph = inputs.cursor_glyph) {
    const GridGeometry& g = inputs.grid;
    const float glyph_width = static_cast<float>(glyph->glyph_size[0]);
    const float glyph_height = static_cast<float>(glyph->glyph_size[1]);
    // Pixels from the top of the drawable down to the glyph's lower edge.
    Vec4 rect{g.padding_left + g.cell_width * glyph->grid_pos[0] + glyph->bearings[0],
              g.padding_top + g.cell_height * (glyph->grid_pos[1] + 1) - glyph->bearings[1] + glyph_height,
              glyph_width, glyph_height};
    Vec4 color{glyph->color[0] / 255.0f, glyph->color[1] / 255.0f, glyph->color[2] / 255.0f,
               glyph->color[3] / 255.0f};
    // Only a move, resize or recolour shifts the old values out; the first glyph shifts out the
    // initial zeros.
    if (rect != globals.iCurrentCursor || color != globals.iCurrentCursorColor) {
      globals.iPreviousCursor = globals.iCurrentCursor;
      globals.iPreviousCursorColor = globals.iCurrentCursorColor;
      globals.iCurrentCursor = rect;
      globals.iCurrentCursorColor = color;
      globals.iTimeCursorChange = globals.iTime;
    }
  }

  globals.iFocus = inputs.focused ? 1 : 0;
  // While unfocused the flag stays set, so the first focused frame gets the stamp.
  if (focus_change_pending && inputs.focused) {
    globals.iTimeFocus = globals.iTime;
    focus_change_pending = false;
  }
  previous_ = now;
}

void update_terminal_values(Globals& globals, const TerminalValues& values) {
  if (values.palette) {
    // The loop runs to the palette's own length, which must not exceed the block's 256 slots.
    for (std::size_t i = 0; i < values.palette->size(); ++i) globals.iPalette[i] = color_slot((*values.palette)[i]);
  }
  globals.iBackgroundColor = color_slot(values.background);
  globals.iForegroundColor = color_slot(values.foreground);
  if (values.cursor_color) globals.iCursorColor = color_slot(*values.cursor_color);
  if (values.cursor_text) globals.iCursorText = color_slot(*values.cursor_text);
  if (values.selection_foreground) globals.iSelectionForegroundColor = color_slot(*values.selection_foreground);
  if (values.selection_background) globals.iSelectionBackgroundColor = color_slot(*values.selection_background);
  globals.iCursorVisible = values.cursor_visible ? 1 : 0;
  // The old code must be saved before the next line overwrites it.
  globals.iPreviousCursorStyle = globals.iCurrentCursorStyle;
  globals.iCurrentCursorStyle = cursor_style_code(values.cursor_style);
}

}  // namespace halvane::renderer::shadertoy
