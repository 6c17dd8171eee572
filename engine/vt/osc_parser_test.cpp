/*
 * Feeds OSC bodies to osc::Parser and compares a text description of the resulting command, or
 * "none" for a rejected body, with the expected one. Several tests send many strings through one
 * parser, so they also check that a string leaves nothing behind for the next. CountingResource
 * and LogCapture show what the parser allocates, gives back and logs. The last test goes through
 * the whole Stream and compares what the handler recorded.
 */
#include "vt/osc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vt/osc_format.h"
#include "vt/testing/osc_strings.h"
#include "vt/stream.h"
#include "platform/testing/process_state.h"
#include "vt/testing/action_recorder.h"

namespace halvane::vt {
namespace {

using testing::CountingResource;
using testing::describe;
using halvane::testing::LogCapture;
using Lines = std::vector<std::string>;

TEST(OscParser, CommandNumbers) {
  // Several rejected numbers are beginnings of accepted ones (300 of 3008, 552 of 5522) or run one
  // digit past one (13373 after 1337), so a partial match must not count. A leading zero is
  // refused too, and "0" without ';' gives nothing while "0;" gives an empty title.
  const std::pair<std::string, std::string> cases[] = {
      {"0", "none"},
      {"0;", "title ''"},
      {"0;x", "title 'x'"},
      {"2;x", "title 'x'"},
      {"6;x", "none"},
      {"3;x", "none"},
      {"30;x", "none"},
      {"300;x", "none"},
      {"55;x", "none"},
      {"552;x", "none"},
      {"77;x", "none"},
      {"01;x", "none"},
      {"a", "none"},
      {";x", "none"},
      {"", "none"},
      {"20;x", "none"},
      {"1000;x", "none"},
      {"99999999999999999999999999;x", "none"},
      {"133;A", "prompt 1 ''"},
      {"1337;CurrentDir=/x", "pwd '/x'"},
      {"13373;x", "none"},
      {"7", "none"},
      {"52", "none"},
      {"0x;y", "none"},
  };
  osc::Parser parser;
  LogCapture log;
  for (const auto& [body, expected] : cases) EXPECT_EQ(describe(testing::parse(parser, body)), expected) << body;
  EXPECT_EQ(log.lines(), Lines{});
}

TEST(OscParser, InlineBufferLimits) {
  osc::Parser parser;
  // n counts the bytes after "2;", which are what the buffer holds: 2047 of them plus the zero
  // make 2048, its full size. The 133 case below reaches the same 2048 without a zero, as "A;" is
  // 2 bytes and the option text 2046.
  const auto title = [&](size_t n) { return describe(testing::parse(parser, "2;" + std::string(n, 't'))); };
  EXPECT_EQ(title(2047), "title '" + std::string(2047, 't') + "'");
  EXPECT_EQ(title(2048), "none");  // no room for the terminating zero
  EXPECT_EQ(title(2049), "none");
  EXPECT_EQ(title(100000), "none");
  // A command that needs no terminating zero may fill the buffer.
  EXPECT_EQ(describe(testing::parse(parser, "133;A;" + std::string(2046, 'o'))),
            "prompt 1 '" + std::string(2046, 'o') + "'");
  // Without an allocator a clipboard payload has only the inline buffer.
  osc::Parser bare(nullptr);
  EXPECT_EQ(describe(testing::parse(bare, "52;c;" + std::string(2000, 'A'))),
            "clipboard c '" + std::string(2000, 'A') + "'");
  EXPECT_EQ(describe(testing::parse(bare, "52;c;" + std::string(3000, 'A'))), "none");
}

TEST(OscParser, TerminatorsAndCancel) {
  osc::Parser parser;
  // The byte handed over at the end decides the recorded terminator: BEL gives bel, and ESC, the
  // first byte of ST, gives st.
  EXPECT_EQ(describe(testing::parse(parser, "5522;x", 0x07)), "kitty_clipboard 'x' - bel");
  EXPECT_EQ(describe(testing::parse(parser, "5522;x", 0x1B)), "kitty_clipboard 'x' - st");
  parser.reset();
  for (char c : std::string_view("10;?")) parser.next(c);
  EXPECT_EQ(describe(parser.end()), "color 1 st");
  // CAN and SUB cancel the string, whatever it held.
  EXPECT_EQ(testing::parse(parser, "52;c;aGk=", 0x18), nullptr);
  // The title is complete and would be accepted with another terminator, so it is SUB alone that
  // makes this null.
  EXPECT_EQ(testing::parse(parser, "2;title", 0x1A), nullptr);
  // And the next string is read as usual.
  EXPECT_EQ(describe(testing::parse(parser, "2;next")), "title 'next'");
}

TEST(OscParser, DroppedStringDoesNotDisturbTheNext) {
  osc::Parser parser;
  EXPECT_EQ(testing::parse(parser, "2;" + std::string(5000, 'x')), nullptr);
  EXPECT_EQ(describe(testing::parse(parser, "8;;u")), "link - 'u'");
  EXPECT_EQ(testing::parse(parser, "9999;x"), nullptr);
  EXPECT_EQ(describe(testing::parse(parser, "7;file:///tmp")), "pwd 'file:///tmp'");
}

TEST(OscParser, LargePayloadsGrowAndGiveMemoryBack) {
  CountingResource memory;
  {
    osc::Parser parser(&memory);
    const std::string data(3 << 20, 'Q');
    const osc::Command* c = testing::parse(parser, "52;c;" + data);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->get<osc::ClipboardContents>()->data == data);
    EXPECT_GT(memory.outstanding, data.size());
    // The command's text lies in the parser's buffer, so c must not be read once reset() has given
    // that memory back.
    parser.reset();
    EXPECT_EQ(memory.outstanding, 0u);
    // Ordinary commands never touch the allocator.
    const size_t before = memory.allocations;
    EXPECT_EQ(describe(testing::parse(parser, "2;t")), "title 't'");
    EXPECT_EQ(describe(testing::parse(parser, "4;1;?")), "color 1 bel");
    EXPECT_EQ(memory.allocations, before);
    // Left without a reset, so that the end of the scope has to give back whatever this string
    // still holds.
    testing::parse(parser, "52;c;x");
  }
  EXPECT_EQ(memory.outstanding, 0u);
}

TEST(OscParser, GrowableBufferFallsBackWhenMemoryIsShort) {
  // A budget of 0 fails every allocation: the short payload still fits the inline buffer, the 4002
  // bytes of the next one do not.
  CountingResource none(0);
  osc::Parser parser(&none);
  EXPECT_EQ(describe(testing::parse(parser, "52;c;aGk=")), "clipboard c 'aGk='");
  EXPECT_EQ(testing::parse(parser, "52;c;" + std::string(4000, 'A')), nullptr);
  // Memory that runs out while growing drops the string without a word.
  CountingResource small(10000);
  osc::Parser limited(&small);
  LogCapture log;
  EXPECT_EQ(testing::parse(limited, "52;c;" + std::string(20000, 'A')), nullptr);
  EXPECT_EQ(small.outstanding, 0u);
  EXPECT_EQ(log.lines(), Lines{});
}

TEST(OscParser, PayloadBeyondItsLimitIsDroppedWithALine) {
  CountingResource memory;
  osc::Parser parser(&memory);
  LogCapture log;
  // The second ';' belongs to the payload, which makes it kTextSizingLimit + 1 bytes, one too
  // many. Unlike running out of memory, passing the limit is logged.
  EXPECT_EQ(testing::parse(parser, "66;;" + std::string(osc::Parser::kTextSizingLimit, 'x')), nullptr);
  EXPECT_EQ(log.lines(), Lines{"osc: OSC 66 payload is larger than 65536 bytes, dropping it"});
  // Its memory is given back at once, not held until the next string.
  EXPECT_EQ(memory.outstanding, 0u);
}

// Reads one number from the process status by field name: "VmRSS:" on a line "VmRSS:   5120 kB"
// gives 5120, as stoul skips the blanks and stops at the unit. Returns 0 when the file cannot be
// read or no line starts with the field.
size_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field)));
  return 0;
}

