/*
 * Feeds byte strings to the parser and compares the actions that come out, rendered as text by
 * format_action, with exact expected strings. A second part sets the state machine against the
 * one-pass CSI readers: read_by_states gives the reference, read_plain and read_short bring the
 * readers' results into the same PlainRead shape, and a randomized test compares them. A reader
 * may decline a sequence by returning used 0, so agreement is demanded where it took one. Parser
 * state lives in the Parser object, so tests that check it afterwards, or feed several strings in
 * a row, pass their own.
 */
#include "vt/parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vt/format.h"
#include "platform/testing/process_state.h"

namespace halvane::vt {
namespace {

using halvane::testing::LogCapture;

// One byte can yield up to three actions, and they are appended in slot order, so the output keeps
// the order in which the parser issued them. The caller's parser is left in whatever state the
// last byte brought it to.
std::vector<std::string> run(Parser& parser, std::string_view bytes) {
  std::vector<std::string> out;
  for (unsigned char b : bytes) {
    ParserStep step = parser.next(b);
    for (int i = 0; i < 3; ++i) {
      if (!step.present[i]) continue;
      StringSink sink;
      format_action(sink, step.actions[i]);
      out.push_back(sink.str());
    }
  }
  return out;
}

// A fresh parser for the call, so nothing carries over from one string to the next.
std::vector<std::string> run(std::string_view bytes) {
  Parser parser;
  return run(parser, bytes);
}

TEST(VtParser, ColonSubParametersOnlyForSgr) {
  LogCapture log;
  // Mask 15 is binary 1111: one bit for each of the four colons between the five parameters.
  EXPECT_EQ(run("\x1b[38:2:10:20:30m"),
            std::vector<std::string>{"terminal.Parser.Action{ .csi_dispatch = .{ .intermediates = {  }, .params = "
                                     "{ 38, 2, 10, 20, 30 }, .params_sep = .{ .mask = 15 }, .final = 109 } }"});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(run("\x1b[38:2:10:20:30H").empty());
  // Stops the test here if no line was logged, since the next check indexes the first one.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "parser: CSI colon or mixed separators only allowed for 'm' command, got: terminal.Parser.Action{ "
            ".csi_dispatch = .{ .intermediates = {  }, .params = { 38, 2, 10, 20, 30 }, .params_sep = .{ .mask = 15 "
            "}, .final = 72 } }");
}

TEST(VtParser, ParameterShapes) {
  struct Case {
    const char* input;
    const char* params;
  };
  // A number not followed by ';' and a ';' itself both close a parameter, but nothing after the
  // last ';' adds none: "5;" gives { 5 } and ";" alone gives { 0 }. Values past 65535 stay at
  // 65535 instead of wrapping, so 65536 does not become 0.
  const Case cases[] = {
      {"\x1b[m", "{  }"},
      {"\x1b[;m", "{ 0 }"},
      {"\x1b[5;m", "{ 5 }"},
      {"\x1b[;;7m", "{ 0, 0, 7 }"},
      {"\x1b[99999A", "{ 65535 }"},
      {"\x1b[6553A", "{ 6553 }"},
      {"\x1b[65536A", "{ 65535 }"},
  };
  for (const Case& c : cases) {
    auto actions = run(c.input);
    // The message skips the ESC byte, which would garble a terminal showing the failure.
    ASSERT_EQ(actions.size(), 1u) << c.input + 1;
    EXPECT_NE(actions[0].find(std::string(".params = ") + c.params + ","), std::string::npos) << actions[0];
  }
}

TEST(VtParser, TwentyFourParametersDispatchTwentyFiveVanish) {
  LogCapture log;
  std::string p24 = "\x1b[";
  for (int i = 0; i < 24; ++i) p24 += (i ? ";" : "") + std::to_string(i + 1);
  auto actions = run(p24 + "m");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_NE(actions[0].find("23, 24 }"), std::string::npos);
  // One parameter too many drops the whole dispatch, and the log stays empty as well.
  EXPECT_TRUE(run(p24 + ";25m").empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(VtParser, FifthIntermediateIsDroppedWithWarning) {
  LogCapture log;
  // Space, '!', '"' and '#' are kept as 32 to 35. The '$' is the fifth and is lost, yet 'F' still
  // dispatches with the four that fit.
  EXPECT_EQ(run("\x1b !\"#$F"), std::vector<std::string>{"terminal.Parser.Action{ .esc_dispatch = .{ "
                                                          ".intermediates = { 32, 33, 34, 35 }, .final = 70 } }"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"parser: invalid intermediates count"});
}

TEST(VtParser, OscEndsOnBelOrEsc) {
  Parser parser;
  EXPECT_EQ(run(parser, "\x1b]0;title\x07"),
            std::vector<std::string>{"terminal.Parser.Action{ .osc_dispatch = "
                                     ".{ .change_window_title = { 116, 105, 116, 108, 101 } } }"});
  EXPECT_EQ(parser.state, State::ground);
  EXPECT_EQ(run(parser, "\x1b]10;?\x07"),
            std::vector<std::string>{"terminal.Parser.Action{ .osc_dispatch = .{ .color_operation = "
                                     ".{ .op = .osc_10, .requests = { ... }, .terminator = .bel } } }"});
  // Inside an OSC string 0x9C is data, not a terminator: it is the second byte of a UTF-8
  // character here, and even the stray one after it is kept. ESC closes the string, and the
  // backslash then dispatches as an escape of its own.
  auto actions = run(parser, "\x1b]0;t\xc3\x9c\x9c\x1b\\");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0],
            "terminal.Parser.Action{ .osc_dispatch = .{ .change_window_title = { 116, 195, 156, 156 } } }");
  EXPECT_EQ(actions[1], "terminal.Parser.Action{ .esc_dispatch = .{ .intermediates = {  }, .final = 92 } }");
}

TEST(VtParser, CancelAbandonsSequence) {
  // The literal is split because 'A' is a hex digit and would otherwise be read as part of the
  // \x18 escape.
  EXPECT_EQ(run("\x1b[12\x18" "A"), (std::vector<std::string>{"terminal.Parser.Action{ .execute = 0x18 }",
                                                              "terminal.Parser.Action{ .print = 'A' (U+41) }"}));
  // A cancelled OSC string is not carried out.
  EXPECT_EQ(run("\x1b]2;x\x1a"), (std::vector<std::string>{"terminal.Parser.Action{ .execute = 0x1a }"}));
}

TEST(VtParser, DcsPassthrough) {
  EXPECT_EQ(run("\x1bP1;2|data\x1b\\"),
            (std::vector<std::string>{
                "terminal.Parser.Action{ .dcs_hook = .{ .intermediates = {  }, .params = { 1, 2 }, .final = 124 } }",
                "terminal.Parser.Action{ .dcs_put = 0x64 }", "terminal.Parser.Action{ .dcs_put = 0x61 }",
                "terminal.Parser.Action{ .dcs_put = 0x74 }", "terminal.Parser.Action{ .dcs_put = 0x61 }",
                "terminal.Parser.Action{ .dcs_unhook = void }",
                "terminal.Parser.Action{ .esc_dispatch = .{ .intermediates = {  }, .final = 92 } }"}));
  // 8-bit ST ends DCS passthrough.
  auto actions = run("\x90q\x41\x9c");
  // 8-bit ST is a single byte, so no esc_dispatch follows the unhook as it does after ESC and a
  // backslash.
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[2], "terminal.Parser.Action{ .dcs_unhook = void }");
}

