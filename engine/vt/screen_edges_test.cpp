// Bytes in, screen out, through the stream into a terminal, for the control
// sequences where terminals part ways and for faults a user would see.
//
// Where a case says "xterm", its screen and cursor are what xterm 379 showed
// for the same bytes at 12x4 under Xvfb: its print-screen control (MC) wrote
// the text, a cursor position report gave the cursor, and a screenshot the
// colour of the cell a wide character leaves at the end of a row.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/utf8_append.h"
#include "terminal/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "vt/test_recorder.h"

namespace halvane::vt {
namespace {

// Control bytes shown as \xNN, for the failure messages.
std::string escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

struct Outcome {
  std::vector<std::string> rows;  // trailing blanks cut; a cell in a style of its own between ‹ and ›
  uint16_t row = 0, col = 0;      // the cursor, 0-based
  std::string reply;              // what the terminal wrote back

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  for (const std::string& row : o.rows) out << "|" << row << "|\n";
  return out << "cursor " << o.row << "," << o.col << " reply " << escaped(o.reply);
}

std::string row_text(const terminal::Page& page, const terminal::Row& row) {
  std::string text;
  const terminal::Cell* cells = page.getCells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    const terminal::Cell& c = cells[x];
    if (c.wide() == terminal::Cell::Wide::spacer_tail) continue;
    const bool styled = c.styleId() != 0;
    if (styled) text += "‹";
    append_utf8(text, c.holdsCodepoint() && c.codepoint() != 0 ? c.codepoint() : ' ');
    if (const auto extra = page.lookupGrapheme(c)) {
      for (const uint32_t cp : *extra) append_utf8(text, cp);
    }
    if (styled) text += "›";
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

enum class Feed { whole, bytewise, halves };

Outcome run(const std::string& bytes, Feed feed, uint16_t cols = 12, uint16_t rows = 4) {
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = cols;
  options.rows = rows;
  EXPECT_TRUE(term.init(terminal::heapAllocator(), terminal::mmapPageAllocator(), options));
  Outcome out;
  Stream<TerminalHandler> stream{TerminalHandler(term, [&](std::string_view reply) { out.reply += reply; })};
  const auto span = [&](size_t at, size_t n) {
    return std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
  };
  switch (feed) {
    case Feed::whole: stream.next_bytes(span(0, bytes.size())); break;
    case Feed::bytewise:
      for (const char b : bytes) stream.next(static_cast<uint8_t>(b));
      break;
    case Feed::halves:
      stream.next_bytes(span(0, bytes.size() / 2));
      stream.next_bytes(span(bytes.size() / 2, bytes.size() - bytes.size() / 2));
      break;
  }
  for (uint16_t y = 0; y < rows; ++y) {
    const auto pin = term.screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {0, y}});
    out.rows.push_back(row_text(pin->node->page, pin->row()));
  }
  out.row = term.screen().cursor.y;
  out.col = term.screen().cursor.x;
  return out;
}

struct Case {
  const char* what;
  std::string bytes;
  Outcome expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + escaped(c.bytes));
    for (const Feed feed : {Feed::whole, Feed::bytewise, Feed::halves}) {
      EXPECT_EQ(run(c.bytes, feed), c.expected) << "feed " << static_cast<int>(feed);
    }
  }
}

const std::string kFourRows = "a\r\nb\r\nc\r\nd";

// ECMA-48 and xterm read an explicit 0 as the default 1 for these; SD is the
// one xterm leaves alone for 0.
TEST(ScreenEdges, ExplicitZeroCountsAsXtermReadsThem) {
  expect_cases({
      {"SU 0 (xterm)", kFourRows + "\x1b[0S", {{"b", "c", "d", ""}, 3, 1}},
      {"SD 0 (xterm)", kFourRows + "\x1b[0T", {{"a", "b", "c", "d"}, 3, 1}},
      {"DCH 0 (xterm)", "abcdef\r\x1b[0P", {{"bcdef", "", "", ""}, 0, 0}},
      {"IL 0 (xterm)", kFourRows + "\x1b[1;1H\x1b[0L", {{"", "a", "b", "c"}, 0, 0}},
      {"DL 0 (xterm)", kFourRows + "\x1b[1;1H\x1b[0M", {{"b", "c", "d", ""}, 0, 0}},
      {"CHT 0 (xterm)", "\x1b[0IX", {{"        X", "", "", ""}, 0, 9}},
      {"CBT 0 (xterm)", "abcdefghij\x1b[0ZX", {{"abcdefghXj", "", "", ""}, 0, 9}},
      {"ICH 0 (xterm)", "abc\r\x1b[0@X", {{"Xabc", "", "", ""}, 0, 1}},
      {"ECH 0 (xterm)", "abc\r\x1b[0XY", {{"Ybc", "", "", ""}, 0, 1}},
      {"CUP 0;0 is home (xterm)", "abc\x1b[0;0HX", {{"Xbc", "", "", ""}, 0, 1}},
      {"SU by the whole height (xterm)", kFourRows + "\x1b[4S", {{"", "", "", ""}, 3, 1}},
      {"SD scrolls from the top, the cursor stays (xterm)", kFourRows + "\x1b[3;2H\x1b[TX", {{"", "a", "bX", "c"}, 2, 2}},
      {"SD 2 (xterm)", kFourRows + "\x1b[3;2H\x1b[2TX", {{"", "", "aX", "b"}, 2, 2}},
      {"SD scrolls the region (xterm)", kFourRows + "\x1b[2;3r\x1b[3;2H\x1b[TX", {{"a", "", "bX", "d"}, 2, 2}},
  });
}

