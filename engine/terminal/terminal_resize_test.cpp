#include <map>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/terminal.h"
#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/test_terminal.h"
#include "platform/testing/process_state.h"

namespace halvane::terminal {
namespace {

using testing::frame_text;
using testing::screen_text;
using testing::TestTerminal;
namespace m = modes::mode;
using Tag = sgr::Attribute::Tag;

struct Glyph {
  std::vector<uint32_t> codepoints;
  uint32_t fg = 0;  // packed foreground colour, 0 for none
  uint16_t flags = 0;
  std::string link;
  bool operator==(const Glyph&) const = default;
};

// Every logical line of the whole screen: rows joined while soft-wrapped,
// spacer cells left out, trailing blanks and trailing empty lines cut.
std::vector<std::vector<Glyph>> logical_lines(const Screen& s) {
  std::vector<std::vector<Glyph>> lines(1);
  auto it = s.page_list.row_iterator(PageList::Direction::down, Point{Point::Tag::screen, {0, 0}}, std::nullopt);
  while (const auto r = it.next()) {
    const Page& page = r->node->page;
    const Row& row = r->row();
    const Cell* cs = page.get_cells(row);
    for (uint16_t x = 0; x < page.size.cols; ++x) {
      const Cell& c = cs[x];
      if (c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head) continue;
      Glyph g;
      if (c.holds_codepoint() && c.codepoint() != 0) g.codepoints.push_back(c.codepoint());
      if (const auto extra = page.lookup_grapheme(c))
        g.codepoints.insert(g.codepoints.end(), extra->begin(), extra->end());
      if (c.style_id() != 0) {
        const Style& st = page.style(c.style_id());
        g.fg = st.fg_color.packed() | (static_cast<uint32_t>(st.fg_color.tag) << 24);
        g.flags = st.flags;
      }
      if (const auto id = page.lookup_hyperlink(c)) g.link = std::string(page.hyperlink_entry(*id).uri_text(page));
      lines.back().push_back(g);
    }
    if (!row.wrap()) lines.emplace_back();
  }
  for (auto& line : lines) {
    while (!line.empty() && line.back() == Glyph{}) line.pop_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(ResizeTest, ReflowSplitsAndJoinsALine) {
  TestTerminal t(80, 5);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(Tag::bold)));
  const std::string text(70, 'x');
  ASSERT_TRUE(t->print_string(text));
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(Tag::unset)));
  ASSERT_TRUE(t->print_string("\nnext"));
  const auto before = logical_lines(t.screen());
  ASSERT_TRUE(t->resize(40, 5));
  EXPECT_EQ(screen_text(t.t), std::string(40, 'x') + "\n" + std::string(30, 'x') + "\nnext");
  const Page& page = t.screen().page_list.first->page;
  EXPECT_TRUE(page.get_row(0).wrap());
  EXPECT_TRUE(page.get_row(1).wrap_continuation());
  ASSERT_TRUE(t->resize(80, 5));
  EXPECT_EQ(screen_text(t.t), text + "\nnext");
  EXPECT_FALSE(t.screen().page_list.first->page.get_row(0).wrap());
  EXPECT_EQ(logical_lines(t.screen()), before);
  EXPECT_EQ(t->cols, 80);
  EXPECT_EQ(t->scrolling_region.right, 79);
}