TEST(VtParser, ApcString) {
  EXPECT_EQ(run("\x1b_Ga=q\x1b\\"),
            (std::vector<std::string>{
                "terminal.Parser.Action{ .apc_start = void }", "terminal.Parser.Action{ .apc_put = 0x47 }",
                "terminal.Parser.Action{ .apc_put = 0x61 }", "terminal.Parser.Action{ .apc_put = 0x3d }",
                "terminal.Parser.Action{ .apc_put = 0x71 }", "terminal.Parser.Action{ .apc_end = void }",
                "terminal.Parser.Action{ .esc_dispatch = .{ .intermediates = {  }, .final = 92 } }"}));
}

TEST(VtParser, ColonRightAfterEntryIsIgnored) {
  Parser parser;
  // The rest of the sequence is swallowed up to its final 'm', which brings the parser back to
  // ground without a dispatch.
  EXPECT_TRUE(run(parser, "\x1b[:5m").empty());
  EXPECT_EQ(parser.state, State::ground);
}

TEST(VtParser, HighBytesAreIgnoredOutsideOsc) {
  Parser parser;
  EXPECT_TRUE(run(parser, "\x1b[1\xa0\xff").empty());
  EXPECT_EQ(parser.state, State::csi_param);
}

// A CSI as read after ESC [, with `used` counting its final byte. The defaulted equality compares
// length, parameters and final together.
struct PlainRead {
  size_t used = 0;
  std::vector<uint16_t> params;
  uint8_t final = 0;
  bool operator==(const PlainRead&) const = default;
};

// What the states make of the bytes after ESC [: the CSI they dispatch and
// how many bytes it took; used 0 when the first action is anything else.
PlainRead read_by_states(const std::vector<uint8_t>& bytes) {
  // Random input with colons can make the parser log warnings, so they are captured here.
  LogCapture log;
  Parser parser;
  parser.next(0x1B);
  parser.next('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const ParserStep step = parser.next(bytes[i]);
    // No action in the middle slot is normal while parameters are being collected. Any other state
    // reached silently, such as one for intermediates or ignored input, means this is not a plain
    // CSI.
    if (!step.present[1]) {
      if (parser.state == State::csi_entry || parser.state == State::csi_param) continue;
      return {};
    }
    if (step.actions[1].tag != ParserAction::Tag::csi_dispatch) return {};
    const CsiRecord& csi = step.actions[1].csi;
    return {i + 1, {csi.params.begin(), csi.params.end()}, csi.final};
  }
  return {};
}