TEST(ScreenEdges, RelativeMovesByColumnAndRow) {
  const std::string margins = "abcdef\x1b[?69h\x1b[2;4s";
  expect_cases({
      {"HPR 0 (xterm)", "abcdef\r\x1b[0aX", {{"aXcdef", "", "", ""}, 0, 2}},
      {"HPR (xterm)", "abcdef\r\x1b[aX", {{"aXcdef", "", "", ""}, 0, 2}},
      {"HPR 3 (xterm)", "abcdef\r\x1b[3aX", {{"abcXef", "", "", ""}, 0, 4}},
      {"HPR to the edge (xterm)", "abcdef\r\x1b[99aX", {{"abcdef     X", "", "", ""}, 0, 11}},
      {"HPR past the right margin (xterm)", margins + "\x1b[1;2H\x1b[5aX", {{"abcdefX", "", "", ""}, 0, 7}},
      {"HPR in origin mode (xterm)", margins + "\x1b[?6h\x1b[1;1H\x1b[1aX", {{"abXdef", "", "", ""}, 0, 3}},
      {"HPR stops at the margin in origin mode (xterm)", margins + "\x1b[?6h\x1b[1;1H\x1b[9aX",
       {{"abcXef", "", "", ""}, 0, 3}},
      {"HPR 65535 (capped)", "\x1b[65535aX", {{"           X", "", "", ""}, 0, 11}},
      {"VPR 0 (xterm)", kFourRows + "\x1b[1;1H\x1b[0eX", {{"a", "X", "c", "d"}, 1, 1}},
      {"VPR 2 (xterm)", kFourRows + "\x1b[1;2H\x1b[2eX", {{"a", "b", "cX", "d"}, 2, 2}},
      {"VPR past the bottom margin (xterm)", kFourRows + "\x1b[2;3r\x1b[1;1H\x1b[3eX", {{"a", "b", "c", "X"}, 3, 1}},
      {"VPR in origin mode (xterm)", kFourRows + "\x1b[2;3r\x1b[?6h\x1b[1;1H\x1b[5eX", {{"a", "b", "X", "d"}, 2, 1}},
      {"VPR 65535 (capped)", "\x1b[65535eX", {{"", "", "", "X"}, 3, 1}},
      {"CUD stops at the bottom margin (tmux)", kFourRows + "\x1b[2;3r\x1b[2;1H\x1b[5BX", {{"a", "b", "X", "d"}, 2, 1}},
      {"CUD below the region goes to the last row (tmux)", kFourRows + "\x1b[1;2r\x1b[3;1H\x1b[5BX",
       {{"a", "b", "c", "X"}, 3, 1}},
      {"CUU on the top margin stays (tmux)", kFourRows + "\x1b[2;3r\x1b[2;1H\x1b[AX", {{"a", "X", "c", "d"}, 1, 1}},
  });
}

TEST(ScreenEdges, CharactersAndCellsAsWritten) {
  expect_cases({
      {"DEC Special Graphics, 0x5F a blank (xterm)", "\x1b(0_^`jklmnqx\x1b(Bx", {{" ^◆┘┐┌└┼─│x", "", "", ""}, 0, 11}},
      {"Latin-1 under the line-drawing set (xterm)", "\x1b(0\xc3\xa9\x1b(B", {{"é", "", "", ""}, 0, 1}},
      {"the cell a wrapping wide character leaves is unstyled (xterm)", "\x1b[41m\x1b[1;12H\xe4\xb8\xad",
       {{"", "‹中›", "", ""}, 1, 2}},
      {"an emoji keeps its variation selector without clustering", "\xe2\x9d\xa4\xef\xb8\x8f",
       {{"❤\xef\xb8\x8f", "", "", ""}, 0, 1}},
  });
}

