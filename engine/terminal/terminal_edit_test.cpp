#include <gtest/gtest.h>

#include <functional>

#include "platform/test_support.h"
#include "platform/tmux_pane.h"
#include "terminal/terminal.h"
#include "terminal/terminal_test_support.h"

namespace halvane::terminal {
namespace {

using testing::frameText;
using testing::load;
using testing::screenText;
using testing::TestTerminal;
namespace m = modes::mode;
using ED = Terminal::EraseDisplay;
using EL = Terminal::EraseLine;

// Each case: a 6x4 screen of text, margins (0 = none), the cursor (1-based),
// one operation, and the screen expected after it.
struct EditCase {
  const char* name;
  const char* start;
  uint16_t top, bottom, left, right;
  uint16_t row, col;
  std::function<void(Terminal&)> op;
  const char* expected;
  // The same operation as bytes for tmux; none where tmux lacks it (left and
  // right margins) or where there is no sequence.
  const char* esc = nullptr;
};

const char* const kGrid = "ABCDEF\nGHIJKL\nMNOPQR\nSTUVWX";

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, Applies) {
  const EditCase& c = GetParam();
  TestTerminal t(6, 4);
  load(t.t, c.start);
  if (c.left != 0) {
    t->modes.set(m::enable_left_and_right_margin, true);
    t->setLeftAndRightMargin(c.left, c.right);
  }
  if (c.top != 0) t->setTopAndBottomMargin(c.top, c.bottom);
  t->setCursorPos(c.row, c.col);
  c.op(t.t);
  EXPECT_EQ(screenText(t.t), c.expected);
  for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) EXPECT_TRUE(n->page.verifyIntegrity());
}