// Where a wide character would start in the last column, the row ends with
// an empty spacer head and the character starts the next row, plain or
// styled, at every offset.
TEST(ResizeTest, ReflowMovesAWideCharacterOffTheLastColumn) {
  for (const bool styled : {false, true}) {
    for (int lead = 0; lead < 4; ++lead) {
      SCOPED_TRACE(::testing::Message() << "styled " << styled << " lead " << lead);
      TestTerminal t(20, 5);
      // A line above: the first row holds the viewport's pin, the last the cursor.
      ASSERT_TRUE(t->print_string("x\n"));
      if (styled) {
        ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(Tag::bold)));
      }
      ASSERT_TRUE(
          t->print_string(std::string(static_cast<size_t>(lead), 'a') + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"));
      ASSERT_TRUE(t->resize(4, 5));
      const Page& page = t.screen().page_list.first->page;
      // 日本語 after `lead` letters, two cells each, in rows of four.
      uint16_t x = static_cast<uint16_t>(lead);
      uint16_t y = 1;
      for (const uint32_t cp : {0x65E5u, 0x672Cu, 0x8A9Eu}) {
        if (x == 3) {
          EXPECT_EQ(page.get_cells(page.get_row(y))[3].wide(), Cell::Wide::spacer_head) << "row " << y;
          ++y;
          x = 0;
        }
        const Cell* cs = page.get_cells(page.get_row(y));
        EXPECT_EQ(cs[x].codepoint(), cp) << "row " << y << " column " << x;
        EXPECT_EQ(cs[x].wide(), Cell::Wide::wide);
        EXPECT_EQ(cs[x + 1].wide(), Cell::Wide::spacer_tail);
        x = static_cast<uint16_t>(x + 2);
        if (x == 4) {
          ++y;
          x = 0;
        }
      }
      EXPECT_TRUE(page.verify_integrity());
    }
  }
}

TEST(ResizeTest, SameSizeTouchesNothing) {
  TestTerminal t(10, 4);
  t->flags &= ~Terminal::kDirtyMask;
  t->tabstops.set(3);
  ASSERT_TRUE(t->resize(10, 4));
  EXPECT_EQ(t->flags & Terminal::kDirtyClear, 0u);
  ASSERT_TRUE(t->resize(10, 6));
  EXPECT_TRUE(t->tabstops.get(3)) << "only a change of columns resets the stops";
  EXPECT_TRUE(t->flags & Terminal::kDirtyClear);
  ASSERT_TRUE(t->resize(20, 6));
  EXPECT_FALSE(t->tabstops.get(3));
  EXPECT_TRUE(t->tabstops.get(8));
}

TEST(ResizeTest, CursorInTheMiddleOfAWrappedLineStaysOnItsCell) {
  TestTerminal t(10, 5);
  ASSERT_TRUE(t->print_string("0123456789abcdefghij"));  // two rows, soft-wrapped
  t->set_cursor_pos(2, 4);                               // on 'd'
  ASSERT_TRUE(t->resize(5, 5));
  Screen& s = t.screen();
  EXPECT_EQ(s.cursor.cached_cell->codepoint(), static_cast<uint32_t>('d'));
  EXPECT_EQ(s.cursor.x, 3);
  EXPECT_EQ(s.cursor.y, 2);
  ASSERT_TRUE(t->resize(20, 5));
  EXPECT_EQ(s.cursor.cached_cell->codepoint(), static_cast<uint32_t>('d'));
  EXPECT_EQ(s.cursor.x, 13);
  EXPECT_EQ(s.cursor.y, 0);
  EXPECT_EQ(s.cursor.cached_cell, &s.cursor.pin->cell());
}

TEST(ResizeTest, TrackedPinFollowsItsCell) {
  TestTerminal t(10, 5);
  ASSERT_TRUE(t->print_string("one\n0123456789abcdefghij"));
  Screen& s = t.screen();
  auto pin = s.page_list.track_pin(*s.page_list.pin(Point{Point::Tag::active, {7, 2}}));  // 'h'
  ASSERT_TRUE(pin);
  ASSERT_TRUE(t->resize(4, 5));
  EXPECT_EQ((*pin)->cell().codepoint(), static_cast<uint32_t>('h'));
  ASSERT_TRUE(t->resize(30, 5));
  EXPECT_EQ((*pin)->cell().codepoint(), static_cast<uint32_t>('h'));
  s.page_list.untrack_pin(*pin);
}

