#include "vt/stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/process_state.h"
#include "vt/testing/action_recorder.h"
#include "test_paths.h"

namespace halvane::vt {
namespace {

using halvane::testing::LogCapture;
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

template <typename Handler>
Lines feed_split(std::string_view input, std::mt19937& random, size_t max_piece) {
  Lines lines;
  Stream<Handler> stream(Handler{&lines});
  size_t at = 0;
  while (at < input.size()) {
    const size_t n = std::min<size_t>(input.size() - at, random() % max_piece);
    stream.next_bytes(bytes_of(input.substr(at, n)));
    at += n;
  }
  return lines;
}

// Real program output split at random points gives the actions of the same
// bytes fed one at a time, with text as single prints and as runs alike.
TEST(VtStream, RandomSplitsEqualBytewiseFeeding) {
  LogCapture log;  // keeps the warnings of real output off the terminal
  for (const char* name :
       {"ls_color.typescript", "git_log_graph.typescript", "top_redraw.typescript", "vim_session.typescript"}) {
    const std::string input = read_file(name);
    ASSERT_GT(input.size(), 1000u) << name;
    const Lines expected = feed_bytewise(input);
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(feed_split<Recorder>(input, random, 97), expected) << name << " round " << round;
      ASSERT_EQ(feed_split<testing::RunRecorder>(input, random, 97), expected) << name << " runs, round " << round;
      ASSERT_EQ(feed_split<testing::AsciiRunRecorder>(input, random, 97), expected) << name << " ASCII, round " << round;
    }
    EXPECT_EQ(feed({input}), expected) << name;
    EXPECT_EQ(feed_split<testing::RunRecorder>(input, random, 1 << 20), expected) << name;
    EXPECT_EQ(feed_split<testing::AsciiRunRecorder>(input, random, 1 << 20), expected) << name;
  }
}

// Random bytes weighted towards what breaks runs (controls, DEL, ESC and CSI
// pieces, C1 and cut or invalid UTF-8 inside ASCII text) split at random
// points give the bytewise actions, with and without runs.
TEST(VtStream, RandomBytesInRunsEqualBytewiseFeeding) {
  LogCapture log;
  const std::vector<std::string> pieces = {
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!", "x", " ", "~", "\r\n", "\t", "\x1f", "\x7f",
      std::string(1, '\0'),
      "\x11", "\x1b", "\x1b[", "\x1b[12;4H", "\x1b[1;38;2;1;2;3m", "\x1b[38:5:9m", "\x1b[4:3m", "\x1b[?25h",
      "\x1b[3", ";", ":", "m", "\x1b]0;title\x07", "\x1bP1$qm\x1b\\", "\xc2\x85", "\xc2\xa0", "\xe2\x82\xac",
      "\xe2\x82", "\xf0\x9f\x98\x80", "\xf0\x9f", "\xed\xa0\x80", "\x80", "\xff", "\x9b", "\xe0\x80",
      "\xd7\x90\xd7\x91\xd7\x92", "\xe6\x97\xa5\xe6\x9c\xac",
      // Whole sequences of numbers and ';' take a one-pass path: long
      // numbers, empty and trailing parameters, too many, past its window.
      "\x1b[5A", "\x1b[B", "\x1b[0C", "\x1b[2;3D", "\x1b[;H", "\x1b[7;f", "\x1b[1;2;3H", "\x1b[12345;99999H",
      "\x1b[0065535;70000m", "\x1b[1;m", "\x1b[;;m", "\x1b[0m", "\x1b[m", "\x1b[38;2;255;255;255m", "\x1b[48;5;200m",
      "\x1b[38;5m", "\x1b[38;2;1;2m", "\x1b[0;1;31;42;97;107;38;5;3;48;2;1;2;3;4;21;53m",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24m",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25m", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12H",
      "\x1b[0000000000000000000000000000000000001A", "\x1b[12\x08;5H", "\x1b[3;4\x1b[5H",
      // Short ones read with their numbers as values, and the forms next to them.
      "\x1b[H", "\x1b[5;H", "\x1b[0;0f", "\x1b[1234;5H", "\x1b[9999;9999H", "\x1b[12;34m", "\x1b[3;4r",
      "\x1b[1:2H", "\x1b[2;3;H", "\x1b[7B", "\x1b[;7D", "\x1b[12;3\x1b[4H", "\x1b[1 q", "\r", "ab\r",
  };
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 200);
    for (int k = 0; k < count; ++k) input += pieces[random() % pieces.size()];
    const Lines expected = feed_bytewise(input);
    ASSERT_EQ(feed_split<testing::RunRecorder>(input, random, 40), expected) << round;
    ASSERT_EQ(feed_split<testing::RunRecorder>(input, random, 5000), expected) << round;
    ASSERT_EQ(feed_split<Recorder>(input, random, 40), expected) << round;
    ASSERT_EQ(feed_split<testing::AsciiRunRecorder>(input, random, 40), expected) << round;
    ASSERT_EQ(feed_split<testing::AsciiRunRecorder>(input, random, 5000), expected) << round;
    ASSERT_EQ(feed_split<Recorder>(input, random, 5000), expected) << round;
    ASSERT_EQ(feed_split<testing::CursorCallRecorder>(input, random, 40), expected) << round;
    ASSERT_EQ(feed_split<testing::CursorCallRecorder>(input, random, 5000), expected) << round;
  }
}