const EditCase kCases[] = {
    {"index_middle", kGrid, 0, 0, 0, 0, 2, 1, [](Terminal& t) { ASSERT_TRUE(t.index()); }, kGrid,
     "\033D"},
    {"index_bottom_scrolls", kGrid, 0, 0, 0, 0, 4, 1, [](Terminal& t) { ASSERT_TRUE(t.index()); },
     "GHIJKL\nMNOPQR\nSTUVWX",
     "\033D"},
    {"index_region_bottom", kGrid, 2, 3, 0, 0, 3, 1, [](Terminal& t) { ASSERT_TRUE(t.index()); },
     "ABCDEF\nMNOPQR\n\nSTUVWX",
     "\033D"},
    {"index_region_lr", kGrid, 2, 3, 2, 4, 3, 2, [](Terminal& t) { ASSERT_TRUE(t.index()); },
     "ABCDEF\nGNOPKL\nM   QR\nSTUVWX"},
    {"scroll_up", kGrid, 0, 0, 0, 0, 1, 1, [](Terminal& t) { ASSERT_TRUE(t.scrollUp(2)); }, "MNOPQR\nSTUVWX",
     "\033[2S"},
    {"scroll_up_region", kGrid, 2, 3, 0, 0, 1, 1, [](Terminal& t) { ASSERT_TRUE(t.scrollUp(1)); },
     "ABCDEF\nMNOPQR\n\nSTUVWX",
     "\033[1S"},
    {"delete_lines", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.deleteLines(1); }, "ABCDEF\nMNOPQR\nSTUVWX",
     "\033[1M"},
    {"delete_lines_region", kGrid, 1, 3, 0, 0, 2, 1, [](Terminal& t) { t.deleteLines(3); },
     "ABCDEF\n\n\nSTUVWX",
     "\033[3M"},
    {"delete_lines_lr", kGrid, 0, 0, 2, 3, 2, 2, [](Terminal& t) { t.deleteLines(1); },
     "ABCDEF\nGNOJKL\nMTUPQR\nS  VWX"},
    {"delete_lines_outside_margin", kGrid, 0, 0, 2, 3, 2, 5, [](Terminal& t) { t.deleteLines(1); }, kGrid},
    {"insert_lines", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.insertLines(1); },
     "ABCDEF\n\nGHIJKL\nMNOPQR",
     "\033[1L"},
    {"insert_lines_region", kGrid, 1, 3, 0, 0, 1, 1, [](Terminal& t) { t.insertLines(2); },
     "\n\nABCDEF\nSTUVWX",
     "\033[2L"},
    {"insert_lines_lr", kGrid, 0, 0, 2, 3, 2, 2, [](Terminal& t) { t.insertLines(1); },
     "ABCDEF\nG  JKL\nMHIPQR\nSNOVWX"},
    {"insert_blanks", kGrid, 0, 0, 0, 0, 1, 2, [](Terminal& t) { t.insertBlanks(2); }, "A  BCD\nGHIJKL\nMNOPQR\nSTUVWX",
     "\033[2@"},
    {"insert_blanks_past_margin", kGrid, 0, 0, 0, 0, 1, 3, [](Terminal& t) { t.insertBlanks(20); },
     "AB\nGHIJKL\nMNOPQR\nSTUVWX"},  // tmux 3.3a leaves the row as it was for counts reaching the margin
    {"insert_blanks_lr", kGrid, 0, 0, 2, 4, 1, 2, [](Terminal& t) { t.insertBlanks(1); },
     "A BCEF\nGHIJKL\nMNOPQR\nSTUVWX"},
    {"delete_chars", kGrid, 0, 0, 0, 0, 1, 2, [](Terminal& t) { t.deleteChars(2); }, "ADEF\nGHIJKL\nMNOPQR\nSTUVWX",
     "\033[2P"},
    {"delete_chars_lr", kGrid, 0, 0, 2, 4, 1, 2, [](Terminal& t) { t.deleteChars(1); },
     "ACD EF\nGHIJKL\nMNOPQR\nSTUVWX"},
    {"erase_chars", kGrid, 0, 0, 0, 0, 1, 2, [](Terminal& t) { t.eraseChars(2); }, "A  DEF\nGHIJKL\nMNOPQR\nSTUVWX",
     "\033[2X"},
    {"erase_chars_zero_is_one", kGrid, 0, 0, 0, 0, 1, 2, [](Terminal& t) { t.eraseChars(0); },
     "A CDEF\nGHIJKL\nMNOPQR\nSTUVWX",
     "\033[0X"},
    {"erase_chars_ignores_margins", kGrid, 0, 0, 2, 3, 1, 2, [](Terminal& t) { t.eraseChars(4); },
     "A    F\nGHIJKL\nMNOPQR\nSTUVWX"},
    {"erase_line_right", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.eraseLine(EL::right, false); },
     "ABCDEF\nGH\nMNOPQR\nSTUVWX",
     "\033[0K"},
    {"erase_line_left", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.eraseLine(EL::left, false); },
     "ABCDEF\n   JKL\nMNOPQR\nSTUVWX",
     "\033[1K"},
    {"erase_line_complete", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.eraseLine(EL::complete, false); },
     "ABCDEF\n\nMNOPQR\nSTUVWX",
     "\033[2K"},
    {"erase_line_unknown_mode", kGrid, 0, 0, 0, 0, 2, 3,
     [](Terminal& t) { t.eraseLine(EL::right_unless_pending_wrap, false); }, kGrid},
    {"erase_display_below", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.eraseDisplay(ED::below, false); },
     "ABCDEF\nGH",
     "\033[0J"},
    {"erase_display_above", kGrid, 0, 0, 0, 0, 2, 3, [](Terminal& t) { t.eraseDisplay(ED::above, false); },
     "\n   JKL\nMNOPQR\nSTUVWX",
     "\033[1J"},
    {"erase_display_complete", kGrid, 2, 3, 0, 0, 2, 3, [](Terminal& t) { t.eraseDisplay(ED::complete, false); },
     "",
     "\033[2J"},
    {"cursor_up_stops_at_top_margin", kGrid, 2, 4, 0, 0, 4, 1,
     [](Terminal& t) {
       t.cursorUp(9);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\n*HIJKL\nMNOPQR\nSTUVWX",
     "\033[9A*"},
    {"cursor_left", kGrid, 0, 0, 0, 0, 2, 4,
     [](Terminal& t) {
       t.cursorLeft(2);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\nG*IJKL\nMNOPQR\nSTUVWX",
     "\033[2D*"},
    {"origin_mode_positions_inside_margins", kGrid, 2, 3, 2, 4, 1, 1,
     [](Terminal& t) {
       t.modes.set(m::origin, true);
       t.setCursorPos(2, 2);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\nGHIJKL\nMN*PQR\nSTUVWX"},
    {"decaln", kGrid, 2, 3, 0, 0, 2, 2,
     [](Terminal& t) {
       ASSERT_TRUE(t.decaln());
       ASSERT_TRUE(t.print('*'));
     },
     "*EEEEE\nEEEEEE\nEEEEEE\nEEEEEE",
     "\033#8*"},
    {"erase_display_below_from_second_last_row", kGrid, 0, 0, 0, 0, 3, 3,
     [](Terminal& t) { t.eraseDisplay(ED::below, false); }, "ABCDEF\nGHIJKL\nMN",
     "\033[0J"},
    {"insert_lines_cursor_to_column_one", kGrid, 0, 0, 0, 0, 2, 3,
     [](Terminal& t) {
       t.insertLines(1);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\n*\nGHIJKL\nMNOPQR"},  // tmux 3.3a keeps the cursor's column
    {"delete_lines_cursor_to_column_one", kGrid, 0, 0, 0, 0, 2, 3,
     [](Terminal& t) {
       t.deleteLines(1);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\n*NOPQR\nSTUVWX"},  // tmux 3.3a keeps the cursor's column
    {"insert_lines_lr_cursor_to_left_margin", kGrid, 0, 0, 2, 4, 2, 3,
     [](Terminal& t) {
       t.insertLines(1);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\nG*  KL\nMHIJQR\nSNOPWX"},
    {"delete_lines_lr_cursor_to_left_margin", kGrid, 0, 0, 2, 4, 2, 3,
     [](Terminal& t) {
       t.deleteLines(1);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\nG*OPKL\nMTUVQR\nS   WX"},
    {"decaln_resets_origin_mode", kGrid, 0, 0, 0, 0, 2, 2,
     [](Terminal& t) {
       t.modes.set(m::origin, true);
       ASSERT_TRUE(t.decaln());
       t.setTopAndBottomMargin(2, 3);
       t.setCursorPos(1, 1);
       ASSERT_TRUE(t.print('*'));
     },
     "*EEEEE\nEEEEEE\nEEEEEE\nEEEEEE"},  // tmux 3.3a keeps origin mode
    {"wrap_inside_lr_margins_continues_at_left_margin", kGrid, 0, 0, 2, 4, 1, 2,
     [](Terminal& t) { ASSERT_TRUE(t.printString("xyzw")); },
     "AxyzEF\nGwIJKL\nMNOPQR\nSTUVWX"},
    {"insert_mode_wide_character_shifts_two_cells", kGrid, 0, 0, 0, 0, 1, 2,
     [](Terminal& t) {
       t.modes.set(m::insert, true);
       ASSERT_TRUE(t.print(0x4E00));
     },
     "A\xe4\xb8\x80" "BCD\nGHIJKL\nMNOPQR\nSTUVWX",
     "\033[4h\xe4\xb8\x80"},
    {"erase_chars_ending_on_wide_left_half", "A\xe4\xb8\x80" "DEF\nGHIJKL\nMNOPQR\nSTUVWX", 0, 0, 0, 0, 1, 1,
     // tmux's capture leaves out the cell it keeps for a wide character's tail.
     [](Terminal& t) { t.eraseChars(2); }, "   DEF\nGHIJKL\nMNOPQR\nSTUVWX"},
    {"cursor_up_on_the_top_margin_stays", kGrid, 2, 3, 0, 0, 2, 1,
     [](Terminal& t) {
       t.cursorUp(1);
       ASSERT_TRUE(t.print('*'));
     },
     "ABCDEF\n*HIJKL\nMNOPQR\nSTUVWX",
     "\033[A*"},
    {"ascii_run_wraps_at_the_right_margin", kGrid, 0, 0, 2, 4, 1, 2,
     // As the stream prints a short run: in place when it fits, else cell by cell.
     [](Terminal& t) {
       const auto* run = reinterpret_cast<const uint8_t*>("xyzw");
       if (!t.printAsciiInPlace(run, 4)) ASSERT_TRUE(t.printPrintableAscii(run, 4));
     },
     "AxyzEF\nGwIJKL\nMNOPQR\nSTUVWX"},
};

INSTANTIATE_TEST_SUITE_P(Ops, EditTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

std::string trimmedLines(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    pos = end + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The table's expectations, checked against a real tmux pane of the same size
// fed the same operations as bytes.
TEST(EditTmuxTest, TableAgreesWithTmux) {
  const halvane::testing::ScratchDir dir;
  int checked = 0;
  for (const EditCase& c : kCases) {
    if (c.esc == nullptr) continue;
    SCOPED_TRACE(c.name);
    std::string bytes = "\033[H\033[2J";
    std::string start = c.start;
    for (size_t i = 0; (i = start.find('\n', i)) != std::string::npos; i += 2) start.replace(i, 1, "\r\n");
    bytes += start;
    if (c.top != 0) bytes += "\033[" + std::to_string(c.top) + ";" + std::to_string(c.bottom) + "r";
    bytes += "\033[" + std::to_string(c.row) + ";" + std::to_string(c.col) + "H";
    bytes += c.esc;
    dir.write(c.name, bytes);
    // A server of its own per case: each starts from a fresh screen.
    const halvane::testing::TmuxServer tmux;
    const auto screen = tmux.screen_of_file(6, 4, (dir / c.name).string());
    ASSERT_TRUE(screen.has_value()) << "tmux never showed the whole case";
    EXPECT_EQ(trimmedLines(*screen), c.expected);
    ++checked;
  }
  EXPECT_GT(checked, 15);
}

TEST(EditTest, MarginsNeedTopBelowBottom) {
  TestTerminal t(6, 4);
  t->setCursorPos(3, 3);
  t->setTopAndBottomMargin(3, 3);
  EXPECT_EQ(t->scrolling_region.top, 0);
  EXPECT_EQ(t.screen().cursor.y, 2);
  t->setTopAndBottomMargin(2, 3);
  t->setTopAndBottomMargin(0, 0);
  EXPECT_EQ(t->scrolling_region.top, 0);
  EXPECT_EQ(t->scrolling_region.bottom, 3);
  EXPECT_EQ(t.screen().cursor.y, 0);
  t->setLeftAndRightMargin(2, 3);
  EXPECT_EQ(t->scrolling_region.left, 0) << "without mode 69";
}

TEST(EditTest, IndexInRegionWithBackgroundColourFillsTheNewRow) {
  TestTerminal t(4, 4);
  load(t.t, "aaaa\nbbbb\ncccc\ndddd");
  t->setTopAndBottomMargin(2, 3);
  ASSERT_TRUE(t->setAttribute(sgr::Attribute::withIndex(sgr::Attribute::Tag::bg_8, 4)));
  t->setCursorPos(3, 1);
  ASSERT_TRUE(t->index());
  const Page& page = t.screen().cursorPage();
  const Cell* cs = page.getCells(*t.screen().cursor.cached_row);
  EXPECT_EQ(cs[2].contentTag(), Cell::ContentTag::bg_color_palette);
  EXPECT_EQ(screenText(t.t), "aaaa\ncccc\n\ndddd");
}

TEST(EditTest, IndexBelowTheRegionOnTheLastRowDoesNothing) {
  TestTerminal t(4, 4);
  load(t.t, "aaaa\nbbbb\ncccc\ndddd");
  t->setTopAndBottomMargin(1, 2);
  t->setCursorPos(4, 2);
  t.screen().cursor.pending_wrap = true;
  ASSERT_TRUE(t->index());
  EXPECT_FALSE(t.screen().cursor.pending_wrap);
  EXPECT_EQ(t.screen().cursor.y, 3);
  EXPECT_EQ(screenText(t.t), "aaaa\nbbbb\ncccc\ndddd");
}

TEST(EditTest, IndexAtRegionBottomWithTopZeroFeedsTheScrollback) {
  TestTerminal t(4, 4);
  load(t.t, "aaaa\nbbbb\ncccc\ndddd");
  t->setTopAndBottomMargin(1, 2);
  t->setCursorPos(2, 1);
  ASSERT_TRUE(t->index());
  EXPECT_EQ(frameText(t.screen(), Point::Tag::screen), "aaaa\nbbbb\n\ncccc\ndddd");
}

TEST(EditTest, ReverseWraparound) {
  TestTerminal t(4, 3);
  load(t.t, "abcdefgh");  // row 0 soft-wraps into row 1
  t->modes.set(m::reverse_wrap, true);
  t->setCursorPos(2, 1);
  t->cursorLeft(1);
  EXPECT_EQ(t.screen().cursor.y, 0);
  EXPECT_EQ(t.screen().cursor.x, 3);
  t->setCursorPos(3, 1);
  t->cursorLeft(1);
  EXPECT_EQ(t.screen().cursor.y, 2) << "row 1 is not soft-wrapped";
  t->modes.set(m::reverse_wrap_extended, true);
  t->setCursorPos(1, 1);
  t->cursorLeft(1);
  EXPECT_EQ(t.screen().cursor.y, 2) << "1045 wraps from the top margin to the bottom";
  EXPECT_EQ(t.screen().cursor.x, 3);
}

TEST(EditTest, WideCharactersAtEditBoundaries) {
  TestTerminal t(6, 2);
  load(t.t, "a\xe4\xb8\x80" "bc");  // a, U+4E00 (wide), b, c
  t->setCursorPos(1, 3);             // on the spacer tail
  t->insertBlanks(1);
  EXPECT_EQ(screenText(t.t), "a   bc");
  load(t.t, "a\xe4\xb8\x80" "bc");
  t->setCursorPos(1, 3);
  t->eraseLine(EL::right, false);
  EXPECT_EQ(screenText(t.t), "a");
  load(t.t, "a\xe4\xb8\x80" "bc");
  t->setCursorPos(1, 2);
  t->eraseLine(EL::left, false);
  EXPECT_EQ(screenText(t.t), "   bc");
  load(t.t, "a\xe4\xb8\x80" "bc");
  t->setCursorPos(1, 1);
  t->eraseChars(2);
  EXPECT_EQ(screenText(t.t), "   bc") << "the count ends on the wide character, so its tail goes too";
}

TEST(EditTest, EraseCompleteWithAPromptOnTheLastRowKeepsTheContentsInScrollback) {
  TestTerminal t(6, 2);
  load(t.t, "out\nprompt");
  t.screen().cursor.cached_row->setSemanticPrompt(Row::SemanticPrompt::prompt);
  t->eraseDisplay(ED::complete, false);
  EXPECT_EQ(screenText(t.t), "");
  EXPECT_EQ(frameText(t.screen(), Point::Tag::screen), "out\nprompt");
}

// A clear that pushes the screen into the scrollback moves the cursor to a
// row of another page: the style and hyperlink it holds are interned there,
// not released from a page that never held them.
TEST(EditTest, AClearIntoTheScrollbackTakesTheCursorsStyleAndLinkAlong) {
  for (const ED mode : {ED::complete, ED::scroll_complete}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TestTerminal t(8, 3);
    // The prompt goes on the last row its page has room for, so the rows the clear adds are a new page's.
    const Page& page = t.screen().page_list.last->page;
    while (page.size.rows < page.capacity.rows) ASSERT_TRUE(t->printString("line\n"));
    ASSERT_EQ(t.screen().page_list.first, t.screen().page_list.last);
    ASSERT_TRUE(t->setAttribute(sgr::Attribute::of(sgr::Attribute::Tag::bold)));
    ASSERT_TRUE(t.screen().startHyperlink("https://example.org", std::nullopt));
    ASSERT_TRUE(t->printString("$ "));
    t.screen().cursor.cached_row->setSemanticPrompt(Row::SemanticPrompt::prompt);
    PageList::Node* before = t.screen().cursor.pin->node;
    t->eraseDisplay(mode, false);
    ASSERT_NE(t.screen().cursor.pin->node, before) << "the clear should have moved the cursor to a new page";
    ASSERT_TRUE(t->printString("x"));
    ASSERT_TRUE(t->setAttribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
    t.screen().endHyperlink();
    for (const PageList::Node* n = t.screen().page_list.first; n != nullptr; n = n->next) {
      const auto sound = n->page.verifyIntegrity(Page::RefCheck::exact);
      EXPECT_TRUE(sound) << (sound ? "" : integrityErrorName(sound.error()));
    }
  }
}

// A line feed at the bottom of a scrolling region that starts below the top
// shifts the region's rows up; where its bottom row is the first of a newer
// page, the cursor's style and hyperlink stay interned in that page.
TEST(EditTest, ALineFeedAtARegionsBottomOnANewerPageKeepsTheCursorsStyleAndLink) {
  TestTerminal t(8, 4);
  ASSERT_TRUE(t->setAttribute(sgr::Attribute::of(sgr::Attribute::Tag::bold)));
  ASSERT_TRUE(t.screen().startHyperlink("https://example.org", std::nullopt));
  const Page& page = t.screen().page_list.last->page;
  while (page.size.rows < page.capacity.rows) ASSERT_TRUE(t->printString("line\n"));
  ASSERT_TRUE(t->printString("line\n"));
  ASSERT_NE(t.screen().page_list.first, t.screen().page_list.last) << "the last row should be a new page's";
  t->setTopAndBottomMargin(2, 4);
  t->setCursorPos(4, 1);
  ASSERT_EQ(t.screen().cursor.pin->node, t.screen().page_list.last);
  ASSERT_TRUE(t->printString("ab"));
  ASSERT_TRUE(t->index());
  ASSERT_TRUE(t->printString("x"));
  EXPECT_EQ(testing::screenText(t.t), "line\nline\nab\n  x");
  ASSERT_TRUE(t->setAttribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
  t.screen().endHyperlink();
  for (const PageList::Node* n = t.screen().page_list.first; n != nullptr; n = n->next) {
    const auto sound = n->page.verifyIntegrity(Page::RefCheck::exact);
    EXPECT_TRUE(sound) << (sound ? "" : integrityErrorName(sound.error()));
  }
}

}  // namespace
}  // namespace halvane::terminal