// A reader's text after the final is the whole run of printable ASCII there,
// up to the end of the input, or 0 for one it did not see the end of.
bool text_after_is_whole_run(const std::vector<uint8_t>& bytes, const PlainCsi& plain) {
  if (plain.text == 0) return true;
  size_t end = plain.used;
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x7E) ++end;
  return end - plain.used == plain.text;
}

PlainRead read_plain(const std::vector<uint8_t>& bytes, PlainCsi (*reader)(const uint8_t*, size_t, uint16_t*),
                     int* text_seen = nullptr) {
  // The vector reader stores eight values at once however few it counts, so the buffer must hold
  // at least eight. Entries from `count` on are not parameters.
  std::array<uint16_t, kMaxParams> params{};
  const PlainCsi plain = reader(bytes.data(), bytes.size(), params.data());
  if (plain.used == 0) return {};
  EXPECT_TRUE(text_after_is_whole_run(bytes, plain)) << plain.text;
  if (text_seen != nullptr && plain.text != 0) ++*text_seen;
  return {plain.used, {params.begin(), params.begin() + static_cast<long>(plain.count)}, bytes[plain.used - 1]};
}

PlainRead read_short(const std::vector<uint8_t>& bytes) {
  const ShortCsi csi = short_csi(bytes.data(), bytes.size());
  if (csi.used == 0) return {};
  std::vector<uint16_t> params = {csi.first, csi.second};
  // Both fields are copied first, then cut to the real count: with count 1 the second is dropped,
  // with 0 both are.
  params.resize(csi.count);
  EXPECT_EQ(csi.final, bytes[csi.used - 1]);
  return {csi.used, params, csi.final};
}

// The one-pass readers of plain CSIs read what the states read, or leave
// the bytes to them: on numbers of every length, empty and trailing
// parameters, many parameters, other parameter bytes and intermediates, and
// sequences cut by the end of the input; and the text they see after the
// final is all of it.
TEST(VtParser, PlainCsiReadersAgreeWithTheStates) {
  // Pieces are joined without separators, so "12" and "123" in a row also make the five-digit
  // 12123. Repeating ";" makes it 3 draws in 17.
  const std::vector<std::string> pieces = {"0", "1", "12", "123", "1234", "12345", "65535", "99999", "0001", ";", ";",
                                           ";", ":", "?", " ", "$", "\x18"};
  const std::string finals = "mHABCDfJKr@~";
  // The fixed seed gives the same sequences on every run, so a failure can be reproduced.
  std::mt19937 random(5);
  const std::string after[] = {"x", "\x1b", "\r", "\x7f", "\x80", "~"};
  int taken_scalar = 0, taken_vector = 0, taken_short = 0, text_seen = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 14);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    // One round in eight adds no final, which leaves the sequence cut short or lets the padding's
    // first byte end it.
    if (random() % 8 != 0) text += finals[random() % finals.size()];
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Text after the sequence, ended or not by another byte.
    const size_t padding = random() % 2 == 0 ? 40 : random() % 6;
    // Forty bytes of padding fill the vector reader's 32-byte load, while zero to five often leave
    // less and take its masked load. Most are "x", so text runs are long, with an occasional other
    // byte to stop them.
    for (size_t k = 0; k < padding; ++k) {
      const std::string& piece = after[random() % 6 == 0 ? random() % std::size(after) : 0];
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    const PlainRead expected = read_by_states(bytes);
    const PlainRead scalar = read_plain(bytes, plain_csi_scalar);
    if (const PlainRead short_read = read_short(bytes); short_read.used != 0) {
      ASSERT_EQ(short_read, expected) << text;
      ++taken_short;
    }
    if (scalar.used != 0) {
      ASSERT_EQ(scalar, expected) << text;
      ++taken_scalar;
    }
    // Without the instructions the vector reader must not be called, so the round ends after the
    // scalar and short checks.
    if (!plain_csi_avx512_usable()) continue;
    const PlainRead vector = read_plain(bytes, plain_csi_avx512, &text_seen);
    if (vector.used != 0) {
      ASSERT_EQ(vector, expected) << text;
      ++taken_vector;
    }
    if (scalar.used != 0) {
      // The vector reader may take more sequences than the scalar one, but not decline one that
      // the scalar one took.
      ASSERT_NE(vector.used, 0u) << text;
    }
  }
  // Readers that declined everything would pass the loop above, so these floors make sure that
  // enough sequences were really compared.
  EXPECT_GT(taken_scalar, 1000);
  EXPECT_GT(taken_short, 1000);
  if (plain_csi_avx512_usable()) {
    EXPECT_GE(taken_vector, taken_scalar);
    EXPECT_GT(text_seen, 1000);
  }
}

}  // namespace
}  // namespace halvane::vt