TEST(ResizeTest, ShrinkingRowsDropsBlankRowsBelowTheCursorFirst) {
  TestTerminal t(10, 6);
  ASSERT_TRUE(t->print_string("a\nb"));
  ASSERT_TRUE(t->resize(10, 3));
  EXPECT_EQ(screen_text(t.t), "a\nb");
  EXPECT_EQ(t.screen().cursor.y, 1);
  ASSERT_TRUE(t->print_string("\nc\nd"));
  ASSERT_TRUE(t->resize(10, 2));
  EXPECT_EQ(screen_text(t.t), "c\nd");
  EXPECT_EQ(frame_text(t.screen(), Point::Tag::screen), "a\nb\nc\nd");
  // Growing with the cursor on the last row brings history back.
  ASSERT_TRUE(t->resize(10, 4));
  EXPECT_EQ(screen_text(t.t), "a\nb\nc\nd");
  EXPECT_EQ(t.screen().cursor.y, 3);
}

TEST(ResizeTest, AlternateScreenDoesNotReflow) {
  TestTerminal t(10, 3);
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, true));
  ASSERT_TRUE(t->print_string("0123456789ab"));
  ASSERT_TRUE(t->resize(5, 3));
  EXPECT_EQ(screen_text(t.t), "01234\nab");
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, false));
  EXPECT_EQ(t.screen().page_list.cols, 5);
}

TEST(ResizeTest, SavedCursorWithPendingWrapMovesRight) {
  TestTerminal t(10, 3);
  ASSERT_TRUE(t->print_string("0123456789"));
  ASSERT_TRUE(t.screen().cursor.pending_wrap);
  t->save_cursor();
  ASSERT_TRUE(t->resize(20, 3));
  ASSERT_TRUE(t.screen().saved_cursor);
  EXPECT_EQ(t.screen().saved_cursor->x, 10);
  EXPECT_FALSE(t.screen().saved_cursor->pending_wrap);
}

TEST(ResizeTest, PromptIsClearedForTheShellToRedraw) {
  TestTerminal t(10, 4);
  ASSERT_TRUE(t->print_string("out\n"));
  ASSERT_TRUE(t->semantic_prompt(osc::SemanticPrompt{osc::SemanticPrompt::Kind::fresh_line_new_prompt, {}}));
  ASSERT_TRUE(t->print_string("$ long prompt"));
  ASSERT_TRUE(t->resize(8, 4));
  EXPECT_EQ(screen_text(t.t), "out");
}

