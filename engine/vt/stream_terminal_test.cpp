// The corpus through stream, handler and terminal, against a real tmux pane;
// the handler's run and SGR paths against one action each.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <utility>

#include "platform/testing/process_state.h"
#include "platform/testing/tmux_pane.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "test_paths.h"

namespace {

std::string run(const std::string& command) { return halvane::testing::command_output(command); }

std::string trim_trailing_lines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

TEST(StreamTerminalTmux, CorpusMatchesTmuxScreens) {
  // Sizes the recordings were made at.
  struct Case {
    const char* file;
    int cols, rows;
  };
  const Case cases[] = {{"git_log_graph.typescript", 80, 24}, {"ls_color.typescript", 80, 24},
                        {"top_redraw.typescript", 80, 24},    {"vim_session.typescript", 80, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(VT_TESTDATA) + "/" + c.file;
    const std::string size = "--cols " + std::to_string(c.cols) + " --rows " + std::to_string(c.rows);
    const std::string ours = run(std::string(HALVANE_REPLAY) + " " + size + " < " + path);
    // A server of its own per recording: one that is still going away after
    // kill-server must not take the next session.
    const halvane::testing::TmuxServer tmux;
    const auto theirs = tmux.screen_of_file(c.cols, c.rows, path);
    ASSERT_TRUE(theirs.has_value()) << "tmux never showed the whole recording";
    EXPECT_EQ(trim_trailing_lines(ours), trim_trailing_lines(*theirs));
  }
}

// The handler takes ASCII runs as bytes and an SGR sequence's attributes at
// once; a handler that takes neither gets one action per character and per
// attribute. Both must leave the same terminal, whatever comes around the
// runs: wraps at the margins, insert mode, wide and combining characters,
// pending wraps, protected cells, styles and hyperlinks set before a run,
// cursor moves within and past the margins, origin mode.
namespace {

using namespace halvane;

struct OneActionEach {
  vt::TerminalHandler inner;
  void vt(const vt::Action& a) { inner.vt(a); }
};

struct Side {
  Side(uint16_t cols, uint16_t rows) {
    terminal::Terminal::Options options;
    options.cols = cols;
    options.rows = rows;
    options.max_scrollback = 200;
    EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
  }
  terminal::Terminal term;
};

std::string random_piece(std::mt19937& random, uint16_t cols, uint16_t rows) {
  static const char* const kSgr[] = {"0", "1", "", "38;2;1;2;3", "48;5;17", "1;48;5;200;4", "4:3", "58:2::9:8:7",
                                     "7;27", "99", "38;5;300", "0;31;42;1;2;3;4;5;7;8;9;53;21", "39;49", "38;2;1"};
  static const char* const kOther[] = {"\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[1\"q", "\x1b[0\"q",
                                       "\x1b]8;;http://x\x1b\\", "\x1b]8;;\x1b\\", "\x1b[?69h\x1b[3;9s", "\x1b[?69l",
                                       "\x1b(0", "\x1b(B", "\x1b[3b", "\x1b[K", "\x1b[2J", "\r\n", "\b", "\t",
                                       "\xe4\xb8\x80", "\xcc\x81", "\xf0\x9f\x98\x80", "\xc3\xa9", "\x1b[2@", "\x1b[P",
                                       "\x1b[A", "\x1b[0B", "\x1b[3C", "\x1b[2D", "\x1b[9A", "\x1b[H", "\x1b[;4f",
                                       "\x1b[?6h", "\x1b[?6l", "\x1b[2;4r", "\x1b[r", "\r", "\n"};
  std::string out;
  switch (random() % 5) {
    case 0: {
      const size_t len = random() % 3 == 0 ? random() % (2 * cols + 40) : random() % 6;
      for (size_t i = 0; i < len; ++i) out += static_cast<char>(' ' + random() % 95);
      return out;
    }
    case 1: return "\x1b[" + std::string(kSgr[random() % std::size(kSgr)]) + "m";
    case 2:
      return "\x1b[" + std::to_string(random() % (rows + 2)) + ";" + std::to_string(random() % (cols + 2)) + "H";
    default: return kOther[random() % std::size(kOther)];
  }
}

void expect_same_terminal(terminal::Terminal& a, terminal::Terminal& b, bool check_pages) {
  using terminal::Point;
  ASSERT_EQ(vt::plain_text(a, check_pages), vt::plain_text(b, check_pages));
  const auto& ca = a.screen().cursor;
  const auto& cb = b.screen().cursor;
  ASSERT_EQ(ca.x, cb.x);
  ASSERT_EQ(ca.y, cb.y);
  ASSERT_EQ(ca.pending_wrap, cb.pending_wrap);
  ASSERT_TRUE(ca.style.eql(cb.style));
  ASSERT_EQ(ca.style_id == 0, cb.style_id == 0);
  ASSERT_EQ(a.previous_char, b.previous_char);
  for (uint16_t y = 0; y < a.rows; ++y) {
    const auto pa = a.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
    const auto pb = b.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
    ASSERT_EQ(pa->row().wrap(), pb->row().wrap()) << "row " << y;
    ASSERT_EQ(pa->row().wrap_continuation(), pb->row().wrap_continuation()) << "row " << y;
    const terminal::Page& page_a = pa->node->page;
    const terminal::Page& page_b = pb->node->page;
    const terminal::Cell* cells_a = page_a.get_cells(pa->row());
    const terminal::Cell* cells_b = page_b.get_cells(pb->row());
    for (uint16_t x = 0; x < a.cols; ++x) {
      const terminal::Cell& p = cells_a[x];
      const terminal::Cell& q = cells_b[x];
      SCOPED_TRACE("cell " + std::to_string(x) + "," + std::to_string(y));
      // Style ids may differ (one side interns styles the other never needs); the styles may not.
      terminal::Cell p_bits = p, q_bits = q;
      p_bits.set_style_id(0);
      q_bits.set_style_id(0);
      ASSERT_EQ(p_bits.raw, q_bits.raw);
      ASSERT_EQ(p.style_id() == 0, q.style_id() == 0);
      if (p.style_id() != 0) {
        ASSERT_TRUE(page_a.style(p.style_id()).eql(page_b.style(q.style_id())));
      }
    }
    if (!check_pages) continue;
    // The cursor holds a reference of its own, so exact counts agree only as a verdict.
    ASSERT_TRUE(page_a.verify_integrity().ok());
    ASSERT_TRUE(page_b.verify_integrity().ok());
    ASSERT_EQ(page_a.verify_integrity(terminal::Page::RefCheck::exact).ok(),
              page_b.verify_integrity(terminal::Page::RefCheck::exact).ok());
  }
}

}  // namespace

TEST(StreamTerminalPaths, RunsAndWholeSgrSequencesEqualOneActionEach) {
  std::mt19937 random(11);
  for (const auto& [cols, rows] : {std::pair<uint16_t, uint16_t>{13, 5}, {90, 6}}) {
    for (int trial = 0; trial < 20; ++trial) {
      Side fast(cols, rows), slow(cols, rows);
      vt::Stream<vt::TerminalHandler> fast_stream{vt::TerminalHandler(fast.term)};
      vt::Stream<OneActionEach> slow_stream{OneActionEach{vt::TerminalHandler(slow.term)}};
      for (int step = 0; step < 80; ++step) {
        // One to three pieces in one call: text meets the controls and
        // sequences around it within the stream's own loop.
        std::string piece = random_piece(random, cols, rows);
        for (int more = static_cast<int>(random() % 3); more > 0; --more) piece += random_piece(random, cols, rows);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        fast_stream.next_bytes(bytes);
        slow_stream.next_bytes(bytes);
        SCOPED_TRACE("size " + std::to_string(cols) + "x" + std::to_string(rows) + " trial " + std::to_string(trial) +
                     " step " + std::to_string(step));
        ASSERT_NO_FATAL_FAILURE(expect_same_terminal(fast.term, slow.term, step % 10 == 9));
      }
    }
  }
}

// Once the page's style set is full (one row: the page cannot split to make
// room), an SGR list goes on one attribute at a time, each keeping what it
// can: "0;38;2;..." still resets the style, after a style that was found.
TEST(StreamTerminalPaths, SgrListsOnAFullStyleSetEqualOneActionEach) {
  constexpr uint16_t kCols = 60000;
  Side fast(kCols, 1), slow(kCols, 1);
  vt::Stream<vt::TerminalHandler> fast_stream{vt::TerminalHandler(fast.term)};
  vt::Stream<OneActionEach> slow_stream{OneActionEach{vt::TerminalHandler(slow.term)}};
  std::string bytes;
  // More distinct colours than a page holds styles, each on one cell.
  for (uint32_t i = 0; i < 53400; ++i) {
    if (i % 64 == 0) bytes += "\x1b[0;1mb";  // bold, in use all along
    bytes += "\x1b[0;38;2;" + std::to_string(i & 255) + ";" + std::to_string((i >> 8) & 255) + ";" +
             std::to_string(i >> 16) + "mx";
  }
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  fast_stream.next_bytes(span);
  slow_stream.next_bytes(span);
  ASSERT_TRUE(slow.term.screen().cursor.style.is_default());  // the last colour found no room
  expect_same_terminal(fast.term, slow.term, true);
}

// The parser's attribute is the one the terminal applies: each kind, as a
// program writes it, leaves the cursor style it names, on both paths.
TEST(StreamTerminalSgr, EachAttributeKindReachesTheCursorStyle) {
  using terminal::Color;
  using terminal::RGB;
  using terminal::Style;
  using terminal::Underline;
  const auto style = [](uint16_t flags, Color fg = {}, Color bg = {}, Color underline = {}) {
    Style s;
    s.flags = flags;
    s.fg_color = fg;
    s.bg_color = bg;
    s.underline_color = underline;
    return s;
  };
  const auto underlined = [](Underline kind) {
    Style s;
    s.set_underline(kind);
    return s;
  };
  const struct {
    const char* params;
    Style expected;
  } cases[] = {
      {"1;2;3;5;7;8;9;53", style(Style::kBold | Style::kFaint | Style::kItalic | Style::kBlink | Style::kInverse |
                                 Style::kInvisible | Style::kStrikethrough | Style::kOverline)},
      {"1;2;3;5;7;8;9;53;22;23;25;27;28;29;55", style(0)},
      {"4:3", underlined(Underline::curly)},
      {"4:5", underlined(Underline::dashed)},
      {"21", underlined(Underline::double_)},
      {"4;24", style(0)},
      {"33;44", style(0, Color::palette(3), Color::palette(4))},
      {"97;100", style(0, Color::palette(15), Color::palette(8))},
      {"38;5;196;48:5:21", style(0, Color::palette(196), Color::palette(21))},
      {"38;2;1;2;3;48:2::4:5:6", style(0, Color::rgb(RGB{1, 2, 3}), Color::rgb(RGB{4, 5, 6}))},
      {"58;5;9", style(0, {}, {}, Color::palette(9))},
      {"58:2::7:8:9", style(0, {}, {}, Color::rgb(RGB{7, 8, 9}))},
      {"31;41;58;5;1;39;49;59", style(0)},
      {"1;26;3", style(Style::kBold | Style::kItalic)},
      {"1;31;0", style(0)},
  };
  for (const auto& c : cases) {
    const std::string bytes = "\x1b[" + std::string(c.params) + "m";
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Side whole(10, 2), each(10, 2);
    vt::Stream<vt::TerminalHandler> whole_stream{vt::TerminalHandler(whole.term)};
    vt::Stream<OneActionEach> each_stream{OneActionEach{vt::TerminalHandler(each.term)}};
    whole_stream.next_bytes(span);
    each_stream.next_bytes(span);
    EXPECT_TRUE(whole.term.screen().cursor.style.eql(c.expected)) << c.params << ", the whole list";
    EXPECT_TRUE(each.term.screen().cursor.style.eql(c.expected)) << c.params << ", one action each";
  }
}
