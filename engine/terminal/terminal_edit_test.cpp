/*
 * Checks how the terminal edits its screen: erasing, inserting, deleting, scrolling, margins and
 * cursor moves. Text cases are parsed once into EditCase records, and two tests read that same
 * list: one applies each operation to a Terminal through apply, the other feeds a case's bytes to
 * a real tmux pane. Both compare against one expected string, so joined, trimmed_lines and
 * screen_text must cut blanks and empty rows alike. The tests after the table set up states a case
 * cannot describe, such as scrollback, soft wraps, prompt marks and page boundaries. A case that
 * cannot be read carries its error along and fails as a test of its own.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/case_file.h"
#include "platform/testing/process_state.h"
#include "platform/testing/tmux_pane.h"
#include "terminal/terminal.h"
#include "terminal/testing/test_terminal.h"
#include "test_paths.h"

namespace halvane::terminal {
namespace {

using testing::frame_text;
using testing::load;
using testing::screen_text;
using testing::TestTerminal;
namespace m = modes::mode;
using ED = Terminal::EraseDisplay;
using EL = Terminal::EraseLine;

using ::halvane::testing::CaseBlock;

// A case of cases/edit/*.txt (the format is in the README there): a 6x4
// screen of text, margins (0 = none), the cursor (1-based), operations, and
// the screen expected after them.
struct EditCase {
  std::string file;
  int line = 0;
  std::string name;
  std::string error;  // why the case cannot be read
  std::string start;
  uint16_t top = 0, bottom = 0, left = 0, right = 0;
  uint16_t row = 0, col = 0;
  std::vector<std::pair<std::string, int>> ops;  // each with its line
  // Kept in the form joined gives, so it can be compared directly with screen_text and
  // trimmed_lines.
  std::string expected;
  // The same operations as bytes for tmux; none where tmux lacks them (left
  // and right margins) or where there is no sequence.
  std::optional<std::string> esc;
};

// gtest finds this by argument-dependent lookup and prints the case's place in its file as the
// parameter, where it would otherwise dump the object's bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.file << ":" << c.line; }

// A picture's rows joined as screen_text gives them: trailing blanks and
// trailing empty rows cut.
std::string joined(std::vector<std::string> rows) {
  // The rows "ab  ", "", "c", "" become "ab\n\nc": an empty row between others keeps its newline,
  // and only those at the end go.
  std::string text;
  for (std::string& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    text += row + "\n";
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Reads exactly "number;number". The trailing %c makes sscanf return 3 when anything follows the
// second number, so "2;3" passes and "2;3x" does not. On failure a and b keep their old values.
bool pair_of(const std::string& text, uint16_t& a, uint16_t& b) {
  unsigned x = 0, y = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u;%u%c", &x, &y, &end) != 2 || x > 0xFFFF || y > 0xFFFF) return false;
  a = static_cast<uint16_t>(x);
  b = static_cast<uint16_t>(y);
  return true;
}

// A block as a case; `start` is the screen of cases that give none.
EditCase read_case(const CaseBlock& b, const std::string& start) {
  EditCase c;
  c.file = b.file;
  c.line = b.line;
  c.name = b.id;
  c.error = b.error;
  c.start = start;
  bool have_cursor = false, have_screen = false;
  // Parsing goes on after a failure, but only the first error is kept; one the block brought with
  // it comes before them all.
  const auto fail = [&](int line, const std::string& why) {
    if (c.error.empty()) c.error = b.file + ":" + std::to_string(line) + ": " + why;
  };
  for (const auto& f : b.fields) {
    if (f.key == "case") {
      c.name = f.value;
    } else if (f.key == "start") {
      if (f.rows.size() != 4) fail(f.line, "the start wants its 4 rows");
      c.start = joined(f.rows);
    } else if (f.key == "top-bottom-margins") {
      // A top of 0 is refused because 0 in the record means that the case sets no margins, and
      // EditTable would then skip them silently.
      if (!pair_of(f.value, c.top, c.bottom) || c.top == 0) fail(f.line, "margins want top;bottom, from 1");
    } else if (f.key == "left-right-margins") {
      if (!pair_of(f.value, c.left, c.right) || c.left == 0) fail(f.line, "margins want left;right, from 1");
    } else if (f.key == "cursor") {
      if (!pair_of(f.value, c.row, c.col)) fail(f.line, "the cursor wants row;column, from 1");
      have_cursor = true;
    } else if (f.key == "do") {
      // Operations run in the order they are written, and each keeps its own line so that a
      // failure points at it.
      c.ops.emplace_back(f.value, f.line);
    } else if (f.key == "screen") {
      if (f.rows.size() != 4) fail(f.line, "the screen wants its 4 rows");
      c.expected = joined(f.rows);
      have_screen = true;
    } else if (f.key == "tmux") {
      c.esc = f.value;
    } else {
      fail(f.line, "an edit case takes case:, start:, top-bottom-margins:, left-right-margins:, cursor:, do:, "
                   "screen: and tmux:, not " + f.key + ":");
    }
  }
  // An all-blank start joins to the empty string too, so it counts as no start.
  if (c.start.empty()) fail(b.line, "the case has no start: and none comes before it");
  if (!have_cursor || c.ops.empty() || !have_screen) fail(b.line, "the case wants cursor:, do: and screen:");
  // gtest accepts only letters, digits and underscores in a parameterised test's name. The tmux
  // test also uses the result as a file name.
  for (char& ch : c.name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return c;
}

std::vector<EditCase> edit_cases() {
  std::vector<EditCase> cases;
  // Carried from block to block, so a start-only block serves the cases after it until the next
  // such block. A start inside a case serves that case alone.
  std::string start;
  std::set<std::string> names;
  for (const CaseBlock& b : ::halvane::testing::read_case_files(std::string(HALVANE_SOURCE_DIR) + "/engine/terminal/cases/edit")) {
    const auto* given = b.find("start");
    if (given != nullptr && b.fields.size() == 1 && b.error.empty()) {
      start = read_case(b, "").start;  // the start of the cases after it
      continue;
    }
    EditCase c = read_case(b, start);
    // Names are compared after their punctuation became underscores, so "a b" and "a-b" collide.
    // gtest needs unique names within a suite, so the later case falls back to its block's id and
    // reports the clash as its error.
    if (!names.insert(c.name).second) {
      c.error = b.file + ":" + std::to_string(b.line) + ": another case is named " + c.name;
      c.name = b.id;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// The files are read on the first call, whenever gtest's registration makes it, and the tmux test
// later gets the same list without reading them again.
const std::vector<EditCase>& kCases() {
  static const std::vector<EditCase> cases = edit_cases();
  return cases;
}

// The one code point of a UTF-8 text, or none.
std::optional<uint32_t> one_codepoint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The lead byte's top bits give the length: 110 is two bytes, 1110 three, 11110 four. A
  // continuation byte in first place gives 0 and is refused, as is a text longer or shorter than
  // its one sequence.
  const size_t n = b0 < 0x80 ? 1 : b0 >> 5 == 6 ? 2 : b0 >> 4 == 14 ? 3 : b0 >> 3 == 30 ? 4 : 0;
  if (n == 0 || s.size() != n) return std::nullopt;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // E4 B8 80 the value starts as 4, becomes 0x138 and ends as 0x4E00.
  uint32_t cp = n == 1 ? b0 : b0 & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

// Applies one operation as the case file writes it; why it failed, or "".
std::string apply(Terminal& t, const std::string& op) {
  // The name ends at the first space and the rest is the argument, so text to print may itself
  // contain spaces.
  const size_t space = op.find(' ');
  const std::string name = op.substr(0, space);
  const std::string arg = space == std::string::npos ? "" : op.substr(space + 1);
  uint16_t n = 0, m = 0;
  char end = 0;
  unsigned count = 0;
  // True only for one number with nothing after it, up to 65535. An empty argument fails here, so
  // an operation that wants a count has no default.
  const bool has_count = std::sscanf(arg.c_str(), "%u%c", &count, &end) == 1 && count <= 0xFFFF;
  // The cast may cut a larger number, but n is used only where has_count holds or after pair_of
  // has overwritten it.
  n = static_cast<uint16_t>(count);
  const auto done = [](bool ok) { return ok ? std::string() : std::string("failed"); };
  static const std::map<std::string, EL> lines = {{"right", EL::right},
                                                  {"left", EL::left},
                                                  {"complete", EL::complete},
                                                  {"right_unless_pending_wrap", EL::right_unless_pending_wrap}};
  static const std::map<std::string, ED> displays = {
      {"below", ED::below}, {"above", ED::above}, {"complete", ED::complete}};
  // The local variable m does not hide the namespace alias m here: a name before :: is looked up
  // only among namespaces, types and templates.
  static const std::map<std::string, modes::Mode> settable = {{"origin", m::origin}, {"insert", m::insert}};
  if (name == "index" && arg.empty()) return done(bool(t.index()));
  if (name == "decaln" && arg.empty()) return done(bool(t.decaln()));
  if (name == "scroll_up" && has_count) return done(bool(t.scroll_up(n)));
  // These operations return nothing that could report a failure, so the comma expression yields
  // the empty string that means success.
  if (name == "delete_lines" && has_count) return t.delete_lines(n), "";
  if (name == "insert_lines" && has_count) return t.insert_lines(n), "";
  if (name == "insert_blanks" && has_count) return t.insert_blanks(n), "";
  if (name == "delete_chars" && has_count) return t.delete_chars(n), "";
  if (name == "erase_chars" && has_count) return t.erase_chars(n), "";
  if (name == "cursor_up" && has_count) return t.cursor_up(n), "";
  if (name == "cursor_left" && has_count) return t.cursor_left(n), "";
  if (name == "erase_line" && lines.contains(arg)) return t.erase_line(lines.at(arg), false), "";
  if (name == "erase_display" && displays.contains(arg)) return t.erase_display(displays.at(arg), false), "";
  if (name == "set_mode" && settable.contains(arg)) return t.modes.set(settable.at(arg), true), "";
  if (name == "set_cursor_pos" && pair_of(arg, n, m)) return t.set_cursor_pos(n, m), "";
  if (name == "set_top_and_bottom_margin" && pair_of(arg, n, m)) return t.set_top_and_bottom_margin(n, m), "";
  if (name == "print" && one_codepoint(arg)) return done(bool(t.print(*one_codepoint(arg))));
  if (name == "print_string" && !arg.empty()) return done(bool(t.print_string(arg)));
  if (name == "print_ascii_run" && !arg.empty()) {
    // As the stream prints a short run: in place when it fits, else cell by cell.
    const auto* run = reinterpret_cast<const uint8_t*>(arg.data());
    // print_printable_ascii does not test its characters again, so the text of a print_ascii_run
    // must lie within 0x20 to 0x7E.
    return done(t.print_ascii_in_place(run, arg.size()) || bool(t.print_printable_ascii(run, arg.size())));
  }
  // Reached for an unknown name and also for a known one whose argument is missing or malformed.
  return "not an operation of the table (README.md beside the cases lists them)";
}

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, Applies) {
  const EditCase& c = GetParam();
  ASSERT_TRUE(c.error.empty()) << c.error;
  const ::testing::ScopedTrace trace(c.file.c_str(), c.line, c.name);
  TestTerminal t(6, 4);
  // The text is loaded before any margin is set, so it fills the screen without being confined to
  // a region.
  load(t.t, c.start);
  if (c.left != 0) {
    // The mode has to come first: without it the terminal ignores left and right margins, as
    // MarginsNeedTopBelowBottom checks.
    t->modes.set(m::enable_left_and_right_margin, true);
    t->set_left_and_right_margin(c.left, c.right);
  }
  if (c.top != 0) t->set_top_and_bottom_margin(c.top, c.bottom);
  // The cursor is placed last because setting top and bottom margins moves it to the home
  // position.
  t->set_cursor_pos(c.row, c.col);
  for (const auto& [op, line] : c.ops) {
    if (const std::string error = apply(t.t, op); !error.empty()) {
      ADD_FAILURE_AT(c.file.c_str(), line) << op << ": " << error;
      // The operations left would run on a screen the case never meant, so the first failure ends
      // it.
      return;
    }
  }
  EXPECT_EQ(screen_text(t.t), c.expected);
  // A screen can read correctly while a page's internal bookkeeping is broken, so every page is
  // checked as well.
  for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) EXPECT_TRUE(n->page.verify_integrity());
}

// The generated names must be valid and unique, which read_case and edit_cases see to.
INSTANTIATE_TEST_SUITE_P(Ops, EditTable, ::testing::ValuesIn(kCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

std::string trimmed_lines(const std::string& text) {
  std::string out;
  size_t pos = 0;
  // The bound includes text.size() so that the piece after the last newline is handled too. The
  // loop still ends, because pos then becomes size + 1.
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
  for (const EditCase& c : kCases()) {
    // Unreadable cases are skipped here because EditTable already fails on them.
    if (!c.esc || !c.error.empty()) continue;
    const ::testing::ScopedTrace trace(c.file.c_str(), c.line, c.name);
    std::string bytes = "\033[H\033[2J";
    std::string start = c.start;
    // A bare line feed would keep the column, so each row break becomes "\r\n". Stepping by 2
    // passes the inserted pair: in "ab\ncd" the newline at 2 is replaced and the search resumes at
    // 4, on the c. A smaller step would find the same newline again.
    for (size_t i = 0; (i = start.find('\n', i)) != std::string::npos; i += 2) start.replace(i, 1, "\r\n");
    bytes += start;
    if (c.top != 0) bytes += "\033[" + std::to_string(c.top) + ";" + std::to_string(c.bottom) + "r";
    // Sent after the margins, since setting them homes the cursor in tmux as well.
    bytes += "\033[" + std::to_string(c.row) + ";" + std::to_string(c.col) + "H";
    bytes += *c.esc;
    dir.write(c.name, bytes);
    // A server of its own per case: each starts from a fresh screen.
    const halvane::testing::TmuxServer tmux;
    const auto screen = tmux.screen_of_file(6, 4, (dir / c.name).string());
    ASSERT_TRUE(screen.has_value()) << "tmux never showed the whole case";
    EXPECT_EQ(trimmed_lines(*screen), c.expected);
    ++checked;
  }
  // Guards against a pass that compared nothing, for example if the tmux: fields were no longer
  // read.
  EXPECT_GT(checked, 15);
}

TEST(EditTest, MarginsNeedTopBelowBottom) {
  TestTerminal t(6, 4);
  t->set_cursor_pos(3, 3);
  t->set_top_and_bottom_margin(3, 3);
  // Margins are given from 1 and stored from 0. A region of a single row is refused, so both the
  // region and the cursor stay as they were.
  EXPECT_EQ(t->scrolling_region.top, 0);
  EXPECT_EQ(t.screen().cursor.y, 2);
  t->set_top_and_bottom_margin(2, 3);
  // Zeros stand for the defaults, the whole screen: rows 0 to 3 here, with the cursor sent home.
  t->set_top_and_bottom_margin(0, 0);
  EXPECT_EQ(t->scrolling_region.top, 0);
  EXPECT_EQ(t->scrolling_region.bottom, 3);
  EXPECT_EQ(t.screen().cursor.y, 0);
  t->set_left_and_right_margin(2, 3);
  EXPECT_EQ(t->scrolling_region.left, 0) << "without mode 69";
}

TEST(EditTest, IndexInRegionWithBackgroundColourFillsTheNewRow) {
  TestTerminal t(4, 4);
  load(t.t, "aaaa\nbbbb\ncccc\ndddd");
  t->set_top_and_bottom_margin(2, 3);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::bg_8, 4)));
  t->set_cursor_pos(3, 1);
  ASSERT_TRUE(t->index());
  const Page& page = t.screen().cursor_page();
  const Cell* cs = page.get_cells(*t.screen().cursor.cached_row);
  // A cleared cell holds the background colour in its own content, so the new row reads as blank
  // text though its cells are not empty.
  EXPECT_EQ(cs[2].content_tag(), Cell::ContentTag::bg_color_palette);
  EXPECT_EQ(screen_text(t.t), "aaaa\ncccc\n\ndddd");
}

TEST(EditTest, IndexBelowTheRegionOnTheLastRowDoesNothing) {
  TestTerminal t(4, 4);
  load(t.t, "aaaa\nbbbb\ncccc\ndddd");
  t->set_top_and_bottom_margin(1, 2);
  t->set_cursor_pos(4, 2);
  t.screen().cursor.pending_wrap = true;
  ASSERT_TRUE(t->index());
  // The pending wrap is dropped even though the cursor has nowhere to go.
  EXPECT_FALSE(t.screen().cursor.pending_wrap);
  EXPECT_EQ(t.screen().cursor.y, 3);
  EXPECT_EQ(screen_text(t.t), "aaaa\nbbbb\ncccc\ndddd");
}

TEST(EditTest, IndexAtRegionBottomWithTopZeroFeedsTheScrollback) {
  TestTerminal t(4, 4);
  load(t.t, "aaaa\nbbbb\ncccc\ndddd");
  t->set_top_and_bottom_margin(1, 2);
  t->set_cursor_pos(2, 1);
  ASSERT_TRUE(t->index());
  // The screen tag takes in the scrollback. "aaaa" has moved there, a blank row has opened at the
  // region's bottom, and the rows below the region have not moved.
  EXPECT_EQ(frame_text(t.screen(), Point::Tag::screen), "aaaa\nbbbb\n\ncccc\ndddd");
}

TEST(EditTest, ReverseWraparound) {
  TestTerminal t(4, 3);
  load(t.t, "abcdefgh");  // row 0 soft-wraps into row 1
  t->modes.set(m::reverse_wrap, true);
  t->set_cursor_pos(2, 1);
  t->cursor_left(1);
  EXPECT_EQ(t.screen().cursor.y, 0);
  EXPECT_EQ(t.screen().cursor.x, 3);
  t->set_cursor_pos(3, 1);
  t->cursor_left(1);
  // Row 1 is full too, but a row is marked as wrapped only when a further character is printed,
  // and none followed the h.
  EXPECT_EQ(t.screen().cursor.y, 2) << "row 1 is not soft-wrapped";
  t->modes.set(m::reverse_wrap_extended, true);
  t->set_cursor_pos(1, 1);
  t->cursor_left(1);
  EXPECT_EQ(t.screen().cursor.y, 2) << "1045 wraps from the top margin to the bottom";
  EXPECT_EQ(t.screen().cursor.x, 3);
}

TEST(EditTest, WideCharactersAtEditBoundaries) {
  TestTerminal t(6, 2);
  // The cells are a, the wide head, its tail, b, c and one blank. The literal is split because a
  // hex escape takes every hex digit after it, and b and c are hex digits.
  load(t.t, "a\xe4\xb8\x80" "bc");  // a, U+4E00 (wide), b, c
  t->set_cursor_pos(1, 3);          // on the spacer tail
  t->insert_blanks(1);
  // Inserting inside the wide character blanks both of its halves. With the new blank between them
  // that makes three spaces, and b and c end in the last two columns.
  EXPECT_EQ(screen_text(t.t), "a   bc");
  load(t.t, "a\xe4\xb8\x80" "bc");
  t->set_cursor_pos(1, 3);
  t->erase_line(EL::right, false);
  EXPECT_EQ(screen_text(t.t), "a");
  load(t.t, "a\xe4\xb8\x80" "bc");
  t->set_cursor_pos(1, 2);
  t->erase_line(EL::left, false);
  // The cursor is on the head, so the erase covers a and the head, and the tail goes with them.
  EXPECT_EQ(screen_text(t.t), "   bc");
  load(t.t, "a\xe4\xb8\x80" "bc");
  t->set_cursor_pos(1, 1);
  t->erase_chars(2);
  EXPECT_EQ(screen_text(t.t), "   bc") << "the count ends on the wide character, so its tail goes too";
}

TEST(EditTest, EraseCompleteWithAPromptOnTheLastRowKeepsTheContentsInScrollback) {
  TestTerminal t(6, 2);
  load(t.t, "out\nprompt");
  t.screen().cursor.cached_row->set_semantic_prompt(Row::SemanticPrompt::prompt);
  t->erase_display(ED::complete, false);
  EXPECT_EQ(screen_text(t.t), "");
  EXPECT_EQ(frame_text(t.screen(), Point::Tag::screen), "out\nprompt");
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
    while (page.size.rows < page.capacity.rows) ASSERT_TRUE(t->print_string("line\n"));
    // The page is now full but still the only one, so the next row added has to come from a new
    // page.
    ASSERT_EQ(t.screen().page_list.first, t.screen().page_list.last);
    ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::bold)));
    ASSERT_TRUE(t.screen().start_hyperlink("https://example.org", std::nullopt));
    ASSERT_TRUE(t->print_string("$ "));
    t.screen().cursor.cached_row->set_semantic_prompt(Row::SemanticPrompt::prompt);
    // Kept only to compare addresses after the clear.
    PageList::Node* before = t.screen().cursor.pin->node;
    t->erase_display(mode, false);
    ASSERT_NE(t.screen().cursor.pin->node, before) << "the clear should have moved the cursor to a new page";
    ASSERT_TRUE(t->print_string("x"));
    // The cursor gives up its style and link before the exact reference check of every page.
    ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
    t.screen().end_hyperlink();
    for (const PageList::Node* n = t.screen().page_list.first; n != nullptr; n = n->next) {
      const auto sound = n->page.verify_integrity(Page::RefCheck::exact);
      EXPECT_TRUE(sound) << (sound ? "" : error_name(sound.error()));
    }
  }
}

// A line feed at the bottom of a scrolling region that starts below the top
// shifts the region's rows up; where its bottom row is the first of a newer
// page, the cursor's style and hyperlink stay interned in that page.
TEST(EditTest, ALineFeedAtARegionsBottomOnANewerPageKeepsTheCursorsStyleAndLink) {
  TestTerminal t(8, 4);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::bold)));
  ASSERT_TRUE(t.screen().start_hyperlink("https://example.org", std::nullopt));
  const Page& page = t.screen().page_list.last->page;
  while (page.size.rows < page.capacity.rows) ASSERT_TRUE(t->print_string("line\n"));
  // The first page has no room left, so this line feed takes its new row from a second page.
  ASSERT_TRUE(t->print_string("line\n"));
  ASSERT_NE(t.screen().page_list.first, t.screen().page_list.last) << "the last row should be a new page's";
  t->set_top_and_bottom_margin(2, 4);
  t->set_cursor_pos(4, 1);
  ASSERT_EQ(t.screen().cursor.pin->node, t.screen().page_list.last);
  ASSERT_TRUE(t->print_string("ab"));
  ASSERT_TRUE(t->index());
  ASSERT_TRUE(t->print_string("x"));
  // Before the line feed the screen reads line, line, line, ab. Rows 2 to 4 shift up by one, which
  // drops the second "line", and the cursor keeps its column, so the x lands in the third.
  EXPECT_EQ(testing::screen_text(t.t), "line\nline\nab\n  x");
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
  t.screen().end_hyperlink();
  for (const PageList::Node* n = t.screen().page_list.first; n != nullptr; n = n->next) {
    const auto sound = n->page.verify_integrity(Page::RefCheck::exact);
    EXPECT_TRUE(sound) << (sound ? "" : error_name(sound.error()));
  }
}

}  // namespace
}  // namespace halvane::terminal