// The rows of the active area as text, trailing empty rows cut.
std::vector<std::string> active_rows(Terminal& t) {
  std::vector<std::string> rows;
  for (uint16_t y = 0; y < t.rows; ++y) {
    const auto p = t.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
    rows.push_back(p ? testing::row_text(p->node->page, p->row()) : "?");
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// What a shell's prompt marks make a resize keep: the rows a shell draws
// again are blank afterwards, still as many rows between the prompt's start
// and the cursor (the shell moves up by the rows it drew at the old width),
// and every other row is kept.
TEST(ResizeTest, PromptRowsClearedOrKeptAsTheShellAnnounced) {
  struct Case {
    const char* name;
    const char* options;  // of OSC 133;A
    bool running;         // a command runs: the cursor is in its output
    std::vector<std::string> wide, narrow;  // rows after widening, then after narrowing
    uint16_t wide_y, narrow_y;              // the cursor's row
  };
  const std::vector<Case> cases = {
      // bash: readline draws the prompt's last line and the input again.
      {"last", "redraw=last", false, {"out1", "out2", "user@host"}, {"out1", "out2", "user@h", "ost"}, 4, 5},
      // zsh, fish: the whole prompt is drawn again.
      {"whole prompt", "", false, {"out1", "out2"}, {"out1", "out2"}, 4, 4},
      {"whole prompt, said", "redraw=1", false, {"out1", "out2"}, {"out1", "out2"}, 4, 4},
      // A shell that draws nothing: everything stays, reflowed.
      {"no redraw", "redraw=0", false, {"out1", "out2", "user@host", "$ input that wraps twice"},
       {"out1", "out2", "user@h", "ost", "$ inpu", "t that", " wraps", " twice"}, 3, 7},
      // A running command's output is never the shell's to draw.
      {"command running", "", true, {"out1", "out2", "user@host", "$ input that wraps twice", "running"},
       {"out1", "out2", "user@h", "ost", "$ inpu", "t that", " wraps", " twice", "runnin", "g"}, 4, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTerminal t(12, 12);
    ASSERT_TRUE(t->print_string("out1\nout2\n"));
    ASSERT_TRUE(t->semantic_prompt({osc::SemanticPrompt::Kind::fresh_line_new_prompt, c.options}));
    ASSERT_TRUE(t->print_string("user@host\n$ "));
    ASSERT_TRUE(t->semantic_prompt({osc::SemanticPrompt::Kind::end_prompt_start_input, {}}));
    ASSERT_TRUE(t->print_string("input that wraps twice"));
    if (c.running) {
      ASSERT_TRUE(t->semantic_prompt({osc::SemanticPrompt::Kind::end_input_start_output, {}}));
      ASSERT_TRUE(t->print_string("\nrunning"));
    }
    ASSERT_EQ(t.screen().cursor.y, c.running ? 5 : 4);
    ASSERT_TRUE(t->resize(40, 12));
    EXPECT_EQ(active_rows(t.t), c.wide);
    EXPECT_EQ(t.screen().cursor.y, c.wide_y);
    // Narrower again: the blank rows stay rows; the output above reflows.
    ASSERT_TRUE(t->resize(6, 12));
    EXPECT_EQ(active_rows(t.t), c.narrow);
    EXPECT_EQ(t.screen().cursor.y, c.narrow_y);
  }
}

// A second resize before the shell has drawn its prompt again clears the
// same rows, not the output above them.
TEST(ResizeTest, ResizesBeforeTheRedrawKeepTheOutput) {
  TestTerminal t(12, 6);
  ASSERT_TRUE(t->print_string("out1\n"));
  ASSERT_TRUE(t->semantic_prompt({osc::SemanticPrompt::Kind::fresh_line_new_prompt, "redraw=last"}));
  ASSERT_TRUE(t->print_string("$ "));
  ASSERT_TRUE(t->semantic_prompt({osc::SemanticPrompt::Kind::end_prompt_start_input, {}}));
  ASSERT_TRUE(t->print_string("ls"));
  for (uint16_t cols : {20, 7, 30, 12}) ASSERT_TRUE(t->resize(cols, 6));
  EXPECT_EQ(active_rows(t.t), std::vector<std::string>{"out1"});
  EXPECT_EQ(t.screen().cursor.y, 1);
  t->carriage_return();
  ASSERT_TRUE(t->print_string("$ ls"));
  EXPECT_EQ(active_rows(t.t), (std::vector<std::string>{"out1", "$ ls"}));
}

TEST(ResizeTest, HyperlinkStaysOpenAcrossAResize) {
  TestTerminal t(10, 3);
  ASSERT_TRUE(t.screen().start_hyperlink("https://a", std::optional<std::string_view>("id1")));
  ASSERT_TRUE(t->print_string("link"));
  ASSERT_TRUE(t->resize(3, 3));
  ASSERT_NE(t.screen().cursor.hyperlink, nullptr);
  EXPECT_EQ(t.screen().cursor.hyperlink->uri, "https://a");
  EXPECT_EQ(std::get<std::string>(t.screen().cursor.hyperlink->id), "id1");
  EXPECT_NE(t.screen().cursor.hyperlink_id, 0);
  for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) EXPECT_TRUE(n->page.verify_integrity());
}

TEST(ResizeTest, DeccolmNeedsMode40) {
  TestTerminal t(80, 3);
  t->modes.set(m::column_132, true);
  ASSERT_TRUE(t->deccolm(true));
  EXPECT_FALSE(t->modes.get(m::column_132));
  EXPECT_EQ(t->cols, 80);
  t->modes.set(m::enable_mode_3, true);
  ASSERT_TRUE(t->print_string("x"));
  ASSERT_TRUE(t->deccolm(true));
  EXPECT_EQ(t->cols, 132);
  EXPECT_EQ(screen_text(t.t), "");
  EXPECT_EQ(t.screen().cursor.x, 0);
}

// Random text with wide characters, graphemes, styles and links, reflowed
// to many widths and back: nothing of it may change.
void print_random(Terminal& t, std::mt19937& rng, bool wide) {
  const std::vector<std::string> pieces = {"a", "b", "z", " ", "e\xcc\x81", "\xe2\x9d\xa4", "q"};
  const std::vector<std::string> wides = {"\xe4\xb8\x80", "\xf0\x9f\x98\x80"};
  for (int line = 0; line < 25; ++line) {
    const int len = static_cast<int>(rng() % 200);
    for (int i = 0; i < len; ++i) {
      const uint32_t roll = rng() % 100;
      if (roll < 5) {
        ASSERT_TRUE(t.set_attribute(sgr::Attribute::with_index(Tag::fg_256, static_cast<uint8_t>(rng()))));
      }
      if (roll >= 5 && roll < 8) {
        ASSERT_TRUE(t.set_attribute(sgr::Attribute::of(Tag::unset)));
      }
      if (roll == 8) {
        ASSERT_TRUE(t.screen().start_hyperlink("https://h/" + std::to_string(rng() % 5), std::nullopt));
      }
      if (roll == 9) t.screen().end_hyperlink();
      if (wide && roll >= 90) {
        ASSERT_TRUE(t.print_string(wides[rng() % wides.size()]));
      } else {
        ASSERT_TRUE(t.print_string(pieces[rng() % pieces.size()]));
      }
    }
    ASSERT_TRUE(t.print_string("\n"));
  }
}

class ReflowRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(ReflowRoundTrip, EveryWidthAndBack) {
  const bool wide = GetParam();
  std::mt19937 rng(wide ? 7 : 11);
  TestTerminal t(80, 10);
  print_random(t.t, rng, wide);
  const auto before = logical_lines(t.screen());
  ASSERT_GT(before.size(), 20u);
  for (uint16_t w = wide ? 2 : 1; w <= 200; w = static_cast<uint16_t>(w + (w < 20 ? 1 : 7))) {
    SCOPED_TRACE(w);
    ASSERT_TRUE(t->resize(w, 10));
    ASSERT_EQ(logical_lines(t.screen()), before) << "at the narrow width";
    for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) ASSERT_TRUE(n->page.verify_integrity());
    if (w < 40) { ASSERT_GT(t.screen().page_list.total_rows, 60u); }
    ASSERT_TRUE(t->resize(80, 10));
    ASSERT_EQ(logical_lines(t.screen()), before);
    for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) ASSERT_TRUE(n->page.verify_integrity());
  }
}

