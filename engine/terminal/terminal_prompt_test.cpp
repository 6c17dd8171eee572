/*
 * Checks how semantic prompt commands change the cursor, its row's mark and the terminal's prompt
 * settings. Each test sends commands through a small helper to a fresh 10 by 4 terminal, then
 * reads the state back from the screen. Within a test the commands build on one another, so their
 * order matters: a later mark overwrites an earlier one on the same row.
 */
#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::terminal {
namespace {

using testing::TestTerminal;
using Kind = osc::SemanticPrompt::Kind;
using SP = Row::SemanticPrompt;

Status mark(Terminal& t, Kind kind, std::string_view options = {}) {
  return t.semantic_prompt(osc::SemanticPrompt{kind, options});
}

SP row_mark(Terminal& t) { return t.screen().cursor.cached_row->semantic_prompt(); }

TEST(PromptTest, NewPromptStartsAFreshLine) {
  TestTerminal t(10, 4);
  ASSERT_TRUE(t->print_string("hello"));
  ASSERT_TRUE(mark(t.t, Kind::fresh_line_new_prompt));
  EXPECT_EQ(t.screen().cursor.x, 0);
  EXPECT_EQ(t.screen().cursor.y, 1);
  EXPECT_EQ(row_mark(t.t), SP::prompt);
  EXPECT_TRUE(t.screen().prompt_marks_seen);
  // The cursor is already at column 0, so this second prompt must not move it down.
  ASSERT_TRUE(mark(t.t, Kind::fresh_line_new_prompt));
  EXPECT_EQ(t.screen().cursor.y, 1) << "already at the start of a line";
  ASSERT_TRUE(t->print('$'));
  EXPECT_EQ(t.screen().cursor_page().get_cells(*t.screen().cursor.cached_row)[0].semantic_content(),
            Cell::SemanticContent::prompt);
}

// Nothing is printed here, so the cursor stays at column 0 and each command marks the same row
// again.
TEST(PromptTest, Options) {
  TestTerminal t(10, 4);
  ASSERT_TRUE(mark(t.t, Kind::fresh_line_new_prompt, "k=s"));
  EXPECT_EQ(row_mark(t.t), SP::prompt_continuation);
  ASSERT_TRUE(mark(t.t, Kind::fresh_line_new_prompt, "k=x"));
  EXPECT_EQ(row_mark(t.t), SP::prompt);
  ASSERT_TRUE(mark(t.t, Kind::fresh_line_new_prompt, "redraw=0;redraw=1"));
  EXPECT_EQ(t->shell_redraws_prompt(), Terminal::ShellRedrawsPrompt::false_);
  ASSERT_TRUE(mark(t.t, Kind::new_command, "click_events=1;cl=line"));
  EXPECT_EQ(t.screen().prompt_click_mode, Screen::PromptClickMode::click_events);
  EXPECT_EQ(t.screen().prompt_click_value, 0);
  // The item without '=' is skipped and 9 is no accepted click_events value, so cl decides; m is
  // at index 1.
  ASSERT_TRUE(mark(t.t, Kind::fresh_line_new_prompt, "noequals;click_events=9;cl=m"));
  EXPECT_EQ(t.screen().prompt_click_mode, Screen::PromptClickMode::cl);
  EXPECT_EQ(t.screen().prompt_click_value, 1);
}

TEST(PromptTest, OutputAtColumnZeroRemovesAnEmptyPromptMark) {
  TestTerminal t(10, 4);
  ASSERT_TRUE(mark(t.t, Kind::prompt_start));
  ASSERT_TRUE(mark(t.t, Kind::end_input_start_output));
  EXPECT_EQ(row_mark(t.t), SP::none);
  ASSERT_TRUE(mark(t.t, Kind::prompt_start));
  ASSERT_TRUE(t->print_string("$ "));
  ASSERT_TRUE(mark(t.t, Kind::end_input_start_output));
  EXPECT_EQ(row_mark(t.t), SP::prompt);
}

TEST(PromptTest, LineEndsAfterInput) {
  TestTerminal t(10, 4);
  ASSERT_TRUE(mark(t.t, Kind::end_prompt_start_input_terminate_eol));
  // Leaving the line ends the input, because the mark before asked for that.
  ASSERT_TRUE(t->index());
  EXPECT_EQ(t.screen().cursor.semantic_content, Cell::SemanticContent::output);
  ASSERT_TRUE(mark(t.t, Kind::end_prompt_start_input));
  // Without that request the input runs on, and the row below is marked as a continuation.
  ASSERT_TRUE(t->index());
  EXPECT_EQ(row_mark(t.t), SP::prompt_continuation);
  EXPECT_EQ(t.screen().cursor.semantic_content, Cell::SemanticContent::input);
}

}  // namespace
}  // namespace halvane::terminal
