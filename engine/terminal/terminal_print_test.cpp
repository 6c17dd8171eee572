/*
 * Checks what printing leaves on the screen: which cells hold which codepoints, which rows are
 * marked as wrapped, where the cursor ends up and whether the page's style and link counts still
 * add up. The first tests print short strings and compare them with hand-written results. The
 * grapheme tests take their answers from Unicode's break test file, once through the break
 * function and once through a terminal. The later tests compare ways of printing, with one
 * terminal given one codepoint at a time as the reference for others given whole runs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "terminal/terminal.h"
#include "terminal/testing/test_terminal.h"
#include "terminal/unicode.h"

namespace halvane::terminal {
namespace {

using testing::load;
using testing::screen_text;
using testing::TestTerminal;
using Wide = Cell::Wide;
namespace m = modes::mode;

// Coordinates count from zero and go x first, while set_cursor_pos takes the row first and counts
// from one: set_cursor_pos(1, 2) is x 1, y 0 here. The pin is dereferenced unchecked, so the
// position must lie inside the active area. The result refers to the stored cell and is not a
// copy, so read it before printing again.
const Cell& cell_at(Terminal& t, uint16_t x, uint16_t y) {
  const auto pin = t.screen().page_list.pin(Point{Point::Tag::active, {x, y}});
  return pin->cell();
}

TEST(PrintTest, PendingWrapThenWrap) {
  TestTerminal t(4, 3);
  ASSERT_TRUE(t->print_string("abcd"));
  // Filling the last column does not move the cursor off it. It stays at x 3 with the flag set,
  // and only the next printed character performs the wrap.
  EXPECT_TRUE(t.screen().cursor.pending_wrap);
  EXPECT_EQ(t.screen().cursor.x, 3);
  ASSERT_TRUE(t->print('e'));
  EXPECT_EQ(screen_text(t.t), "abcd\ne");
  const auto row0 = t.screen().page_list.pin(Point{Point::Tag::active, {0, 0}})->row();
  const auto row1 = t.screen().page_list.pin(Point{Point::Tag::active, {0, 1}})->row();
  // A soft wrap is recorded on both rows: the upper one says it continues, the lower one that it
  // is a continuation.
  EXPECT_TRUE(row0.wrap());
  EXPECT_TRUE(row1.wrap_continuation());
}

TEST(PrintTest, WideCharacterAtTheLastColumn) {
  TestTerminal t(4, 3);
  // The bytes are U+4E00, which needs two columns. After "abc" only column 3 is left, so that cell
  // becomes a spacer_head placeholder and the character takes columns 0 and 1 of the next row.
  ASSERT_TRUE(t->print_string("abc\xe4\xb8\x80"));
  EXPECT_EQ(cell_at(t.t, 3, 0).wide(), Wide::spacer_head);
  EXPECT_EQ(cell_at(t.t, 0, 1).wide(), Wide::wide);
  EXPECT_EQ(cell_at(t.t, 1, 1).wide(), Wide::spacer_tail);
  EXPECT_EQ(screen_text(t.t), "abc\n\xe4\xb8\x80");

  // Without wraparound there is no next row to move to and one column cannot hold the character,
  // so it is dropped and the cursor stays on row 0.
  TestTerminal off(4, 3);
  off->modes.set(m::wraparound, false);
  ASSERT_TRUE(off->print_string("abc\xe4\xb8\x80"));
  EXPECT_EQ(screen_text(off.t), "abc");
  EXPECT_EQ(off.screen().cursor.y, 0);
}

TEST(PrintTest, OverwritingHalfAWideCharacterLeavesNoHalfCell) {
  TestTerminal t(6, 2);
  // The two characters take columns 0 to 1 and 2 to 3. Each overwrite below hits a different half,
  // and the half that is not written must turn into a narrow blank.
  ASSERT_TRUE(t->print_string("\xe4\xb8\x80\xe4\xb8\x80"));
  t->set_cursor_pos(1, 2);  // the first one's tail
  ASSERT_TRUE(t->print('x'));
  EXPECT_EQ(screen_text(t.t), " x\xe4\xb8\x80");
  EXPECT_EQ(cell_at(t.t, 0, 0).wide(), Wide::narrow);
  t->set_cursor_pos(1, 3);  // the second one's head
  ASSERT_TRUE(t->print('y'));
  EXPECT_EQ(screen_text(t.t), " xy");
  EXPECT_EQ(cell_at(t.t, 3, 0).wide(), Wide::narrow);
  EXPECT_TRUE(t.screen().cursor_page().verify_integrity());
}

// U+0301 has no width of its own, so it must be stored with the preceding character and leave the
// cursor where it was. The cell directly left of the cursor is a spacer tail here, so the mark has
// to reach the head one column further back.
TEST(PrintTest, CombiningMarksJoinTheCharacterBefore) {
  TestTerminal t(6, 2);
  ASSERT_TRUE(t->print_string("\xe4\xb8\x80\xcc\x81"));  // wide, then U+0301
  EXPECT_EQ(screen_text(t.t), "\xe4\xb8\x80\xcc\x81");
  EXPECT_EQ(t.screen().cursor.x, 2);
  // Clustering decides what joins by a different route, yet the result must be the same: the
  // second pair takes columns 2 and 3, and the mark adds nothing to x.
  t->modes.set(m::grapheme_cluster, true);
  ASSERT_TRUE(t->print_string("\xe4\xb8\x80\xcc\x81"));
  EXPECT_EQ(screen_text(t.t), "\xe4\xb8\x80\xcc\x81\xe4\xb8\x80\xcc\x81");
  EXPECT_EQ(t.screen().cursor.x, 4);
}

TEST(PrintTest, ZeroWidthAtColumnZeroIsIgnored) {
  TestTerminal t(6, 2);
  // At column 0 there is no cell to the left to join, so the mark must vanish without moving the
  // cursor or starting a cell.
  ASSERT_TRUE(t->print(0x301));
  EXPECT_EQ(screen_text(t.t), "");
  EXPECT_EQ(t.screen().cursor.x, 0);
}

TEST(PrintTest, VariationSelectorsChangeTheWidthWhenClustering) {
  TestTerminal t(6, 2);
  t->modes.set(m::grapheme_cluster, true);
  ASSERT_TRUE(t->print_string("e\xcc\x81"));  // U+0065 U+0301
  EXPECT_EQ(t.screen().cursor.x, 1);
  // U+2764 starts out one column wide in column 1. The selector U+FE0F widens the cell already
  // printed, so column 2 becomes its tail and the cursor moves on from 2 to 3.
  ASSERT_TRUE(t->print_string("\xe2\x9d\xa4\xef\xb8\x8f"));  // U+2764 U+FE0F
  EXPECT_EQ(cell_at(t.t, 1, 0).wide(), Wide::wide);
  EXPECT_EQ(cell_at(t.t, 2, 0).wide(), Wide::spacer_tail);
  EXPECT_EQ(t.screen().cursor.x, 3);
  ASSERT_TRUE(t->print_string("\xf0\x9f\x98\x80\xef\xb8\x8e"));  // U+1F600 U+FE0E: no variation base, dropped
  EXPECT_EQ(cell_at(t.t, 3, 0).wide(), Wide::wide);
  // Moving to the second row gives the next character fresh cells, so the expected cursor position
  // depends on it alone.
  t->set_cursor_pos(2, 1);
  // This goes the opposite way: the character first takes columns 0 and 1, then U+FE0E narrows it
  // to one cell, so the cursor has to step back from 2 to 1.
  ASSERT_TRUE(t->print_string("\xe2\x8c\x9a\xef\xb8\x8e"));  // U+231A (wide) U+FE0E
  EXPECT_EQ(cell_at(t.t, 0, 1).wide(), Wide::narrow);
  EXPECT_EQ(t.screen().cursor.x, 1);
}

TEST(PrintTest, WideningAtTheLastColumnWrapsTheCluster) {
  TestTerminal t(4, 2);
  t->modes.set(m::grapheme_cluster, true);
  // The heart fits in column 3 while it is narrow, and only the selector makes it too wide. The
  // whole cluster then has to move to the next row, leaving a spacer_head behind as if it had been
  // wide from the start.
  ASSERT_TRUE(t->print_string("abc\xe2\x9d\xa4\xef\xb8\x8f"));
  EXPECT_EQ(cell_at(t.t, 3, 0).wide(), Wide::spacer_head);
  EXPECT_EQ(screen_text(t.t), "abc\n\xe2\x9d\xa4\xef\xb8\x8f");
  EXPECT_EQ(cell_at(t.t, 0, 1).wide(), Wide::wide);
  EXPECT_TRUE(t.screen().cursor_page().verify_integrity());
}

TEST(PrintTest, CharacterSets) {
  TestTerminal t(8, 2);
  t.screen().charset_state.g[0] = charsets::Charset::dec_special;
  // 'q' becomes a horizontal line, and '#' is outside the translated range and stays. The euro
  // sign cannot pass through the set: it leaves a blank that still takes column 2. The text
  // comparison does not show trailing blanks, but the next '#' landing in column 3 does.
  ASSERT_TRUE(t->print_string("q#\xe2\x82\xac"));
  EXPECT_EQ(screen_text(t.t), "\xe2\x94\x80#");
  t.screen().charset_state.g[0] = charsets::Charset::british;
  ASSERT_TRUE(t->print('#'));
  EXPECT_EQ(cell_at(t.t, 3, 0).codepoint(), 0xA3u);
}

TEST(PrintTest, LineDrawingSetCoversItsWholeRange) {
  // The 33 columns match the 33 characters from '^' to '~', so the whole set sits on one row
  // without wrapping. '^' stays itself and '_' turns into a blank.
  TestTerminal t(33, 1);
  t.screen().charset_state.g[0] = charsets::Charset::dec_special;
  ASSERT_TRUE(t->print_string("^_`abcdefghijklmnopqrstuvwxyz{|}~"));
  EXPECT_EQ(screen_text(t.t),
            "^ \u25C6\u2592\u2409\u240C\u240D\u240A\u00B0\u00B1\u2424\u240B\u2518\u2510\u250C\u2514\u253C"
            "\u23BA\u23BB\u2500\u23BC\u23BD\u251C\u2524\u2534\u252C\u2502\u2264\u2265\u03C0\u2260\u00A3\u00B7");
}

TEST(PrintTest, InsertModeShiftsTheRow) {
  TestTerminal t(6, 2);
  ASSERT_TRUE(t->print_string("abcd"));
  t->modes.set(m::insert, true);
  // The cursor goes to x 1, so 'X' pushes "bcd" from columns 1 to 3 over to columns 2 to 4 and
  // overwrites nothing.
  t->set_cursor_pos(1, 2);
  ASSERT_TRUE(t->print('X'));
  EXPECT_EQ(screen_text(t.t), "aXbcd");
}

TEST(PrintTest, PrintStringNewlinesAndInvalidUtf8) {
  TestTerminal t(6, 3);
  ASSERT_TRUE(t->print_string("ab\ncd"));
  EXPECT_EQ(screen_text(t.t), "ab\ncd");
  // The 'x' before the bad byte is valid, yet it must not appear either: a string that fails to
  // decode leaves the screen as it was.
  const Status bad = t->print_string("x\xff");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::InvalidUtf8);
  EXPECT_EQ(screen_text(t.t), "ab\ncd");
}

TEST(PrintTest, StyledAndLinkedCellsKeepCountsRight) {
  TestTerminal t(6, 2);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::bold)));
  ASSERT_TRUE(t.screen().start_hyperlink("https://x", std::nullopt));
  ASSERT_TRUE(t->print_string("abc"));
  // Printing over a cell that already has the same style and link must leave the counts balanced,
  // though the cell gives up one reference and takes another.
  t->set_cursor_pos(1, 1);
  ASSERT_TRUE(t->print_string("a"));
  const Page& page = t.screen().cursor_page();
  // The cursor still holds its own references to the bold style and the link, so the counts may
  // exceed what the cells account for. The exact check is possible only after both are dropped
  // below.
  EXPECT_TRUE(page.verify_integrity(Page::RefCheck::at_least));
  t.screen().end_hyperlink();
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
  EXPECT_TRUE(page.verify_integrity(Page::RefCheck::exact));
  // The three cells hold the last references left. Overwriting them with plain text must release
  // both, so the page ends with no linked cells and no living style.
  t->set_cursor_pos(1, 1);
  ASSERT_TRUE(t->print_string("zzz"));
  EXPECT_TRUE(page.verify_integrity(Page::RefCheck::exact));
  EXPECT_EQ(page.hyperlink_count(), 0u);
  EXPECT_EQ(page.styles.living, 0u);
}

// A short run printed in place takes each target's style references over,
// whatever styles the targets held: counts stay exact once the cursor lets
// its own reference go.
TEST(PrintTest, ShortRunsInPlaceKeepExactStyleReferences) {
  using Tag = sgr::Attribute::Tag;
  const auto red = sgr::Attribute::with_index(Tag::fg_256, 1);
  const auto bold = sgr::Attribute::of(Tag::bold);
  const struct {
    const char* name;
    std::vector<sgr::Attribute> before;  // style of the cells written first; none: left blank
    std::vector<sgr::Attribute> run;     // style of the run over them; none: default
  } cases[] = {
      {"styled run over blank cells", {}, {red}},
      {"run over cells of its own style", {red}, {red}},
      {"run over cells of another style", {bold}, {red}},
      {"unstyled run over styled cells", {bold}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTerminal t(12, 2);
    if (!c.before.empty()) {
      for (const auto& a : c.before) ASSERT_TRUE(t->set_attribute(a));
      ASSERT_TRUE(t->print_string("xxxx"));
      // Resetting here keeps the first style from carrying over into the run, which matters for
      // the unstyled run over bold cells.
      ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(Tag::unset)));
    }
    t->set_cursor_pos(1, 2);  // the run covers three of the four cells, or three blanks
    for (const auto& a : c.run) ASSERT_TRUE(t->set_attribute(a));
    const uint8_t run[] = {'a', 'b', 'c'};
    ASSERT_TRUE(t->print_ascii_in_place(run, sizeof run));
    // The run filled columns 1 to 3, so this byte lands in column 4 and "xxxx" ends up as "xabca".
    // It also shows that the cursor moved on by the length of the run.
    ASSERT_TRUE(t->print_ascii_in_place(run, 1));  // after it: a blank, or a cell of the first style
    ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(Tag::unset)));
    const Page& page = t.screen().cursor_page();
    EXPECT_TRUE(page.verify_integrity(Page::RefCheck::exact));
    EXPECT_EQ(screen_text(t.t), c.before.empty() ? " abca" : "xabca");
  }
}

// A link map near full makes every lookup walk a long run of used slots, so
// however many linked cells are printed, each page keeps a quarter free.
TEST(PrintTest, LinkedCellsLeaveEveryLinkMapAQuarterFree) {
  TestTerminal t(17, 4);
  ASSERT_TRUE(t.screen().start_hyperlink("https://x", std::nullopt));
  // Enough for a page whose map cannot grow any more.
  ASSERT_TRUE(t->print_string(std::string(60'000, 'x')));
  // Output this long fills 3,530 rows of 17 columns, far more than the active area, so the walk
  // covers the whole page list and not just the cursor's page.
  for (const PageList::Node* n = t.screen().page_list.first; n != nullptr; n = n->next) {
    const uint32_t cap = n->page.hyperlink_map.capacity(n->page.memory.ptr);
    // With a capacity of 1,024, for example, at most 768 linked cells are allowed.
    EXPECT_LE(n->page.hyperlink_count(), cap - cap / 4);
    EXPECT_TRUE(n->page.verify_integrity(Page::RefCheck::at_least));  // the cursor holds one
  }
}

// Debian's GraphemeBreakTest.txt: each case as clusters of codepoints.
struct BreakCase {
  // The outer list holds the clusters in text order and each inner list the codepoints of one
  // cluster, so flattening it gives back the input text.
  std::vector<std::vector<uint32_t>> clusters;
  // The case as written in the file, without its trailing comment, printed when a comparison
  // fails.
  std::string line;
};

// Turns each line into the clusters it expects. "÷ 0020 × 0308 ÷ 0020 ÷" becomes {0020, 0308} and
// {0020}: a division sign opens a cluster, and a multiplication sign needs no action because the
// next codepoint goes into the open one. A file that cannot be opened yields an empty list, not an
// error, so callers must check that they got enough cases.
std::vector<BreakCase> read_break_tests() {
  std::ifstream in(std::string(HALVANE_UNICODE_DIR) + "/auxiliary/GraphemeBreakTest.txt");
  std::vector<BreakCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // Without a '#', find returns npos and substr keeps the whole line.
    const std::string body = line.substr(0, line.find('#'));
    std::istringstream words(body);
    std::string w;
    BreakCase c;
    c.line = body;
    bool controls = false;
    while (words >> w) {
      if (w == "\xc3\xb7") {  // ÷
        c.clusters.emplace_back();
      } else if (w == "\xc3\x97") {  // ×
      } else {
        const uint32_t cp = std::stoul(w, nullptr, 16);
        // Controls never reach printing, so their rules are not ours.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x200B || cp == 0x2028 || cp == 0x2029 ||
            cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB) || (cp >= 0xE0000 && cp <= 0xE0FFF && cp != 0xE0020) ||
            cp == 0x180E || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xD800 && cp <= 0xDFFF)) {
          // One such codepoint rules out the whole case, because leaving out just that codepoint
          // would change where the neighbouring breaks belong.
          controls = true;
        }
        if (!c.clusters.empty()) c.clusters.back().push_back(cp);
      }
    }
    // The division sign that closes each line opens one cluster too many, which is removed here.
    if (!c.clusters.empty() && c.clusters.back().empty()) c.clusters.pop_back();
    // Blank and comment-only lines have no clusters and are skipped, so a returned case has at
    // least one. The printing test relies on this when it reads clusters[0][0].
    if (!c.clusters.empty() && !controls) cases.push_back(c);
  }
  return cases;
}

TEST(GraphemeBreakTest, EveryCaseOfTheUnicodeFileSegments) {
  const auto cases = read_break_tests();
  // Guards against a missing or barely parsed file, which would otherwise let the loop pass with
  // nothing to compare.
  ASSERT_GT(cases.size(), 400u);
  for (const BreakCase& c : cases) {
    std::vector<std::vector<uint32_t>> got;
    // The break function carries context from call to call in this byte, since some rules depend
    // on more than the two neighbouring codepoints. It has to start at zero for each case and
    // again after each break.
    uint8_t state = 0;
    uint32_t prev = 0;
    for (const auto& cluster : c.clusters) {
      for (const uint32_t cp : cluster) {
        // The function sees only the flat sequence, never the expected boundaries. The empty check
        // comes first, so the first codepoint opens a cluster without prev being read before it
        // has a real value.
        if (got.empty() || unicode::grapheme::grapheme_break(prev, cp, state)) {
          got.emplace_back();
          state = 0;
        }
        got.back().push_back(cp);
        prev = cp;
      }
    }
    EXPECT_EQ(got, c.clusters) << c.line;
  }
}

// The same cases printed through the terminal. A case is printed only where
// printing can show the file's answer: its first codepoint has a width and
// every codepoint joined to a cluster is above U+00FF (lower ones always
// start a cell).
TEST(GraphemeBreakTest, EveryPrintableCaseSegmentsWhenPrinted) {
  size_t printed = 0;
  for (const BreakCase& c : read_break_tests()) {
    bool printable = unicode::properties(c.clusters[0][0]).width() > 0;
    for (const auto& cluster : c.clusters) {
      // Starts at 1 because only codepoints that join a cluster must be above U+00FF. The first
      // one is held to a different rule, that it has a width.
      for (size_t i = 1; i < cluster.size(); ++i) printable = printable && cluster[i] > 0xFF;
      printable = printable && unicode::properties(cluster[0]).width() > 0;
    }
    if (!printable) continue;
    ++printed;
    TestTerminal t(80, 2);
    t->modes.set(m::grapheme_cluster, true);
    for (const auto& cluster : c.clusters) {
      for (const uint32_t cp : cluster) ASSERT_TRUE(t->print(cp));
    }
    std::vector<std::vector<uint32_t>> got;
    const Page& page = t.screen().cursor_page();
    // The screen is 80 columns wide so that a case stays on the cursor's row, the only row read
    // back.
    const Cell* cs = page.get_cells(*t.screen().cursor.cached_row);
    for (uint16_t x = 0; x < 80; ++x) {
      // A tail belongs to the wide character before it, and codepoint 0 marks a cell nothing was
      // printed in. A printed space has codepoint 0x20 and is kept.
      if (cs[x].wide() == Wide::spacer_tail || cs[x].codepoint() == 0) continue;
      // A cell stores only the first codepoint of its cluster. The rest are kept by the page and
      // looked up through the cell.
      got.push_back({cs[x].codepoint()});
      if (const auto extra = page.lookup_grapheme(cs[x]))
        got.back().insert(got.back().end(), extra->begin(), extra->end());
    }
    EXPECT_EQ(got, c.clusters) << c.line;
  }
  // Keeps the filter above from quietly skipping so many cases that the test proves little.
  EXPECT_GT(printed, 200u);
}

// Runs of text printed at once, as codepoints or (those below 256) as bytes,
// must leave exactly what printing each codepoint leaves, whatever the
// cells, styles, margins and modes. Wide terminals take runs long enough for
// the vector blocks of ASCII runs.
void print_bytes_where_possible(Terminal& term, const std::vector<uint32_t>& text) {
  std::vector<uint8_t> bytes;
  const auto flush = [&] {
    (void)term.print_ascii(bytes.data(), bytes.size());
    bytes.clear();
  };
  for (const uint32_t c : text) {
    if (c < 256) {
      // These are codepoints, not UTF-8: U+00E9 goes in as the single byte 0xE9.
      bytes.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // The waiting bytes must be printed before the wider codepoint to keep the order: 'a', 'b',
    // U+4E00, 'c' becomes a run of two, one single print and a run of one.
    flush();
    (void)term.print(c);
  }
  flush();
}

// Drives three terminals through the same random steps, one printing each codepoint, one whole
// codepoint runs and one byte runs, and compares all their state after each step. Runs are shorter
// than max_len, which must not be zero. One codepoint in non_ascii_one_in is drawn from the
// alphabet below, so 1 takes all of them from it. A fatal assertion leaves only this function, so
// a caller's next call still runs.
void expect_runs_equal_printing_each_codepoint(uint16_t cols, size_t max_len, unsigned non_ascii_one_in) {
  // The fixed seed makes the sequence repeat, so the trial and step named in a failure can be
  // reached again.
  std::mt19937 random(7);
  // Besides ASCII: wide characters of every cluster class the runs take
  // (ideograph, kana, Hangul syllables, emoji and a modifier base) and what
  // joins or ends them (marks, a Hangul leading consonant, a prepended
  // sign, ZWJ, a skin tone, a regional indicator, variation selectors).
  const uint32_t alphabet[] = {'a',    'b',     'Z',     ' ',     '~',     0x4E00, 0x3042, 0xAC00, 0xAC01,
                               0x1100, 0x1161,  0x0600,  0x200D,  0x1F3FB, 0x1F466, 0x1F1E6, 0x301, 0xE9,
                               0x1F600, 0x2764, 0xFE0E,  0xFE0F,  0x7F,    0x1F};
  for (int trial = 0; trial < 40; ++trial) {
    TestTerminal one(cols, 4, 2000), run(cols, 4, 2000), bytes(cols, 4, 2000);
    for (int step = 0; step < 60; ++step) {
      // Values 0 to 7 change cursor, style, mode or link, and 8 to 10 print the text, so state
      // changes pile up in many combinations between runs.
      const unsigned op = random() % 11;
      std::vector<uint32_t> text;
      const size_t len = random() % max_len;
      for (size_t k = 0; k < len; ++k) {
        text.push_back(random() % non_ascii_one_in == 0 ? alphabet[random() % std::size(alphabet)]
                                                        : 'a' + random() % 26);
      }
      // All random values are drawn before the loop over the terminals. Drawing inside it would
      // give each terminal different input.
      const uint16_t x = static_cast<uint16_t>(random() % cols + 1), y = static_cast<uint16_t>(random() % 4 + 1);
      const bool flag = random() % 2;
      const auto colour = static_cast<uint8_t>(random() % 4);
      for (TestTerminal* t : {&one, &run, &bytes}) {
        auto& term = t->t;
        switch (op) {
          case 0: term.set_cursor_pos(y, x); break;
          case 1:
            (void)term.set_attribute(sgr::Attribute::of(flag ? sgr::Attribute::Tag::bold : sgr::Attribute::Tag::unset));
            break;
          case 2: term.modes.set(m::insert, flag); break;
          case 3:
            term.modes.set(m::enable_left_and_right_margin, true);
            // Columns 3 to 9 fit even the narrowest screen used below, which has 12.
            term.set_left_and_right_margin(flag ? 3 : 0, flag ? 9 : 0);
            break;
          case 4:
            if (flag) (void)term.screen().start_hyperlink("http://x", std::nullopt);
            else term.screen().end_hyperlink();
            break;
          case 5: term.modes.set(m::wraparound, flag); break;
          case 6: (void)term.set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::fg_256, colour)); break;
          case 7: term.modes.set(m::grapheme_cluster, flag); break;
          default:
            if (t == &one) {
              for (const uint32_t c : text) (void)term.print(c);
            } else if (t == &run) {
              (void)term.print_run(text.data(), text.size());
            } else {
              print_bytes_where_possible(term, text);
            }
        }
      }
      for (TestTerminal* other : {&run, &bytes}) {
        SCOPED_TRACE(std::string(other == &run ? "codepoint" : "byte") + " runs, trial " + std::to_string(trial) +
                     " step " + std::to_string(step));
        // Assertions are fatal here because once the terminals differ, each later step would only
        // repeat the difference.
        ASSERT_EQ(screen_text(one.t), screen_text(other->t));
        const auto& a = one.screen().cursor;
        const auto& b = other->screen().cursor;
        ASSERT_EQ(a.x, b.x);
        ASSERT_EQ(a.y, b.y);
        ASSERT_EQ(a.pending_wrap, b.pending_wrap);
        ASSERT_EQ(one->previous_char, other->t.previous_char);
        // Each page of the active area is checked once (the four rows
        // mostly share one page, and the check walks all of its rows).
        const PageList::Node* checked_a = nullptr;
        const PageList::Node* checked_b = nullptr;
        for (uint16_t row = 0; row < 4; ++row) {
          for (uint16_t col = 0; col < cols; ++col) {
            // Comparing the raw value covers everything stored in the cell, not only the text that
            // screen_text shows.
            ASSERT_EQ(cell_at(one.t, col, row).raw, cell_at(other->t, col, row).raw);
          }
          const auto pa = one.screen().page_list.pin(Point{Point::Tag::active, {0, row}});
          const auto pb = other->screen().page_list.pin(Point{Point::Tag::active, {0, row}});
          ASSERT_EQ(pa->row().raw, pb->row().raw);
          if (pa->node == checked_a && pb->node == checked_b) continue;
          checked_a = pa->node;
          checked_b = pb->node;
          const auto ia = pa->node->page.verify_integrity(Page::RefCheck::exact);
          const auto ib = pb->node->page.verify_integrity(Page::RefCheck::exact);
          // Only the outcomes are compared, since the cursor may hold a style or link at this
          // point and make the exact check fail on both sides alike.
          ASSERT_EQ(ia.ok(), ib.ok()) << (ia.ok() ? error_name(ib.error()) : error_name(ia.error()));
        }
      }
    }
  }
}

// Runs of printable ASCII written through the block path must leave what
// printing each byte leaves: cases where the run meets something the blocks
// cannot simply overwrite, at block edges and in the block that ends a run.
TEST(PrintTest, PrintableRunsEqualPrintingEachByte) {
  using Setup = void (*)(Terminal&);
  // Each setup prepares both terminals and leaves the cursor where the run starts. The lengths are
  // picked against the width: from column 5 of 20, 16 bytes end exactly at the last column, and
  // from column 3, 45 bytes split into 18, 20 and 7.
  const struct {
    const char* name;
    uint16_t cols;
    Setup setup;
    size_t len;
  } cases[] = {
      {"blank row, run of 7", 40, [](Terminal&) {}, 7},
      {"blank row, run of 8", 40, [](Terminal&) {}, 8},
      {"blank row, run of 9", 40, [](Terminal&) {}, 9},
      {"blank row, run of 17", 40, [](Terminal&) {}, 17},
      {"ends at the last column", 20, [](Terminal& t) { t.set_cursor_pos(1, 5); }, 16},
      {"crosses the line end", 20, [](Terminal& t) { t.set_cursor_pos(1, 3); }, 45},
      {"pending wrap first", 20,
       [](Terminal& t) {
         const uint8_t a[20] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
         // Twenty characters fill the 20 columns exactly, so the run begins with the wrap still
         // pending and has to carry it out first.
         for (const uint8_t c : a) (void)t.print(c);
       },
       12},
      {"wraparound off", 20,
       [](Terminal& t) {
         t.modes.set(m::wraparound, false);
         t.set_cursor_pos(1, 8);
       },
       30},
      {"right margin", 40,
       [](Terminal& t) {
         t.modes.set(m::enable_left_and_right_margin, true);
         t.set_left_and_right_margin(3, 22);
         // From here 19 cells remain up to the right margin at column 22, so 50 bytes have to wrap
         // inside the margins, well short of the screen edge.
         t.set_cursor_pos(1, 4);
       },
       50},
      {"insert mode", 40,
       [](Terminal& t) {
         (void)t.print_string("0123456789abcdefghij");
         t.modes.set(m::insert, true);
         // Inserting 12 bytes at x 2 moves the 18 characters from there on to columns 14 to 31, so
         // nothing is pushed off the row.
         t.set_cursor_pos(1, 3);
       },
       12},
      {"wide character inside the last block", 40,
       [](Terminal& t) {
         t.set_cursor_pos(1, 14);
         (void)t.print_string("\xe4\xb8\x80");
         t.set_cursor_pos(1, 1);
       },
       18},
      {"wide character in the first block", 40,
       [](Terminal& t) {
         t.set_cursor_pos(1, 3);
         (void)t.print_string("\xe4\xb8\x80");
         t.set_cursor_pos(1, 1);
       },
       20},
      {"grapheme cell mid-run", 40,
       [](Terminal& t) {
         t.set_cursor_pos(1, 11);
         (void)t.print_string("e\xcc\x81");
         // The cell at x 10 has an extra codepoint kept by the page, which must be released when
         // the run overwrites the cell.
         t.set_cursor_pos(1, 1);
       },
       24},
      {"cells of another style", 40,
       [](Terminal& t) {
         (void)t.set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::bold));
         (void)t.print_string("0123456789abcdefghij");
         (void)t.set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset));
         // Starting at x 1, the run leaves one bold cell in front, replaces the other 19 and goes
         // on over six blanks, so it crosses from one kind of cell to the other.
         t.set_cursor_pos(1, 2);
       },
       25},
      {"styled run over blank cells", 40,
       [](Terminal& t) { (void)t.set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::fg_256, 3)); }, 30},
      {"protected run", 40,
       [](Terminal& t) {
         t.screen().cursor.protected_ = true;
         t.set_cursor_pos(1, 2);
       },
       20},
      {"hyperlinked run", 40, [](Terminal& t) { (void)t.screen().start_hyperlink("http://x", std::nullopt); }, 20},
      {"hyperlinked cells under a plain run", 40,
       [](Terminal& t) {
         (void)t.screen().start_hyperlink("http://x", std::nullopt);
         (void)t.print_string("0123456789abcdefghij");
         t.screen().end_hyperlink();
         // The first four cells keep their link and the rest lose it, so the link count must fall
         // by exactly the cells overwritten.
         t.set_cursor_pos(1, 5);
       },
       20},
      {"background-only cells", 40,
       [](Terminal& t) {
         (void)t.set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::bg_256, 4));
         t.erase_line(Terminal::EraseLine::complete, false);
         (void)t.set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset));
       },
       30},
      {"a translating character set", 40,
       [](Terminal& t) { t.screen().charset_state.g[0] = charsets::Charset::dec_special; }, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three rows hold even the longest case, so no case scrolls and the comparison below sees
    // everything that was printed.
    TestTerminal each(c.cols, 3, 0), run(c.cols, 3, 0);
    c.setup(each.t);
    c.setup(run.t);
    std::vector<uint8_t> text;
    // 58 values from 'A' reach 'z' and then start over, so each byte is printable ASCII and
    // neighbours differ, which exposes a misplaced block.
    for (size_t k = 0; k < c.len; ++k) text.push_back(static_cast<uint8_t>('A' + k % 58));
    for (const uint8_t b : text) ASSERT_TRUE(each->print(b));
    ASSERT_TRUE(run->print_printable_ascii(text.data(), text.size()));
    EXPECT_EQ(screen_text(each.t), screen_text(run.t));
    const auto& a = each.screen().cursor;
    const auto& b = run.screen().cursor;
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.pending_wrap, b.pending_wrap);
    EXPECT_EQ(each->previous_char, run->previous_char);
    for (uint16_t y = 0; y < 3; ++y) {
      for (uint16_t x = 0; x < c.cols; ++x)
        ASSERT_EQ(cell_at(each.t, x, y).raw, cell_at(run.t, x, y).raw) << x << "," << y;
      const auto pa = each.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
      const auto pb = run.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
      EXPECT_EQ(pa->row().raw, pb->row().raw) << y;
    }
    // Some setups leave a style or link on the cursor, so an exact check would fail for reasons
    // unrelated to the run.
    EXPECT_TRUE(run.screen().cursor_page().verify_integrity(Page::RefCheck::at_least));
    // Cells can match while a reference has leaked, so the counts of living styles and linked
    // cells are compared as well.
    EXPECT_EQ(each.screen().cursor_page().styles.living, run.screen().cursor_page().styles.living);
    EXPECT_EQ(each.screen().cursor_page().hyperlink_count(), run.screen().cursor_page().hyperlink_count());
  }
}

// Runs of up to 19 codepoints on 12 columns wrap often, and a quarter of the draws from the
// alphabet keeps plain stretches short.
TEST(PrintTest, RunsEqualPrintingEachCodepoint) { expect_runs_equal_printing_each_codepoint(12, 20, 4); }

TEST(PrintTest, LongRunsEqualPrintingEachCodepoint) {
  expect_runs_equal_printing_each_codepoint(70, 90, 4);
  // With one draw in 40 from the alphabet, long unbroken stretches of letters remain, which the
  // call above rarely produces.
  expect_runs_equal_printing_each_codepoint(70, 90, 40);
}

// A coloured wide run over blank cells marks its row as holding styles, as
// printing each character does (the renderer reads styles only from such
// rows).
TEST(PrintTest, AStyledWideRunMarksItsRowStyled) {
  TestTerminal each(20, 3, 0), run(20, 3, 0);
  for (TestTerminal* t : {&each, &run}) {
    ASSERT_TRUE(t->t.set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::fg_256, 3)));
  }
  const uint32_t text[] = {0x4E00, 0xAC00, 0x1F600};
  for (const uint32_t c : text) ASSERT_TRUE(each->print(c));
  // The three characters take two columns each, so the run covers columns 0 to 5.
  ASSERT_TRUE(run->print_run(text, std::size(text)));
  const auto a = each.screen().page_list.pin(Point{Point::Tag::active, {0, 0}});
  const auto b = run.screen().page_list.pin(Point{Point::Tag::active, {0, 0}});
  // Checked on its own because the comparison that follows would also pass if both rows lacked the
  // mark.
  EXPECT_TRUE(b->row().styled());
  EXPECT_EQ(a->row().raw, b->row().raw);
  for (uint16_t x = 0; x < 20; ++x) ASSERT_EQ(cell_at(each.t, x, 0).raw, cell_at(run.t, x, 0).raw) << x;
}

// Text that is mostly wide characters and what joins them.
TEST(PrintTest, WideRunsEqualPrintingEachCodepoint) { expect_runs_equal_printing_each_codepoint(30, 60, 1); }

}  // namespace
}  // namespace halvane::terminal