INSTANTIATE_TEST_SUITE_P(Text, ReflowRoundTrip, ::testing::Values(false, true));

}  // namespace
}  // namespace halvane::terminal

namespace halvane::terminal {
namespace {

// A reflow that runs out of page memory part-way leaves the screen, the
// cursor and every tracked pin as they were, and a later resize works.
TEST(ResizeTest, FailedReflowLeavesEverythingAsItWas) {
  testing::FailingPageAllocator pages;
  Terminal t;
  Terminal::Options o;
  o.cols = 80;
  o.rows = 10;
  ASSERT_TRUE(t.init(heap_allocator(), pages, o));
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(t.print_string("row " + std::to_string(i) + " of some text\n"));
  ASSERT_TRUE(t.print_string("last"));
  Screen& s = t.screen();
  ASSERT_GE(testing::page_count(s.page_list), 3u);
  const std::string before = frame_text(s, Point::Tag::screen);
  auto pin = s.page_list.track_pin(*s.page_list.pin(Point{Point::Tag::screen, {2, 1500}}));
  ASSERT_TRUE(pin);
  const uint32_t pinned = (*pin)->cell().codepoint();
  const uint16_t cx = s.cursor.x, cy = s.cursor.y;

  pages.remaining = 2;  // a few new pages are made, then memory runs out
  const Status st = t.resize(20, 10);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), Error::OutOfMemory);
  EXPECT_EQ(t.cols, 80);
  EXPECT_EQ(s.page_list.cols, 80);
  EXPECT_EQ(frame_text(s, Point::Tag::screen), before);
  EXPECT_EQ((*pin)->cell().codepoint(), pinned);
  EXPECT_TRUE(testing::pins_are_valid(s.page_list));
  EXPECT_EQ(s.cursor.x, cx);
  EXPECT_EQ(s.cursor.y, cy);
  EXPECT_EQ(s.cursor.cached_cell, &s.cursor.pin->cell());
  for (auto* n = s.page_list.first; n != nullptr; n = n->next) EXPECT_TRUE(n->page.verify_integrity());