// Payloads about the fixed buffer's size, and past it into the growable
// one, arrive in one run: the same command, or none, as byte by byte.
TEST(VtStream, OscPayloadsAtTheBufferLimitInOneRun) {
  for (const char* number : {"0", "133", "52"}) {
    for (const size_t length : {2046u, 2047u, 2048u, 2049u, 5000u}) {
      const std::string input = "\x1b]" + std::string(number) + ";" + std::string(length, 'c') + "\x07" "after";
      const Lines bytewise = feed_bytewise(input);
      ASSERT_FALSE(bytewise.empty());
      EXPECT_EQ(bytewise.back(), "print 'r' (U+72)") << "the BEL did not end the OSC";
      EXPECT_EQ(feed({input}), bytewise) << number << " " << length;
    }
  }
}

// Control strings whose data is taken in runs: OSC payloads (the fixed
// buffer's limit included), APC and DCS bodies, every byte that ends,
// cancels or is ignored inside them, and split at random points, give the
// bytewise actions.
TEST(VtStream, StringDataInRunsEqualsBytewiseFeeding) {
  LogCapture log;
  const std::string data(700, 'q');
  const std::vector<std::string> pieces = {
      "\x1b]0;", "\x1b]2;", "\x1b]52;c;", "\x1b]8;;http://x/", "\x1b]133;A", "\x1b]", "\x1b]9", "\x1b_G",
      "\x1b_Ga=t;", "\x1b_25a1;", "\x1bP", "\x1bP1$q", "\x1bP+q", "\x1bPx", "\x1bP1:2q", "\x07", "\x1b\\", "\x18",
      "\x1a", "\x1b", "\x9c", "\x98", "\x9d", "\x90", "\x9b", "\x80", "\x9f", "\xa0", "\xff", "\x7f", "\x01",
      "\x19", "\x1f", std::string(1, '\0'), "\xe2\x82\xac", "abc", "QUFB", data, "x"};
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 60);
    for (int k = 0; k < count; ++k) input += pieces[random() % pieces.size()];
    const Lines expected = feed_bytewise(input);
    ASSERT_EQ(feed_split<Recorder>(input, random, 40), expected) << round;
    ASSERT_EQ(feed_split<Recorder>(input, random, 5000), expected) << round;
    ASSERT_EQ(feed_split<testing::StringRunRecorder>(input, random, 40), expected) << round;
    ASSERT_EQ(feed_split<testing::StringRunRecorder>(input, random, 5000), expected) << round;
  }
}

}  // namespace
}  // namespace halvane::vt
