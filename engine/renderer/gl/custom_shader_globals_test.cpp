/*
 * Drives the block's two writers with hand-made clock values and inputs, without a GL context.
 * Each test keeps one block and, where time matters, one FrameValues across several calls, because
 * the rules checked are about what carries over: elapsed time, the previous cursor, a waiting
 * focus change and colours that are no longer set.
 */
#include "renderer/gl/custom_shader_globals.h"

#include <gtest/gtest.h>

namespace halvane::renderer::shadertoy {
namespace {

timespec at(long sec, long nsec) { return timespec{sec, nsec}; }

TEST(GlShaderGlobals, FirstFramesCountTimeAndResolution) {
  Globals g;
  EXPECT_EQ(g.iFocus, 1);
  EXPECT_EQ(g.iFrameRate, 60.0f);

  FrameValues values;
  bool pending = false;
  FrameInputs inputs;
  inputs.screen_width = 800;
  inputs.screen_height = 600;
  // The clock starts at 100.9 s rather than zero, which shows that iTime counts from the first
  // update and not from the clock's own origin.
  values.update(g, at(100, 900'000'000), inputs, pending);
  EXPECT_EQ(g.iFrame, 1);
  EXPECT_EQ(g.iTime, 0.0f);
  EXPECT_EQ(g.iTimeDelta, 0.0f);
  EXPECT_EQ(g.iResolution, (std::array<float, 3>{800.0f, 600.0f, 1.0f}));
  EXPECT_EQ(g.iChannelResolution[0][0], 800.0f);
  EXPECT_EQ(g.iChannelResolution[0][1], 600.0f);
  EXPECT_EQ(g.iChannelResolution[0][2], 1.0f);

  // Across a second boundary, so the nanosecond difference is negative.
  values.update(g, at(101, 400'000'000), inputs, pending);
  EXPECT_EQ(g.iFrame, 2);
  EXPECT_FLOAT_EQ(g.iTime, 0.5f);
  EXPECT_FLOAT_EQ(g.iTimeDelta, 0.5f);
  // Total and step now differ: 102.4 - 100.9 is 1.5, while 102.4 - 101.4 is 1.0.
  values.update(g, at(102, 400'000'000), inputs, pending);
  EXPECT_FLOAT_EQ(g.iTime, 1.5f);
  EXPECT_FLOAT_EQ(g.iTimeDelta, 1.0f);
  EXPECT_EQ(g.iFrameRate, 60.0f);
}

TEST(GlShaderGlobals, CursorMoveKeepsThePreviousRectangleAndItsTime) {
  Globals g;
  FrameValues values;
  bool pending = false;
  shaders::CellText cursor;
  cursor.grid_pos = {3, 1};
  cursor.glyph_size = {10, 20};
  cursor.bearings = {0, 18};
  cursor.color = {255, 0, 51, 255};
  FrameInputs inputs{.screen_width = 200, .screen_height = 100, .cursor_glyph = &cursor,
                     .grid = {.padding_left = 4, .padding_top = 2, .cell_width = 10, .cell_height = 20},
                     .focused = true};
  values.update(g, at(0, 0), inputs, pending);
  // x = 4 + 10 * 3 + 0; y = 2 + 20 * 2 - 18 + 20.
  EXPECT_EQ(g.iCurrentCursor, (Vec4{34, 44, 10, 20}));
  // The blue byte is 51, and 51 / 255 is 0.2.
  EXPECT_FLOAT_EQ(g.iCurrentCursorColor[2], 0.2f);
  // The first glyph does count as a change, but it is stamped with iTime, which is 0 on that
  // frame.
  EXPECT_EQ(g.iTimeCursorChange, 0.0f);

  values.update(g, at(1, 0), inputs, pending);  // unchanged: no change time
  EXPECT_EQ(g.iTimeCursorChange, 0.0f);

  cursor.grid_pos = {4, 1};
  // One column to the right adds one cell width, so x goes from 34 to 44.
  values.update(g, at(2, 0), inputs, pending);
  EXPECT_EQ(g.iCurrentCursor, (Vec4{44, 44, 10, 20}));
  EXPECT_EQ(g.iPreviousCursor, (Vec4{34, 44, 10, 20}));
  EXPECT_FLOAT_EQ(g.iTimeCursorChange, 2.0f);

  inputs.cursor_glyph = nullptr;  // no cursor glyph: the values stay
  values.update(g, at(3, 0), inputs, pending);
  EXPECT_EQ(g.iCurrentCursor, (Vec4{44, 44, 10, 20}));
}

TEST(GlShaderGlobals, FocusGainTimeWaitsUntilFocused) {
  Globals g;
  FrameValues values;
  bool pending = true;
  FrameInputs inputs;
  inputs.focused = false;
  // This call also fixes the start time, so the frame at 3 s below reads as iTime 3.
  values.update(g, at(0, 0), inputs, pending);
  values.update(g, at(1, 0), inputs, pending);
  EXPECT_EQ(g.iFocus, 0);
  EXPECT_TRUE(pending);
  inputs.focused = true;
  values.update(g, at(3, 0), inputs, pending);
  EXPECT_EQ(g.iFocus, 1);
  EXPECT_FALSE(pending);
  EXPECT_FLOAT_EQ(g.iTimeFocus, 3.0f);
}

TEST(GlShaderGlobals, TerminalValuesFillOnlyWhatIsSet) {
  Globals g;
  terminal::Palette palette{};
  // Setting the last entry shows that the copy reaches the end of the palette.
  palette[255] = {255, 0, 0};
  TerminalValues values;
  values.palette = &palette;
  values.background = {0, 0, 255};
  values.foreground = {255, 255, 255};
  values.selection_background = terminal::RGB{0, 255, 0};
  values.cursor_visible = true;
  values.cursor_style = terminal::Screen::VisualStyle::bar;
  update_terminal_values(g, values);
  EXPECT_EQ(g.iPalette[255], (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(g.iBackgroundColor, (Vec4{0, 0, 1, 1}));
  EXPECT_EQ(g.iSelectionBackgroundColor, (Vec4{0, 1, 0, 1}));
  // Never supplied, so still the block's initial zeros; a supplied black would have a fourth float
  // of 1.
  EXPECT_EQ(g.iSelectionForegroundColor, (Vec4{}));
  EXPECT_EQ(g.iCursorColor, (Vec4{}));
  EXPECT_EQ(g.iCursorVisible, 1);
  EXPECT_EQ(g.iCurrentCursorStyle, 2);

  values.cursor_style = terminal::Screen::VisualStyle::block_hollow;
  // Clearing the optional must not clear the block: the green written by the first call has to
  // survive the second.
  values.selection_background.reset();
  update_terminal_values(g, values);
  EXPECT_EQ(g.iPreviousCursorStyle, 2);
  EXPECT_EQ(g.iCurrentCursorStyle, 1);
  EXPECT_EQ(g.iSelectionBackgroundColor, (Vec4{0, 1, 0, 1}));  // kept
}

}  // namespace
}  // namespace halvane::renderer::shadertoy