  pages.remaining = 1000000;
  ASSERT_TRUE(t.resize(20, 10));
  EXPECT_EQ((*pin)->cell().codepoint(), pinned);
  ASSERT_TRUE(t.resize(80, 10));
  EXPECT_EQ(frame_text(s, Point::Tag::screen), before);
  s.page_list.untrack_pin(*pin);
}

}  // namespace
}  // namespace halvane::terminal

namespace halvane::terminal {
namespace {

// Narrowing adds wrapped rows above the cursor; it keeps its distance from
// the bottom less those rows.
TEST(ResizeTest, CursorKeepsItsDistanceFromTheBottomLessTheWrappedRows) {
  TestTerminal t(20, 24);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(t->print_string(std::string(20, 'a' + i) + "\n"));
  t->set_cursor_pos(11, 1);  // row 10
  ASSERT_TRUE(t->resize(10, 24));
  EXPECT_EQ(t.screen().cursor.y, 15);
  EXPECT_EQ(t->rows - 1 - t.screen().cursor.y, 8);
}

TEST(ResizeTest, WithoutReflowRowsAreCutAndWidenedInPlace) {
  TestTerminal t(6, 2);
  ASSERT_TRUE(t->switch_screen_mode(modes::mode::alt_screen_legacy, true));
  ASSERT_TRUE(
      t->print_string("ab\xe4\xb8\x80"
                      "cd"));  // the wide one in columns 2-3
  ASSERT_TRUE(t->resize(3, 2));
  EXPECT_EQ(testing::screen_text(t.t), "ab\xe4\xb8\x80");
  EXPECT_EQ(t.screen().cursor.x, 2);
  EXPECT_TRUE(t.screen().page_list.first->page.verify_integrity());
  ASSERT_TRUE(t->resize(8, 2));
  EXPECT_EQ(testing::screen_text(t.t), "ab\xe4\xb8\x80");
  // The cut wide character kept its first half in the last column; widened
  // again, it has its second half back and the page stays sound.
  const Page& page = t.screen().page_list.first->page;
  EXPECT_EQ(page.get_cells(page.get_row(0))[2].wide(), Cell::Wide::wide);
  EXPECT_EQ(page.get_cells(page.get_row(0))[3].wide(), Cell::Wide::spacer_tail);
  EXPECT_EQ(page.get_cells(page.get_row(0))[3].codepoint(), 0u);
  EXPECT_TRUE(page.verify_integrity());
}

// An edit that would move the first half a cut left in the last column
// inward blanks it, as it blanks a wide character straddling the margin.
TEST(ResizeTest, LineEditsBlankTheCutHalfTheyWouldMove) {
  struct Case {
    const char* name;
    uint16_t col;  // 1-based
    void (*edit)(Terminal&);
    const char* text;
  };
  const Case cases[] = {
      {"delete one at the start", 1, [](Terminal& t) { t.delete_chars(1); }, "b"},
      {"delete one after the first", 2, [](Terminal& t) { t.delete_chars(1); }, "a"},
      {"insert one at the start", 1, [](Terminal& t) { t.insert_blanks(1); }, " ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTerminal t(6, 2);
    ASSERT_TRUE(t->switch_screen_mode(modes::mode::alt_screen_legacy, true));
    ASSERT_TRUE(
        t->print_string("ab\xe4\xb8\x80"
                        "cd"));
    ASSERT_TRUE(t->resize(3, 2));
    t->set_cursor_pos(1, c.col);
    c.edit(t.t);
    EXPECT_EQ(testing::screen_text(t.t), c.text);
    EXPECT_TRUE(t.screen().page_list.first->page.verify_integrity());
  }
}

// Cut without reflow, then widened with reflow: the same second half.
TEST(ResizeTest, ReflowGivesACutWideCharacterItsSecondHalf) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 6, 2, 0));
  Page& before = list.first->page;
  Cell* cs = before.get_cells(before.get_row(0));
  cs[0].set_codepoint('a');
  cs[2].set_codepoint(0x4E00);
  cs[2].set_wide(Cell::Wide::wide);
  cs[3].set_wide(Cell::Wide::spacer_tail);
  PageList::ResizeRequest cut;
  cut.cols = 3;
  ASSERT_TRUE(list.resize(cut));
  PageList::ResizeRequest widen;
  widen.cols = 8;
  widen.reflow = true;
  ASSERT_TRUE(list.resize(widen));
  const Page& page = list.first->page;
  const Cell* row = page.get_cells(page.get_row(0));
  EXPECT_EQ(row[0].codepoint(), uint32_t('a'));
  EXPECT_EQ(row[2].wide(), Cell::Wide::wide);
  EXPECT_EQ(row[3].wide(), Cell::Wide::spacer_tail);
  for (auto* n = list.first; n != nullptr; n = n->next) EXPECT_TRUE(n->page.verify_integrity());
}


