// REP against the same count of single prints: the same screen, cursor and
// wrap flags from random starting states, while a long repeat writes about
// a screen's worth of copies whatever its count.
#include "vt/print_repeat.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>

#include "terminal/testing/test_terminal.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

using namespace halvane;

using Side = terminal::testing::TestTerminal;

// Every action as the terminal handler takes it, but a repeat as that many prints.
struct PrintEachCopy {
  vt::TerminalHandler inner;
  void vt(const vt::Action& a) {
    if (a.tag != vt::ActionTag::print_repeat) return inner.vt(a);
    if (!inner.term->previous_char) return;
    for (uint32_t i = 0; i < std::max<uint32_t>(a.value, 1); ++i) (void)inner.term->print(*inner.term->previous_char);
  }
};

void feed(auto& stream, const std::string& bytes) {
  stream.next_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string random_start(std::mt19937& random, uint16_t cols, uint16_t rows) {
  static const char* const kPieces[] = {"\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b[?2027h", "\x1b[?2027l",
                                        "\x1b[?69h\x1b[3;6s", "\x1b[?69l", "\x1b[2;4r", "\x1b[r", "\x1b[?6h",
                                        "\x1b[?6l", "\x1b[7m", "\r\n", "\xe4\xb8\xad", "\xcc\x81", "ab", "\x1b[K"};
  // A screen full of letters shows which rows a repeat left as they were.
  std::string out = random() % 2 == 0 ? "\x1b#8" : "";
  const int n = static_cast<int>(random() % 8);
  for (int i = 0; i < n; ++i) {
    if (random() % 3 == 0) {
      out += "\x1b[" + std::to_string(random() % (rows + 1)) + ";" + std::to_string(random() % (cols + 2)) + "H";
    } else {
      out += kPieces[random() % std::size(kPieces)];
    }
  }
  return out;
}

void expect_same(terminal::Terminal& a, terminal::Terminal& b) {
  ASSERT_EQ(vt::plain_text(a, false), vt::plain_text(b, false));
  const auto& ca = a.screen().cursor;
  const auto& cb = b.screen().cursor;
  ASSERT_EQ(ca.x, cb.x);
  ASSERT_EQ(ca.y, cb.y);
  ASSERT_EQ(ca.pending_wrap, cb.pending_wrap);
  for (uint16_t y = 0; y < a.rows; ++y) {
    using terminal::Point;
    const auto pa = a.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
    const auto pb = b.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
    ASSERT_EQ(pa->row().wrap(), pb->row().wrap()) << "row " << y;
    ASSERT_EQ(pa->row().wrap_continuation(), pb->row().wrap_continuation()) << "row " << y;
    const terminal::Cell* cells_a = pa->node->page.get_cells(pa->row());
    const terminal::Cell* cells_b = pb->node->page.get_cells(pb->row());
    for (uint16_t x = 0; x < a.cols; ++x) {
      ASSERT_EQ(cells_a[x].wide(), cells_b[x].wide()) << x << "," << y;
      ASSERT_EQ(cells_a[x].has_grapheme(), cells_b[x].has_grapheme()) << x << "," << y;
    }
  }
}

}  // namespace

// Narrow, wide, box drawing, regional indicators (which pair), an emoji
// modifier and a Hangul leading consonant (which join their own kind under
// grapheme clustering), with and without wraparound, insert mode, margins.
TEST(PrintRepeat, EndsAsTheSameCountOfSinglePrints) {
  const char* const kCharacters[] = {"x", "\xe4\xb8\xad", "\xe2\x94\x80", "\xf0\x9f\x87\xa6", "\xf0\x9f\x8f\xbb",
                                     "\xe1\x84\x80", "\xc3\xa9", "\xf0\x9f\x98\x80"};
  std::mt19937 random(79);
  for (const auto& [cols, rows] : {std::pair<uint16_t, uint16_t>{7, 4}, {12, 5}, {1, 3}}) {
    for (int trial = 0; trial < 150; ++trial) {
      Side fast(cols, rows), slow(cols, rows);
      vt::Stream<vt::TerminalHandler> fast_stream{vt::TerminalHandler(fast.t)};
      vt::Stream<PrintEachCopy> slow_stream{PrintEachCopy{vt::TerminalHandler(slow.t)}};
      const std::string start = random_start(random, cols, rows);
      const char* character = kCharacters[random() % std::size(kCharacters)];
      const uint32_t counts[] = {1, 2, cols, static_cast<uint32_t>(cols * rows + 3), static_cast<uint32_t>(500 + random() % 500)};
      const uint32_t count = counts[random() % std::size(counts)];
      const std::string bytes = start + character + "\x1b[" + std::to_string(count) + "b";
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows) + " trial " + std::to_string(trial) + " count " +
                   std::to_string(count));
      feed(fast_stream, bytes);
      feed(slow_stream, bytes);
      ASSERT_NO_FATAL_FAILURE(expect_same(fast.t, slow.t));
      // What follows the repeat lands in the same place too.
      feed(fast_stream, "z\r\nq");
      feed(slow_stream, "z\r\nq");
      ASSERT_NO_FATAL_FAILURE(expect_same(fast.t, slow.t));
    }
  }
}

// The work of a repeat stops growing with its count once it passes what the
// screen shows: twice the count writes no more copies.
TEST(PrintRepeat, ALongRepeatWritesAboutAScreenOfCopies) {
  struct Case {
    const char* name;
    uint32_t codepoint;
    bool clustering;
  };
  const Case cases[] = {{"narrow", 'x', false},        {"wide", 0x4E2D, false},
                        {"pairs", 0x1F1E6, true},      {"joining", 0x1F3FB, true},
                        {"clustered narrow", 0x2500, true}};
  constexpr uint16_t kCols = 80, kRows = 24;
  const uint64_t screen = uint64_t{kCols} * kRows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t printed[2] = {};
    for (int i = 0; i < 2; ++i) {
      Side side(kCols, kRows);
      side.t.modes.set(terminal::modes::mode::grapheme_cluster, c.clustering);
      const vt::Repeated r = vt::print_repeat(side.t, c.codepoint, i == 0 ? 65535 : 2 * 65535);
      ASSERT_TRUE(r.status);
      printed[i] = r.printed;
      EXPECT_LE(r.printed, screen + 4 * kCols);
    }
    EXPECT_LE(printed[1], printed[0] + 2 * kCols);
  }
}
