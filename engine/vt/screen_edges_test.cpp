// Bytes in, screen out, through the stream into a terminal, for the control
// sequences where terminals part ways and for faults a user would see: the
// cases in cases/screen/*.txt (the format and where the cases come from are
// in the README there).
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/testing/case_file.h"
#include "platform/utf8_append.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "vt/testing/action_recorder.h"
#include "test_paths.h"

namespace halvane::vt {
namespace {

struct Outcome {
  std::vector<std::string> rows;  // trailing blanks cut; a cell in a style of its own between ‹ and ›
  uint16_t row = 0, col = 0;      // the cursor, 0-based
  std::string reply;              // what the terminal wrote back

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  for (const std::string& row : o.rows) out << "|" << row << "|\n";
  return out << "cursor " << o.row + 1 << ";" << o.col + 1 << " reply " << ::halvane::testing::show_bytes(o.reply);
}

// Walks the cells of one row into text, so that rows can be compared as strings. A styled blank
// closes with its mark and so survives the cut of trailing spaces, while a plain blank at the end
// does not.
std::string row_text(const terminal::Page& page, const terminal::Row& row) {
  std::string text;
  const terminal::Cell* cells = page.get_cells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    const terminal::Cell& c = cells[x];
    // The second half of a wide character has no text of its own; adding a blank for it would
    // shift the rest of the row.
    if (c.wide() == terminal::Cell::Wide::spacer_tail) continue;
    const bool styled = c.style_id() != 0;
    if (styled) text += "‹";
    append_utf8(text, c.holds_codepoint() && c.codepoint() != 0 ? c.codepoint() : ' ');
    if (const auto extra = page.lookup_grapheme(c)) {
      for (const uint32_t cp : *extra) append_utf8(text, cp);
    }
    if (styled) text += "›";
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The ways to cut the same input: in one call, a byte per call, and in two calls split at the
// middle, where a sequence may be left half read.
enum class Feed { whole, bytewise, halves };

// Builds a new terminal and stream per call, so nothing carries over from one feed to the next.
// The default of 4 rows matches the 4 that read_case demands.
Outcome run(const std::string& bytes, Feed feed, uint16_t cols = 12, uint16_t rows = 4) {
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = cols;
  options.rows = rows;
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // returns an Outcome.
  EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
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
      // The second call takes the remainder, so an odd length loses nothing: 7 bytes go in as 3
      // and 4.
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

using ::halvane::testing::CaseBlock;

// The expected outcome of a case, or the reason it cannot be read.
std::string read_case(const CaseBlock& c, std::string& bytes, Outcome& expected, int& line) {
  // The flags tell a field that was given from one left out, and send a second copy of it to the
  // error at the end of the chain.
  bool have_in = false, have_screen = false, have_cursor = false, have_reply = false;
  for (const auto& f : c.fields) {
    // Kept at the field in hand, so that an early return blames that field's line.
    line = f.line;
    if (f.key == "case") {
    } else if (f.key == "in" && !have_in) {
      bytes = f.value;
      have_in = true;
    } else if (f.key == "screen" && !have_screen) {
      if (f.rows.size() != 4) return "the screen wants its 4 rows";
      expected.rows = f.rows;
      for (std::string& row : expected.rows) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
      }
      have_screen = true;
    } else if (f.key == "cursor" && !have_cursor) {
      unsigned row = 0, col = 0;
      char end = 0;
      // The %c catches anything after the column: 2;5 converts two values and passes, 2;5x
      // converts three and is refused. Zero is refused as well, since the subtraction below would
      // wrap.
      if (std::sscanf(f.value.c_str(), "%u;%u%c", &row, &col, &end) != 2 || row == 0 || col == 0) {
        return "the cursor wants row;column, from 1";
      }
      expected.row = static_cast<uint16_t>(row - 1);
      expected.col = static_cast<uint16_t>(col - 1);
      have_cursor = true;
    } else if (f.key == "reply" && !have_reply) {
      expected.reply = f.value;
      have_reply = true;
    } else {
      return "a screen case takes case:, in:, screen:, cursor: and reply:, each once, not another " + f.key + ":";
    }
  }
  line = c.line;
  // reply: may be left out; the expected reply then stays empty, and the terminal must write
  // nothing back.
  if (!have_in || !have_screen || !have_cursor) return "the case wants in:, screen: and cursor:";
  return "";
}

class ScreenEdgesCases : public ::testing::TestWithParam<CaseBlock> {};

TEST_P(ScreenEdgesCases, Match) {
  const CaseBlock& c = GetParam();
  ASSERT_TRUE(c.error.empty()) << c.error;
  std::string bytes;
  Outcome expected;
  int line = 0;
  if (const std::string error = read_case(c, bytes, expected, line); !error.empty()) {
    ADD_FAILURE_AT(c.file.c_str(), line) << error;
    return;
  }
  const ::halvane::testing::CaseField* what = c.find("case");
  // Built by hand and not with SCOPED_TRACE, so that a failure names the case's file and line and
  // not this one.
  const ::testing::ScopedTrace trace(c.file.c_str(), c.line,
                                     (what ? what->value + ": " : "") + ::halvane::testing::show_bytes(bytes));
  // The three feeds must end in the same outcome; in a failure message 0 is whole, 1 bytewise and
  // 2 halves.
  for (const Feed feed : {Feed::whole, Feed::bytewise, Feed::halves}) {
    EXPECT_EQ(run(bytes, feed), expected) << "feed " << static_cast<int>(feed);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ScreenEdgesCases,
                         ::testing::ValuesIn(::halvane::testing::read_case_files(std::string(HALVANE_SOURCE_DIR) + "/engine/vt/cases/screen")),
                         [](const auto& info) { return info.param.id; });

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A DCS with more parameters than a sequence holds (24) is not hooked; its
// data still passes.
TEST(ScreenEdges, DcsWithMoreParametersThanFitIsNotHooked) {
  // n separators make n + 1 parameters: 23 give 24, the most that fit, and 24 is the first count
  // that gives too many.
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
    // The 24th parameter, the 2, must still close the recorded list.
    if (separators < 24) { EXPECT_NE(lines.front().find("2 }"), std::string::npos) << lines.front(); }
  }
}

}  // namespace
}  // namespace halvane::vt