// The second half given back to a protected cut wide character is protected
// too: a protected erase keeps the pair whole instead of clearing the half.
TEST(ResizeTest, AProtectedCutWideCharacterSurvivesAProtectedEraseWhole) {
  for (const bool reflow : {false, true}) {
    SCOPED_TRACE(reflow ? "widened with reflow" : "widened in place");
    TestTerminal t(6, 2);
    if (!reflow) {
      ASSERT_TRUE(t->switch_screen_mode(modes::mode::alt_screen_legacy, true));
    }
    t.screen().cursor.protected_ = true;
    ASSERT_TRUE(
        t->print_string("ab\xe4\xb8\x80"
                        "cd"));
    t->modes.set(m::wraparound, false);  // the primary screen is cut without reflow
    ASSERT_TRUE(t->resize(3, 2));
    t->modes.set(m::wraparound, true);
    ASSERT_TRUE(t->resize(8, 2));
    t.screen().protection_mode = Screen::ProtectionMode::iso;
    t->erase_display(Terminal::EraseDisplay::complete, false);
    EXPECT_EQ(testing::screen_text(t.t), "ab\xe4\xb8\x80");
    for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) {
      const auto integrity = n->page.verify_integrity();
      EXPECT_TRUE(integrity) << error_name(integrity.error());
    }
  }
}

// Graphemes that fill the pages they come from, at the longest a cell keeps,
// all reach the pages they reflow into: a page that runs out of grapheme room
// grows, and no cell falls back to U+FFFD.
TEST(ResizeTest, ReflowGrowsThePagesItWritesIntoToKeepEveryGrapheme) {
  halvane::testing::LogCapture log;
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 10, 2, 100'000'000));
  uint32_t counter = 0xF0000;  // labels that are neither of the bases below
  while (list.first == list.last) testing::grow_labelled(list, 1, counter);
  testing::grow_labelled(list, 200, counter);
  ASSERT_EQ(list.first->next, list.last);
  const std::vector<uint32_t> marks(Page::kMaxGraphemeExtra, 0x301);
  // 60 of them on the first page (7,680 of its 8,192 grapheme bytes), 160 on
  // the second, which grows to hold them.
  const auto put = [&](PageList::Node* node, uint32_t base, uint16_t count) {
    for (uint16_t y = 0; y < count; ++y) {
      for (;;) {
        auto [row, cell] = node->page.get_row_and_cell(0, y);
        cell->set_codepoint(base);
        if (node->page.set_graphemes(*row, *cell, marks)) break;
        node = *list.increase_capacity(node, PageList::CapacityField::grapheme_bytes);
      }
    }
  };
  put(list.first, 'a', 60);
  put(list.last, 'b', 160);

  PageList::ResizeRequest narrower;
  narrower.cols = 5;
  narrower.reflow = true;
  ASSERT_TRUE(list.resize(narrower));
  std::map<uint32_t, size_t> bases;
  size_t whole = 0;
  for (auto* n = list.first; n != nullptr; n = n->next) {
    EXPECT_TRUE(n->page.verify_integrity());
    for (uint16_t y = 0; y < n->page.size.rows; ++y) {
      const Cell& c = n->page.get_cells(n->page.get_row(y))[0];
      if (c.codepoint() != 'a' && c.codepoint() != 'b' && c.codepoint() != 0xFFFD) continue;
      ++bases[c.codepoint()];
      if (const auto extra = n->page.lookup_grapheme(c); extra && extra->size() == marks.size()) ++whole;
    }
  }
  EXPECT_EQ(bases, (std::map<uint32_t, size_t>{{'a', 60}, {'b', 160}}));
  EXPECT_EQ(whole, 220u);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("setGraphemes failed"), std::string::npos) << line;
}

