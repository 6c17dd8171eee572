// Mode requests (DECRQM) for numbers around the 16-bit edge: a number that
// does not fit gets no answer rather than one for another mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/process_state.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/parser.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace halvane::vt {
namespace {

// What the terminal answers to `input`, fed whole or one byte at a time.
std::string replies_to(std::string_view input, bool byte_by_byte) {
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = 80;
  options.rows = 24;
  EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
  std::string replies;
  TerminalHandler::Callbacks callbacks;
  callbacks.write_pty = [&replies](TerminalHandler&, std::string_view bytes) { replies.append(bytes); };
  Stream<TerminalHandler> stream(TerminalHandler(term, std::move(callbacks)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  if (!byte_by_byte) stream.next_bytes({bytes, input.size()});
  for (size_t i = 0; byte_by_byte && i < input.size(); ++i) stream.next_bytes({bytes + i, 1});
  return replies;
}

TEST(ModeRequest, NumbersAroundSixteenBits) {
  struct Case {
    const char* input;
    const char* reply;
  };
  const Case cases[] = {
      {"\x1b[?25$p", "\x1b[?25;1$y"},                   // a known mode
      {"\x1b[?12345$p", "\x1b[?12345;0$y"},             // unknown, fits
      {"\x1b[?65535$p", "\x1b[?65535;0$y"},             // the largest that fits
      {"\x1b[?0000000000025$p", "\x1b[?25;1$y"},        // long, but small
      {"\x1b[?65536$p", ""},                            // one past
      {"\x1b[?99999$p", ""},
      {"\x1b[?4294967297$p", ""},                       // 1 once wrapped at 32 bits
      {"\x1b[?99999$p\x1b[?25$p", "\x1b[?25;1$y"},      // the next request is answered
      {"\x1b[99999$p", ""},                             // the ANSI form is not answered at all
  };
  testing::LogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(replies_to(c.input, false), c.reply) << c.input;
    EXPECT_EQ(replies_to(c.input, true), c.reply) << c.input << " byte by byte";
  }
}

// The record of the CSI whose parameters are `params`, read byte by byte.
CsiRecord record_of(Parser& parser, std::string_view params) {
  parser.next(0x1b);
  parser.next('[');
  for (const char b : params) parser.next(static_cast<uint8_t>(b));
  CsiRecord csi;
  EXPECT_TRUE(parser.csi_record('A', csi));
  return csi;
}

TEST(ModeRequest, ParserMarksEachParameterThatDidNotFit) {
  Parser parser;
  const CsiRecord csi = record_of(parser, "1;99999;65535;65536;2");
  EXPECT_EQ(std::vector<uint16_t>(csi.params.begin(), csi.params.end()), (std::vector<uint16_t>{1, 65535, 65535, 65535, 2}));
  EXPECT_EQ(csi.params_overflow, 0b01010u);
  EXPECT_EQ(record_of(parser, "7").params_overflow, 0u);  // forgotten by the next sequence
}

}  // namespace
}  // namespace halvane::vt