TEST(OscParser, EndlessClipboardStringKeepsMemoryUnderTheLimit) {
  CountingResource memory;
  osc::Parser parser(&memory);
  // Start the peak afresh so it shows only what this test uses.
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t rss_before = status_kib("VmRSS:");
  LogCapture log;
  parser.reset();
  for (char c : std::string_view("52;c;")) parser.next(c);
  constexpr size_t kPayload = 100u << 20;
  // Sent byte by byte, so the 104857600 bytes never exist as a string of the test's own, which
  // would swamp the measured peak.
  for (size_t i = 0; i < kPayload; ++i) parser.next('A');
  EXPECT_EQ(parser.end(0x07), nullptr);
  const size_t peak_growth = (status_kib("VmHWM:") - rss_before) * 1024;
  EXPECT_LE(memory.peak, osc::Parser::kClipboardLimit * 3 / 2);
  EXPECT_EQ(memory.outstanding, 0u);
  // The limit plus the blocks the buffer grew through, far below the payload.
  EXPECT_LT(peak_growth, 3 * osc::Parser::kClipboardLimit);
  EXPECT_EQ(log.lines(), Lines{"osc: OSC 52 payload is larger than 8388608 bytes, dropping it"});
}

TEST(OscParser, TextForms) {
  osc::Parser parser;
  const auto form = [&](std::string_view body, uint8_t terminator = 0x07) {
    StringSink sink;
    const osc::Command* c = testing::parse(parser, body, terminator);
    if (!c) return std::string("none");
    format_osc_command(sink, *c);
    return sink.str();
  };
  EXPECT_EQ(form("0;hi"), ".{ .change_window_title = { 104, 105 } }");
  EXPECT_EQ(form("2;"), ".{ .change_window_title = {  } }");
  // An empty id reads as null, and an empty URI, as in "8;;" below, ends the link. Texts print as
  // decimal byte values, so 120 is 'x'.
  EXPECT_EQ(form("8;;x"), ".{ .hyperlink_start = .{ .id = null, .uri = { 120 } } }");
  EXPECT_EQ(form("8;id=a;x"), ".{ .hyperlink_start = .{ .id = { 97 }, .uri = { 120 } } }");
  EXPECT_EQ(form("8;;"), ".{ .hyperlink_end = void }");
  EXPECT_EQ(form("52;p;?"), ".{ .clipboard_contents = .{ .kind = 112, .data = { 63 } } }");
  EXPECT_EQ(form("133;D;0"), ".{ .semantic_prompt = .{ .action = .end_command, .options_unvalidated = { 48 } } }");
  EXPECT_EQ(form("11;?", 0x1B), ".{ .color_operation = .{ .op = .osc_11, .requests = { ... }, .terminator = .st } }");
  EXPECT_EQ(form("21;cursor=?"), ".{ .kitty_color_protocol = .{ .list = { ... }, .terminator = .bel } }");
  EXPECT_EQ(form("9;4;1;5"), ".{ .conemu_progress_report = .{ .state = .set, .progress = 5 } }");
  EXPECT_EQ(form("9;10;2"), ".{ .conemu_xterm_emulation = .{ .keyboard = null, .output = false } }");
  EXPECT_EQ(form("9;3;"), ".{ .conemu_change_tab_title = .{ .reset = void } }");
  EXPECT_EQ(form("9;5"), ".{ .conemu_wait_input = void }");
  EXPECT_EQ(form("3008;end=a"), ".{ .context_signal = .{ .action = .end, .id = { 97 }, .metadata = {  } } }");
}

