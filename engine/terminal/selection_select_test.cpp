/*
 * Exercises how selections are made, dragged, adjusted and kept, each test driving a small
 * in-memory terminal. Text is printed first, then cells are named by pins, a selection is asked
 * for, and both its end positions and its extracted string are compared. The table tests build a
 * new screen per case, so cases can't affect one another. Later tests share one screen across
 * steps, and there the order matters: dirty flags are cleared before the step that is expected to
 * set them, and pins tracked by hand are untracked at the end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "terminal/render.h"
#include "terminal/selection_gesture.h"
#include "terminal/testing/text_screen.h"

namespace halvane::terminal {
namespace {

using testing::TextScreen;
using Kind = osc::SemanticPrompt::Kind;

// Takes column then row, both counted from 0. The terminal's set_cursor_pos takes row then column,
// counted from 1, so set_cursor_pos(1, 4) puts the cursor on the cell at(s, 3, 0).
constexpr auto at = testing::pin_at;

// A failed ASSERT in here leaves only this helper, so the calling test carries on with the failure
// recorded.
void mark(TextScreen& t, Kind kind, std::string_view options = {}) {
  ASSERT_TRUE(t.semantic_prompt(osc::SemanticPrompt{kind, options}));
}

// A prompt "$ ", the command typed as input, then its output.
void command(TextScreen& t, std::string_view input, std::string_view output) {
  mark(t, Kind::fresh_line_new_prompt);
  ASSERT_TRUE(t.print_string("$ "));
  mark(t, Kind::end_prompt_start_input);
  ASSERT_TRUE(t.print_string(input));
  mark(t, Kind::end_input_start_output);
  // The newline comes after the output mark, so the output starts on the row below the typed
  // command.
  ASSERT_TRUE(t.print_string("\n"));
  ASSERT_TRUE(t.print_string(output));
  mark(t, Kind::end_command);
}

// Start column and row, then end column and row, with both ends included: {4, 0, 6, 0} is the
// three cells of "bar".
struct Range {
  uint16_t sx;
  uint32_t sy;
  uint16_t ex;
  uint32_t ey;
};

// The 0 lets cells that hold no character be trimmed along with spaces and tabs.
constexpr uint32_t kTrim[] = {0, ' ', '\t'};

// A failed extraction is recorded and gives "", so the caller's comparison still runs instead of
// dereferencing nothing.
std::string text(Screen& s, const Selection& sel) {
  const auto str = s.selection_string({sel, true, nullptr});
  EXPECT_TRUE(str);
  return str ? *str : "";
}

// Words, lines and command output around a clicked cell.
TEST(SelectTest, WordLineAndOutputTable) {
  // The clicked cell decides which kind of run is taken. In "a;;:b" a click on column 2 hits a
  // boundary character, so the run of boundary characters in columns 1 to 3 is selected; in
  // "foo(bar) baz" a click on column 4 takes the letters between the parentheses. A run crosses a
  // soft wrap but not a hard line end, even when the text before the newline fills its row
  // exactly, as "ab abc" does with 6 columns.
  const std::span<const uint32_t> words = kDefaultWordBoundary;
  // A want of nullopt means that no selection is expected, and want_text is then a null pointer
  // that must not be compared.
  struct Case {
    const char* name;
    uint16_t cols;
    std::function<void(TextScreen&)> setup;
    std::function<std::optional<Selection>(Screen&)> select;
    std::optional<Range> want;
    const char* want_text;
  } cases[] = {
      {"word inside parentheses", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("foo(bar) baz")); },
       [&](Screen& s) { return s.select_word(at(s, 4, 0), words); }, Range{4, 0, 6, 0}, "bar"},
      {"a boundary character alone", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("foo(bar) baz")); },
       [&](Screen& s) { return s.select_word(at(s, 3, 0), words); }, Range{3, 0, 3, 0}, "("},
      {"run of boundary characters", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("a;;:b")); },
       [&](Screen& s) { return s.select_word(at(s, 2, 0), words); }, Range{1, 0, 3, 0}, ";;:"},
      {"quotes end words", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("'x-y'")); },
       [&](Screen& s) { return s.select_word(at(s, 2, 0), words); }, Range{1, 0, 3, 0}, "x-y"},
      {"the box bar ends words", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab\u2502cd")); },
       [&](Screen& s) { return s.select_word(at(s, 3, 0), words); }, Range{3, 0, 4, 0}, "cd"},
      {"blank cell gives no word", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab")); },
       [&](Screen& s) { return s.select_word(at(s, 5, 0), words); }, std::nullopt, nullptr},
      {"word follows a soft wrap", 6, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab abcdefg h")); },
       [&](Screen& s) { return s.select_word(at(s, 1, 1), words); }, Range{3, 0, 3, 1}, "abcdefg"},
      {"word stops at a hard line end", 6, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab abc\nxyz")); },
       [&](Screen& s) { return s.select_word(at(s, 4, 0), words); }, Range{3, 0, 5, 0}, "abc"},
      {"word starts after a hard line end", 6, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab abc\nxyz")); },
       [&](Screen& s) { return s.select_word(at(s, 1, 1), words); }, Range{0, 1, 2, 1}, "xyz"},
      {"wide character ends the word", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab\u4e2dcd")); },
       [&](Screen& s) { return s.select_word(at(s, 0, 0), words); }, Range{0, 0, 2, 0}, "ab\u4e2d"},
      {"empty set: whole run of text", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("f(x);y z")); },
       [&](Screen& s) { return s.select_word(at(s, 2, 0), {}); }, Range{0, 0, 7, 0}, "f(x);y z"},
      {"word between: first word on the way", 20,
       [](TextScreen& t) {
         // Puts "abc" in columns 3 to 5, so the search from column 0 has to cross blank cells
         // before it meets a word.
         t.set_cursor_pos(1, 4);
         ASSERT_TRUE(t.print_string("abc  def"));
       },
       [&](Screen& s) { return s.select_word_between(at(s, 0, 0), at(s, 9, 0), words); }, Range{3, 0, 5, 0}, "abc"},
      {"word between: none before the end", 20,
       [](TextScreen& t) {
         // The word begins at column 3, one past the end of the searched range 0 to 2.
         t.set_cursor_pos(1, 4);
         ASSERT_TRUE(t.print_string("abc"));
       },
       [&](Screen& s) { return s.select_word_between(at(s, 0, 0), at(s, 2, 0), words); }, std::nullopt, nullptr},
      {"line across a soft wrap, trimmed", 8,
       [](TextScreen& t) { ASSERT_TRUE(t.print_string("x\n  hello world  \nnext")); },
       [&](Screen& s) {
         // With 8 columns the line splits into "  hello " and "world  ". The click is on the
         // second row, yet the start is found on the row above, at the "h" in column 2, and the
         // end is the "d" in column 4.
         return s.select_line({at(s, 1, 2), kTrim, true});
       },
       Range{2, 1, 4, 2}, "hello world"},
      {"line from its first row", 8, [](TextScreen& t) { ASSERT_TRUE(t.print_string("x\n  hello world  \nnext")); },
       [&](Screen& s) {
         // A click on the other row of the same wrapped line must give the same range.
         return s.select_line({at(s, 6, 1), kTrim, true});
       },
       Range{2, 1, 4, 2}, "hello world"},
      {"line untrimmed: whole rows", 8, [](TextScreen& t) { ASSERT_TRUE(t.print_string("x\n  hello world  \nnext")); },
       [&](Screen& s) {
         // Without a trim set the range covers all 8 columns of both rows. The extracted string
         // still lacks the trailing spaces, because the string is trimmed separately from the
         // range.
         return s.select_line({at(s, 6, 1), std::nullopt, true});
       },
       Range{0, 1, 7, 2}, "  hello world"},
      {"line of spaces, trimmed", 8, [](TextScreen& t) { ASSERT_TRUE(t.print_string("a\n    ")); },
       [&](Screen& s) {
         // Trimming leaves no cell of this line, which gives no selection rather than an empty
         // one.
         return s.select_line({at(s, 1, 1), kTrim, true});
       },
       std::nullopt, nullptr},
      {"line still wrapped on the last row", 4,
       [](TextScreen& t) {
         // Row 5 is the last of the screen's five, and "abcd" fills its 4 columns.
         t.set_cursor_pos(5, 1);
         ASSERT_TRUE(t.print_string("abcd"));
         // The flag is set by hand to claim that the line goes on below, where there is no row.
         // The walk to the line's end must cope with that and gives no selection.
         t.screen().cursor.cached_row->set_wrap(true);
       },
       [&](Screen& s) {
         return s.select_line({at(s, 0, 4), kTrim, true});
       },
       std::nullopt, nullptr},
      {"line stays inside the input", 20, [](TextScreen& t) { command(t, "ls -l", "out"); },
       [&](Screen& s) {
         // The "$ " in columns 0 and 1 is on the same row and "$" is not a trimmed character, so
         // only the semantic marks can make the selection start at column 2.
         return s.select_line({at(s, 3, 0), kTrim, true});
       },
       Range{2, 0, 6, 0}, "ls -l"},
      {"output between two prompts", 20,
       [](TextScreen& t) {
         // Fills rows 0 to 2 and leaves the second prompt on row 3. The output therefore lies
         // between two prompts, and its leading space before "two" must survive.
         command(t, "ls", "one\n two\n");
         command(t, "pwd", "");
       },
       [&](Screen& s) { return s.select_output(at(s, 2, 2)); }, Range{0, 1, 3, 2}, "one\n two"},
      {"output above the first prompt", 20,
       [](TextScreen& t) {
         // No mark comes before this text, so its only limit is the prompt that follows on row 2.
         ASSERT_TRUE(t.print_string("motd\nhello\n"));
         command(t, "ls", "x");
       },
       [&](Screen& s) { return s.select_output(at(s, 1, 0)); }, Range{0, 0, 4, 1}, "motd\nhello"},
      {"output without any prompt", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("plain")); },
       [&](Screen& s) { return s.select_output(at(s, 1, 0)); }, std::nullopt, nullptr},
      {"output: a click on the prompt", 20, [](TextScreen& t) { command(t, "ls", "x"); },
       [&](Screen& s) { return s.select_output(at(s, 0, 0)); }, std::nullopt, nullptr},
      {"all: first to last written cell", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("\n  ab\n\n c  ")); },
       [&](Screen& s) { return s.select_all(); }, Range{2, 1, 1, 3}, "ab\n\n c"},
      {"all of a blank screen", 20, [](TextScreen& t) { ASSERT_TRUE(t.print_string("   ")); },
       [&](Screen& s) { return s.select_all(); }, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen t(c.cols, 5);
    c.setup(t);
    Screen& s = t.screen();
    const auto sel = c.select(s);
    // ASSERT ends the whole test, so a mismatch here also skips the remaining cases; the EXPECTs
    // below let them run.
    ASSERT_EQ(sel.has_value(), c.want.has_value());
    // Both sides are empty here, and want and want_text must not be read.
    if (!sel) continue;
    EXPECT_FALSE(sel->rectangle);
    const auto start = Selection::position(s, sel->start());
    const auto end = Selection::position(s, sel->end());
    EXPECT_EQ(start.col, c.want->sx);
    EXPECT_EQ(start.row, c.want->sy);
    EXPECT_EQ(end.col, c.want->ex);
    EXPECT_EQ(end.row, c.want->ey);
    EXPECT_EQ(text(s, *sel), c.want_text);
  }
}

// A Move holds the steps left and the steps right that bring the cursor to the clicked cell. The
// cursor stays on column 5 throughout, since asking for a move doesn't perform it.
TEST(SelectTest, PromptClickMove) {
  using Move = Screen::PromptClickMove;
  TextScreen t(20, 4);
  // The option on the prompt mark is what turns on arrow moves for this prompt.
  mark(t, Kind::fresh_line_new_prompt, "cl=line");
  ASSERT_TRUE(t.print_string("$ "));
  mark(t, Kind::end_prompt_start_input);
  ASSERT_TRUE(t.print_string("echo hi"));  // input in columns 2..8
  Screen& s = t.screen();
  t.set_cursor_pos(1, 6);  // on the "o" of echo, column 5
  EXPECT_EQ(s.prompt_click_move(at(s, 3, 0)), (Move{2, 0}));
  // Only the input cells in columns 2 to 4 count, so a click on column 0 gives 3 steps and not 5.
  EXPECT_EQ(s.prompt_click_move(at(s, 0, 0)), (Move{3, 0})) << "the prompt: every input cell on the way";
  EXPECT_EQ(s.prompt_click_move(at(s, 5, 0)), (Move{0, 0}));
  EXPECT_EQ(s.prompt_click_move(at(s, 7, 0)), (Move{0, 2}));
  // Columns 5 to 8 are four input cells, so four steps right take the cursor to column 9, just
  // after the last letter.
  EXPECT_EQ(s.prompt_click_move(at(s, 15, 0)), (Move{0, 4})) << "past the end: one more than the input cells";

  // Repeats the click on column 3, which gave two steps left above, with only the mode changed.
  s.prompt_click_mode = Screen::PromptClickMode::click_events;
  EXPECT_EQ(s.prompt_click_move(at(s, 3, 0)), (Move{0, 0})) << "only when the shell asked for arrow moves";
}

// Cell granularity: a cell joins once the pointer is past 60 % of it.
TEST(SelectTest, DragByCells) {
  TextScreen t(10, 3);
  ASSERT_TRUE(t.print_string("abcdefghij"));
  Screen& s = t.screen();
  // The gesture holds a pointer to this tracked pin, so the pin has to stay tracked until the last
  // drag.
  auto* anchor = *s.page_list.track_pin(at(s, 2, 0));
  SelectionGesture g;
  g.anchor = anchor;
  // A drag counts only while this stamp equals the screen's replacement count; the end of the test
  // breaks that match.
  g.screen_stamp = t.screens().replacement_counts[0];
  g.click_count = 1;
  g.press_x = 23;  // 30 % into column 2 with 10-pixel cells
  // Cells are 10 pixels wide, which puts the 60 % cut 6 pixels into each cell. The column and x
  // are passed separately and have to agree: column 5 goes with x from 50 up to 60.
  const auto input = [&](uint16_t col, double x, bool rect = false) {
    SelectionGesture::DragInput d;
    d.pin = at(s, col, 0);
    d.x = x;
    d.y = 5;
    d.columns = 10;
    d.cell_width = 10;
    d.surface_height = 30;
    d.rectangle = rect;
    return d;
  };
  // Press and pointer are in the same cell at 3 and 7 pixels, on either side of the cut at 6, so
  // that one cell is selected.
  auto one = g.drag(t.screens(), input(2, 27));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->start().x, 2);
  EXPECT_EQ(one->end().x, 2);
  EXPECT_TRUE(g.dragged);

  // Cleared so the next drag, which stops 5 pixels into the cell and selects nothing, can show
  // that it leaves the flag alone.
  g.dragged = false;
  EXPECT_FALSE(g.drag(t.screens(), input(2, 25)));
  EXPECT_FALSE(g.dragged);

  // The pointer is only 3 pixels into column 5, so the selection ends on column 4.
  auto right = g.drag(t.screens(), input(5, 53));
  ASSERT_TRUE(right);
  EXPECT_EQ(right->start().x, 2);
  EXPECT_EQ(right->end().x, 4) << "the pointer's cell is not yet half covered";

  // The press is now 8 pixels into column 2, so column 2 is left out. The pointer is 8 pixels into
  // column 5, which brings that column in.
  g.press_x = 28;  // past the cut: dragging right starts at the next cell
  auto past = g.drag(t.screens(), input(5, 58));
  ASSERT_TRUE(past);
  EXPECT_EQ(past->start().x, 3);
  EXPECT_EQ(past->end().x, 5);

  // Leftwards the cut works the other way round: the press at 8 pixels includes column 2, and the
  // pointer at 2 pixels includes column 0. The start stays at the anchor, so it lies to the right
  // of the end.
  auto back = g.drag(t.screens(), input(0, 2, true));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->rectangle);
  EXPECT_EQ(back->start().x, 2);
  EXPECT_EQ(back->end().x, 0);

  // Only the edge matters here, so the returned selections are dropped. With a surface 30 pixels
  // high, y is put half a pixel from the top and then from the bottom.
  auto edge = input(4, 45);
  edge.y = 0.5;
  (void)g.drag(t.screens(), edge);
  EXPECT_EQ(g.edge, SelectionGesture::Edge::top);
  edge.y = 29.5;
  (void)g.drag(t.screens(), edge);
  EXPECT_EQ(g.edge, SelectionGesture::Edge::bottom);

  // Makes the gesture's stamp stale. The input is the one that selected columns 3 to 5 above, so
  // only the stamp can be the cause of the refusal.
  ++t.screens().replacement_counts[0];
  EXPECT_FALSE(g.drag(t.screens(), input(5, 58))) << "the pressed screen was replaced";
  s.page_list.untrack_pin(anchor);
}

TEST(SelectTest, DragByWordsAndLines) {
  TextScreen t(10, 3);
  ASSERT_TRUE(t.print_string("one two\nthree four"));
  Screen& s = t.screen();
  // The anchor is on the "w" of "two", in the middle of a word, to show that the whole word is
  // taken.
  auto* anchor = *s.page_list.track_pin(at(s, 5, 0));
  SelectionGesture g;
  g.anchor = anchor;
  g.click_count = 2;
  g.granularity = SelectionGesture::Granularity::word;
  SelectionGesture::DragInput d;
  // The pointer is inside "three" on the next row. The result joins the anchor's word and the
  // pointer's word, with all the text between them.
  d.pin = at(s, 1, 1);
  d.boundary = kDefaultWordBoundary;
  d.y = 5;
  d.surface_height = 30;
  auto words = g.drag(t.screens(), d);
  ASSERT_TRUE(words);
  EXPECT_EQ(text(s, *words), "two\nthree");

  // The pointer is now before the anchor, on "one". The anchor's word must still be whole, so the
  // selection reaches the end of "two" and not just its "w".
  d.pin = at(s, 1, 0);
  words = g.drag(t.screens(), d);
  ASSERT_TRUE(words);
  EXPECT_EQ(text(s, *words), "one two") << "backwards from the anchor word";

  g.click_count = 3;
  g.granularity = SelectionGesture::Granularity::line;
  // The pointer is inside "four", but at line granularity both lines are taken from end to end.
  d.pin = at(s, 8, 1);
  const auto lines = g.drag(t.screens(), d);
  ASSERT_TRUE(lines);
  EXPECT_EQ(text(s, *lines), "one two\nthree four");
  s.page_list.untrack_pin(anchor);
}

// Each case moves the end of a selection that starts at column 1 of row 0. The screen has "x" on
// row 0, "abcdef" on row 1 and a lone "z" at column 2 of row 2, with three empty rows below. Those
// empty rows show that down, end and page_down go by the last written row and not by the screen's
// height.
TEST(SelectTest, AdjustTable) {
  using A = Selection::Adjustment;
  struct Case {
    A adjustment;
    uint16_t from_x;
    uint32_t from_y;
    uint16_t want_x;
    uint32_t want_y;
  } cases[] = {
      {A::left, 2, 2, 5, 1},   // back over blanks to the last text above
      {A::left, 0, 0, 0, 0},   // nothing with text before: stays
      {A::right, 5, 1, 2, 2},  // forward over blanks
      {A::up, 3, 0, 0, 0},     // first row: beginning of line
      {A::up, 3, 2, 3, 1},
      {A::down, 3, 0, 3, 1},
      {A::down, 3, 2, 9, 2},  // nothing written below: end of line
      {A::home, 4, 2, 0, 0},
      {A::end, 4, 0, 9, 2},
      {A::page_up, 4, 2, 0, 0},    // fewer rows above than a page: home
      {A::page_down, 4, 0, 9, 2},  // fewer rows below: the end rule, not the last row
      {A::beginning_of_line, 4, 1, 0, 1},
      {A::end_of_line, 4, 1, 9, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.adjustment) << " from " << c.from_x << "," << c.from_y);
    TextScreen t(10, 6);
    ASSERT_TRUE(t.print_string("x\nabcdef"));
    // Leaves columns 0 and 1 of row 2 blank, so left from the "z" has to skip them to reach the
    // "f" at column 5 of row 1.
    t.set_cursor_pos(3, 3);
    ASSERT_TRUE(t.print('z'));
    Screen& s = t.screen();
    auto sel = Selection::untracked(at(s, 1, 0), at(s, c.from_x, c.from_y));
    sel.adjust(s, c.adjustment);
    const auto start = Selection::position(s, sel.start());
    const auto end = Selection::position(s, sel.end());
    // The start must not move, even where the end goes before it, as home does by going to column
    // 0.
    EXPECT_EQ(start.col, 1);
    EXPECT_EQ(start.row, 0u);
    EXPECT_EQ(end.col, c.want_x);
    EXPECT_EQ(end.row, c.want_y);
  }
}

// The kept selection holds tracked pins, so adjust has to move the pin itself: the end goes from
// "a" to "b".
TEST(SelectTest, AdjustMovesTheTrackedEnd) {
  TextScreen t(10, 3);
  ASSERT_TRUE(t.print_string("abc"));
  Screen& s = t.screen();
  ASSERT_TRUE(s.select(Selection::untracked(at(s, 0, 0), at(s, 0, 0))));
  s.selection->adjust(s, Selection::Adjustment::right);
  EXPECT_EQ(text(s, *s.selection), "ab");
}

// The kept selection names the same text while output scrolls it into the
// scrollback, and goes when that text is pruned.
TEST(SelectTest, KeptSelectionFollowsScrollingAndIsDroppedWithItsText) {
  TextScreen t(10, 3, 1);  // scrollback: the least the page list keeps
  Screen& s = t.screen();
  ASSERT_TRUE(t.print_string("keep me\n"));
  ASSERT_TRUE(s.select(s.select_line({at(s, 2, 0), kTrim, true})));
  EXPECT_TRUE(s.dirty & Screen::kDirtySelection);
  // Cleared so the check below can show that scrolling alone doesn't mark the selection as
  // changed.
  s.dirty = 0;
  // The first line fills row 1 and leaves the cursor on the last row; the second newline then
  // scrolls "keep me" into the scrollback.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(t.print_string("line\n"));
  ASSERT_NE(s.current_selection(), nullptr);
  EXPECT_EQ(text(s, *s.current_selection()), "keep me");
  EXPECT_EQ(s.dirty, 0);

  // Fill more than one page so the first page, and the selected row, is pruned.
  const uint64_t first_serial = s.page_list.first->serial;
  // The first page gets another serial once the old one is pruned, so the loop needs no knowledge
  // of how many rows a page holds. The bound turns a page list that never prunes into a failure
  // instead of an endless loop.
  for (int i = 0; s.page_list.first->serial == first_serial; ++i) {
    ASSERT_LT(i, 100000);
    ASSERT_TRUE(t.print_string("more\n"));
  }
  EXPECT_EQ(s.current_selection(), nullptr);
  EXPECT_TRUE(s.dirty & Screen::kDirtySelection);
}

TEST(SelectTest, KeptSelectionKeepsItsTextThroughAReflow) {
  TextScreen t(20, 4);
  Screen& s = t.screen();
  ASSERT_TRUE(t.print_string("say hello world now"));
  // Columns 4 to 14 are "hello world". At 6 columns that text starts at column 4 of row 0 and ends
  // at column 2 of row 2, so both ends must move with their characters. The soft wraps add no
  // newlines to the string.
  ASSERT_TRUE(s.select(Selection::untracked(at(s, 4, 0), at(s, 14, 0))));
  ASSERT_TRUE(t.resize(6, 4));
  EXPECT_EQ(text(s, *s.current_selection()), "hello world");
  ASSERT_TRUE(t.resize(30, 4));
  EXPECT_EQ(text(s, *s.current_selection()), "hello world");
}

TEST(SelectTest, ScreenSwitchAndFullResetDropTheSelection) {
  TextScreen t(10, 3);
  ASSERT_TRUE(t.print_string("primary"));
  // The baseline for the last check: keeping a selection tracks two more pins, and a reset has to
  // give back exactly those.
  const size_t tracked = t.screen().page_list.tracked_pins.size();
  ASSERT_TRUE(t.switch_screen(ScreenKey::alternate));
  ASSERT_TRUE(t.print_string("alt"));
  // This reference is used after the terminal has switched away, so the screen must stay in place
  // while it is inactive.
  Screen& alt = t.screen();
  ASSERT_TRUE(alt.select(alt.select_all()));
  ASSERT_TRUE(t.switch_screen(ScreenKey::primary));
  EXPECT_TRUE(alt.selection) << "leaving a screen keeps its selection";
  // Cleared so the flag checked below can only come from entering the screen again.
  alt.dirty = 0;
  ASSERT_TRUE(t.switch_screen(ScreenKey::alternate));
  EXPECT_FALSE(alt.selection) << "entering drops it";
  EXPECT_TRUE(alt.dirty & Screen::kDirtySelection);
  ASSERT_TRUE(t.switch_screen(ScreenKey::primary));

  Screen& primary = t.screen();
  ASSERT_TRUE(primary.select(primary.select_all()));
  EXPECT_EQ(primary.page_list.tracked_pins.size(), tracked + 2);
  t.full_reset();
  EXPECT_FALSE(primary.selection);
  EXPECT_EQ(primary.page_list.tracked_pins.size(), tracked) << "both pins untracked";
}

TEST(SelectTest, SnapshotCarriesTheSelectionPerRow) {
  TextScreen t(10, 4);
  ASSERT_TRUE(t.print_string("aaaa\nbbbb\ncccc"));
  Screen& s = t.screen();
  // The ends are inclusive and go by cells, not by text: with 10 columns the first row gives {2,
  // 9} although "aaaa" stops at column 3, and the last row gives {0, 1}.
  ASSERT_TRUE(s.select(Selection::untracked(at(s, 2, 0), at(s, 1, 2))));
  render::RenderState r;
  ASSERT_TRUE(r.update(t.terminal()));
  ASSERT_TRUE(r.selection_cache);
  EXPECT_FALSE(r.selection_cache->selection.is_tracked()) << "a copy, not the screen's tracked pins";
  EXPECT_EQ(r.row_data[0].selection, (std::array<uint16_t, 2>{2, 9}));
  EXPECT_EQ(r.row_data[1].selection, (std::array<uint16_t, 2>{0, 9}));
  EXPECT_EQ(r.row_data[2].selection, (std::array<uint16_t, 2>{0, 1}));
  EXPECT_FALSE(r.row_data[3].selection);

  s.clear_selection();
  // Reset by hand, so the full redraw seen afterwards must come from the update noticing that the
  // selection is gone.
  r.dirty = render::RenderState::Dirty::false_;
  ASSERT_TRUE(r.update(t.terminal()));
  EXPECT_EQ(r.dirty, render::RenderState::Dirty::full);
  EXPECT_FALSE(r.selection_cache);
  for (const auto& row : r.row_data) EXPECT_FALSE(row.selection);
}

}  // namespace
}  // namespace halvane::terminal