// Two links a line over three pages' worth of lines: a page at 50 columns
// holds the lines of two pages at 100, with more links than a page at its
// largest can take, so the reflow must start a new page in mid-page.
TEST(ResizeTest, ReflowPastAFullPageKeepsEveryLink) {
  halvane::testing::LogCapture log;
  TestTerminal t(100, 4);
  std::vector<std::string> expected;  // per linked cell; empty where the page had no room
  while (testing::page_count(t.screen().page_list) < 4) {
    for (int x = 0; x < 2; ++x) {
      const std::string uri = "https://h/" + std::to_string(expected.size());
      expected.push_back(t.screen().start_hyperlink(uri, std::nullopt) ? uri : "");
      ASSERT_TRUE(t->print_string("x"));
    }
    t.screen().end_hyperlink();
    ASSERT_TRUE(t->print_string("\r\n"));
  }
  ASSERT_TRUE(t->resize(50, 4));

  std::vector<std::string> found;
  auto it =
      t.screen().page_list.row_iterator(PageList::Direction::down, Point{Point::Tag::screen, {0, 0}}, std::nullopt);
  while (const auto row = it.next()) {
    const Page& page = row->node->page;
    const Cell* cs = page.get_cells(row->row());
    for (uint16_t x = 0; x < page.size.cols; ++x) {
      if (!cs[x].holds_codepoint() || cs[x].codepoint() != 'x') continue;
      const auto id = page.lookup_hyperlink(cs[x]);
      found.push_back(id ? std::string(page.hyperlink_entry(*id).uri_text(page)) : "");
    }
  }
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) ASSERT_EQ(found[i], expected[i]) << "cell " << i;
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("discarding"), std::string::npos) << line;
  for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) EXPECT_TRUE(n->page.verify_integrity());
}

// Long runs of one style, many pages of them: the runs go on across the
// pages the reflow writes into, and every page holds the styles of its own
// cells.
TEST(ResizeTest, ReflowOfStyledLinesKeepsEveryStyleOnEveryPage) {
  TestTerminal t(80, 4);
  for (int line = 0; testing::page_count(t.screen().page_list) < 4; ++line) {
    ASSERT_TRUE(t->set_attribute(sgr::Attribute::with_index(Tag::fg_256, line % 500 < 250 ? 1 : 2)));
    ASSERT_TRUE(t->print_string(std::string(80, 'a' + line % 26)));
    ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(Tag::unset)));
    ASSERT_TRUE(t->print_string("\n"));
  }
  const auto before = logical_lines(t.screen());
  for (const uint16_t cols : {uint16_t{50}, uint16_t{120}, uint16_t{80}}) {
    SCOPED_TRACE(cols);
    ASSERT_TRUE(t->resize(cols, 4));
    EXPECT_EQ(logical_lines(t.screen()), before);
    for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) ASSERT_TRUE(n->page.verify_integrity());
  }
}

}  // namespace
}  // namespace halvane::terminal
