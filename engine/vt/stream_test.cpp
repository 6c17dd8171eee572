#include "vt/stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vt/test_log.h"
#include "vt/test_recorder.h"

namespace halvane::vt {
namespace {

using testing::LogCapture;
using testing::Recorder;
using Lines = std::vector<std::string>;

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Feeds each piece with next_bytes.
Lines feed(std::initializer_list<std::string_view> pieces) {
  Lines lines;
  Stream<Recorder> stream(Recorder{&lines});
  for (auto piece : pieces) stream.next_bytes(bytes_of(piece));
  return lines;
}

Lines feed_bytewise(std::string_view input) {
  Lines lines;
  Stream<Recorder> stream(Recorder{&lines});
  for (uint8_t b : bytes_of(input)) stream.next(b);
  return lines;
}

TEST(VtStream, Utf8AcrossCallsAndInvalidInput) {
  struct Case {
    std::vector<std::string_view> pieces;
    Lines expected;
  };
  const Case cases[] = {
      {{"\xE2\x82", "\xAC"}, {"print '\xE2\x82\xAC' (U+20AC)"}},
      {{"\xE2\x82\x41"}, {"print '\xEF\xBF\xBD' (U+FFFD)", "print 'A' (U+41)"}},
      {{"\x80"}, {"print '\xEF\xBF\xBD' (U+FFFD)"}},
      {{"\xC0\x80"}, {"print '\xEF\xBF\xBD' (U+FFFD)", "print '\xEF\xBF\xBD' (U+FFFD)"}},
      {{"\xE2\x82\x1B[A"}, {"print '\xEF\xBF\xBD' (U+FFFD)", "cursor_up 1"}},
      {{"\xE2\x82", "\x1B[A"}, {"print '\xEF\xBF\xBD' (U+FFFD)", "cursor_up 1"}},
      {{"\x1B\x1B[A"}, {"cursor_up 1"}},
      {{"\x1B[1\x07" "0m"}, {"bell", "set_attribute unknown { 10 }"}},
      {{"a\r\n\tb"}, {"print 'a' (U+61)", "carriage_return", "linefeed", "horizontal_tab 1", "print 'b' (U+62)"}},
      {{"\x0E\x0F"}, {"invoke_charset GL<-G1", "invoke_charset GL<-G0"}},
  };
  for (const Case& c : cases) {
    Lines lines;
    Stream<Recorder> stream(Recorder{&lines});
    std::string all;
    for (auto piece : c.pieces) {
      stream.next_bytes(bytes_of(piece));
      all += piece;
    }
    EXPECT_EQ(lines, c.expected) << all;
    EXPECT_EQ(feed_bytewise(all), c.expected) << all;
  }
}

TEST(VtStream, C1ByteInTextIsInvalidButActsAfterEsc) {
  LogCapture log;
  EXPECT_EQ(feed({"\x85"}), Lines{"print '\xEF\xBF\xBD' (U+FFFD)"});
  EXPECT_EQ(feed({"\x1B\x85"}), Lines{"next_line"});
  EXPECT_EQ(log.lines(), Lines{"stream: executing C1 0x85 as ESC E"});
}

// Controls without meaning, DEL and C1 codepoints never become printed cells.
TEST(VtStream, UnusableControlsInTextAreNotPrinted) {
  LogCapture log;
  EXPECT_EQ(feed({"a\x11\x7F\xC2\x85" "b"}), (Lines{"print 'a' (U+61)", "print 'b' (U+62)"}));
  EXPECT_EQ(log.lines(), Lines{"stream: invalid C0 character, ignoring: 0x11"});
}

TEST(VtStream, ControlsInsideSequences) {
  LogCapture log;
  // Inside CSI parameters 0x11 is ignored silently.
  EXPECT_EQ(feed({"\x1B[3\x11" "A"}), Lines{"cursor_up 3"});
  EXPECT_TRUE(log.lines().empty());
  // Inside an ESC sequence it is executed and warned about; the sequence goes on.
  EXPECT_EQ(feed({"\x1B(\x1F" "0"}), Lines{"configure_charset G0=dec_special"});
  EXPECT_EQ(log.lines(), Lines{"stream: invalid C0 character, ignoring: 0x1f"});
}

TEST(VtStream, StringsPassThrough) {
  EXPECT_EQ(feed({"\x1B]0;ti", "tle\x07"}), Lines{"osc_dispatch .{ .change_window_title = { 116, 105, 116, 108, 101 } }"});
  EXPECT_EQ(feed({"\x1BP1;2|d\x1B\\"}),
            (Lines{"dcs_hook .{ .intermediates = {  }, .params = { 1, 2 }, .final = 124 }", "dcs_put 100",
                   "dcs_unhook"}));
  EXPECT_EQ(feed({"\x1B_G\x1B\\"}), (Lines{"apc_start", "apc_put 71", "apc_end"}));
}

TEST(VtStream, ChunkBoundaryAt4096ChangesNothing) {
  for (const std::string tail : {"\xE2\x82\xAC", "\x1B[12;3H", "\x1B]2;abc\x07"}) {
    for (size_t offset = 0; offset < tail.size(); ++offset) {
      std::string input(4096 - 1 - offset, 'x');
      input += tail + "y";
      EXPECT_EQ(feed({input}), feed_bytewise(input)) << offset;
    }
  }
}

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/engine/vt/testdata/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Real program output split at random points gives the actions of the same
// bytes fed one at a time.
TEST(VtStream, RandomSplitsEqualBytewiseFeeding) {
  LogCapture log;  // keeps the warnings of real output off the terminal
  for (const char* name :
       {"ls_color.typescript", "git_log_graph.typescript", "top_redraw.typescript", "vim_session.typescript"}) {
    const std::string input = read_file(name);
    ASSERT_GT(input.size(), 1000u) << name;
    const Lines expected = feed_bytewise(input);
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
      Lines lines;
      Stream<Recorder> stream(Recorder{&lines});
      size_t at = 0;
      while (at < input.size()) {
        const size_t n = std::min<size_t>(input.size() - at, random() % 97);
        stream.next_bytes(bytes_of(std::string_view(input).substr(at, n)));
        at += n;
      }
      ASSERT_EQ(lines, expected) << name << " round " << round;
    }
    const Lines whole = feed({input});
    EXPECT_EQ(whole, expected) << name;
  }
}

}  // namespace
}  // namespace halvane::vt