TEST(ScreenEdges, ModesMarginsAndLineFeeds) {
  expect_cases({
      {"LF on the row above the last, below the region (xterm)", kFourRows + "\x1b[1;2r\x1b[3;1H\nX",
       {{"a", "b", "c", "X"}, 3, 1}},
      {"LF on the last row below the region stays (xterm)", kFourRows + "\x1b[1;2r\x1b[4;1H\nX",
       {{"a", "b", "c", "X"}, 3, 1}},
      {"leaving left/right margin mode frees both margins (xterm)", "\x1b[?69h\x1b[3;6s\x1b[?69labcdefgh\rX",
       {{"Xbcdefgh", "", "", ""}, 0, 1}},
      {"and text wraps at the screen's edge again (xterm)", "\x1b[?69h\x1b[3;6s\x1b[?69l\x1b[1;1Habcdefghijklmno",
       {{"abcdefghijkl", "mno", "", ""}, 1, 3}},
      {"DECRC brings back a pending wrap (xterm)", "abcdefghijkl\x1b" "7\x1b[3;1H\x1b" "8X",
       {{"abcdefghijkl", "X", "", ""}, 1, 1}},
      {"so do SCORC and DEC 1048 (xterm)", "abcdefghijkl\x1b[s\x1b[3;1H\x1b[uX\x1b[?1048h\x1b[4;1H\x1b[?1048lY",
       {{"abcdefghijkl", "XY", "", ""}, 1, 2}},
      {"CR in origin mode goes to the left margin (xterm)", "\x1b[?69h\x1b[3;6s\x1b[?6h\x1b[5D\rX",
       {{"  X", "", "", ""}, 0, 3}},
      {"ESC[1?h is not DEC mode 1", "\x1b[1?hX\x1b[?1$p", {{"X", "", "", ""}, 0, 1, "\x1b[?1;2$y"}},
      {"ESC[?1h is", "\x1b[?1hX\x1b[?1$p", {{"X", "", "", ""}, 0, 1, "\x1b[?1;1$y"}},
  });
}

TEST(ScreenEdges, ReverseIndexScrollsDownAtTheTopMargin) {
  expect_cases({
      {"at the top of the screen (xterm)", kFourRows + "\x1b[1;1H\x1bMX", {{"X", "a", "b", "c"}, 0, 1}},
      {"at the top of a region (xterm)", kFourRows + "\x1b[2;3r\x1b[2;1H\x1bMX", {{"a", "X", "b", "d"}, 1, 1}},
      {"below the top of a region it moves up (xterm)", kFourRows + "\x1b[2;3r\x1b[3;1H\x1bMX",
       {{"a", "X", "c", "d"}, 1, 1}},
      {"above a region, at the top row, it stays (xterm)", kFourRows + "\x1b[2;3r\x1b[1;1H\x1bMX",
       {{"X", "b", "c", "d"}, 0, 1}},
  });
}

// xterm erases with the first of two parameters; here the sequence is refused.
TEST(ScreenEdges, EraseTakesOneParameterAtMost) {
  expect_cases({
      {"EL 1;2", "abcdef\x1b[1;3H\x1b[1;2K", {{"abcdef", "", "", ""}, 0, 2}},
      {"EL 0;1", "abcdef\x1b[1;3H\x1b[0;1K", {{"abcdef", "", "", ""}, 0, 2}},
      {"ED 2;1", "abcdef\r\nxyz\x1b[1;3H\x1b[2;1J", {{"abcdef", "xyz", "", ""}, 0, 2}},
      {"EL 1", "abcdef\x1b[1;3H\x1b[1K", {{"   def", "", "", ""}, 0, 2}},
      {"ED 2", "abcdef\r\nxyz\x1b[1;3H\x1b[2J", {{"", "", "", ""}, 0, 2}},
  });
}

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// 24 parameters are the most a sequence holds; with 25 it is dropped whole,
// whichever reader of the stream takes its bytes (the short and long forms
// take different ones).
TEST(ScreenEdges, SequencesWithMoreParametersThanFitAreDropped) {
  expect_cases({
      {"24 empty parameters then 7", "\x1b[" + repeated(";", 23) + "7mX", {{"‹X›", "", "", ""}, 0, 1}},
      {"25 empty parameters then 7", "\x1b[" + repeated(";", 24) + "7mX", {{"X", "", "", ""}, 0, 1}},
      {"24 written parameters", "\x1b[" + repeated("0;", 23) + "7mX", {{"‹X›", "", "", ""}, 0, 1}},
      {"25 written parameters", "\x1b[" + repeated("0;", 24) + "7mX", {{"X", "", "", ""}, 0, 1}},
      {"and the next sequence is read whole", "\x1b[" + repeated("0;", 30) + "7m\x1b[2;3HX",
       {{"", "  X", "", ""}, 1, 3}},
      // Short enough for the reader of whole sequences in one window, with
      // bytes enough after it for that reader to take it.
      {"25 separators in one window", "\x1b[7m\x1b[" + repeated(";", 25) + "mX" + repeated("\x1b[H", 12),
       {{"‹X›", "", "", ""}, 0, 0}},
  });
}

TEST(ScreenEdges, DcsWithMoreParametersThanFitIsNotHooked) {
  for (const int separators : {23, 24, 30}) {
    SCOPED_TRACE(separators);
    std::vector<std::string> lines;
    Stream<testing::Recorder> stream(testing::Recorder{&lines});
    const std::string bytes = "\x1bP" + repeated("1;", separators) + "2|ab\x1b\\";
    stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    int hooks = 0, puts = 0;
    for (const std::string& line : lines) {
      hooks += line.starts_with("dcs_hook");
      puts += line.starts_with("dcs_put");
    }
    EXPECT_EQ(hooks, separators < 24 ? 1 : 0);
    EXPECT_EQ(puts, 2);
    if (separators < 24) EXPECT_NE(lines.front().find("2 }"), std::string::npos) << lines.front();
  }
}

}  // namespace
}  // namespace halvane::vt