// Through the whole stream: strings split anywhere reach the handler parsed.
TEST(OscParser, ThroughTheStream) {
  Lines lines;
  Stream<testing::Recorder> stream(testing::Recorder{&lines});
  // The literal is split after \x18 because a hex escape takes every hex digit that follows, and
  // 'B' is one.
  const std::string input =
      "\x1b]8;id=a;http://x\x1b\\A\x1b]52;c;aGk=\x07\x1b]2;ab\x18" "B\x1b]7;file:///tmp/a%20b\x1b\\";
  for (size_t i = 0; i < input.size(); ++i) stream.next_bytes({reinterpret_cast<const uint8_t*>(&input[i]), 1});
  // The title cancelled by 0x18 leaves no osc_dispatch, and the 'B' right after it prints, so the
  // stream is out of the string. The %20 in the path arrives undecoded as 37, 50, 48.
  EXPECT_EQ(lines, (Lines{
                       "osc_dispatch .{ .hyperlink_start = .{ .id = { 97 }, .uri = { 104, 116, 116, 112, 58, 47, 47, 120 } } }",
                       "print 'A' (U+41)",
                       "osc_dispatch .{ .clipboard_contents = .{ .kind = 99, .data = { 97, 71, 107, 61 } } }",
                       "print 'B' (U+42)",
                       "osc_dispatch .{ .report_pwd = .{ .value = { 102, 105, 108, 101, 58, 47, 47, 47, 116, 109, "
                       "112, 47, 97, 37, 50, 48, 98 } } }",
                   }));
}

}  // namespace
}  // namespace halvane::vt
