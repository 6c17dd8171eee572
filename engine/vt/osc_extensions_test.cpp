/*
 * Checks the OSC 9, 66, 5522 and 3008 rules from raw string to parsed command. Table rows give the
 * string, the short text form of the expected command and the log lines it should cause; "none"
 * means that no command came back. Cases that depend on the buffer size or the terminator drive a
 * parser directly. The rows also pin down lenient readings, so a stricter rule will fail here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt/osc.h"
#include "vt/testing/osc_strings.h"

namespace halvane::vt {
namespace {

using testing::check;
using testing::describe;

// Rows sit in pairs around each limit. 50000 is capped while 70000 no longer fits 16 bits and
// falls back to 100; "9;4;1" reports 0 while "9;4;1;x" reports no value. Incomplete forms such as
// "9;10;" must come back as notifications with the text unaltered. In the xterm and progress
// results a dash stands for an unset value.
TEST(OscExtensions, Osc9NotificationsAndConEmu) {
  // Progress states: 0 remove, 1 set, 2 error, 3 indeterminate, 4 pause.
  check({
      {"9;hello", "notify '' 'hello'", {}},
      {"9;", "notify '' ''", {}},
      {"9;1", "notify '' '1'", {}},
      {"9;13", "notify '' '13'", {}},
      {"9;1;250", "sleep 250", {}},
      {"9;1;50000", "sleep 10000", {}},
      {"9;1;70000", "sleep 100", {}},
      {"9;1;", "sleep 100", {}},
      {"9;1;x", "sleep 100", {}},
      {"9;10", "xterm_emulation 1 1", {}},
      {"9;10;0", "xterm_emulation 0 0", {}},
      {"9;10;1x", "xterm_emulation 1 1", {}},
      {"9;10;2", "xterm_emulation - 0", {}},
      {"9;10;3", "xterm_emulation - 1", {}},
      {"9;10;", "notify '' '10;'", {}},
      {"9;10;7", "notify '' '10;7'", {}},
      {"9;11;note", "comment 'note'", {}},
      {"9;12", "prompt 1 ''", {}},
      {"9;12x", "prompt 1 ''", {}},
      {"9;2;Hi;there", "message_box 'Hi;there'", {}},
      {"9;2", "notify '' '2'", {}},
      {"9;3;", "tab_title reset", {}},
      {"9;3;T", "tab_title 'T'", {}},
      {"9;3", "notify '' '3'", {}},
      {"9;4;1", "progress 1 0", {}},
      {"9;4;1;150", "progress 1 100", {}},
      {"9;4;1;40", "progress 1 40", {}},
      {"9;4;1;x", "progress 1 -", {}},
      {"9;4;1;99999999999999999999999", "progress 1 -", {}},
      {"9;4;2;40", "progress 2 40", {}},
      {"9;4;2", "progress 2 -", {}},
      {"9;4;4;10", "progress 4 10", {}},
      {"9;4;0;50", "progress 0 -", {}},
      {"9;4;3;40", "progress 3 -", {}},
      {"9;4;5", "notify '' '4;5'", {}},
      {"9;4;", "notify '' '4;'", {}},
      {"9;4", "notify '' '4'", {}},
      {"9;5", "wait_input", {}},
      {"9;5zz", "wait_input", {}},
      {"9;6;macro", "guimacro 'macro'", {}},
      {"9;7;cmd.exe", "run_process 'cmd.exe'", {}},
      {"9;8;PATH", "env 'PATH'", {}},
      {"9;9;/tmp", "pwd '/tmp'", {}},
      {"9;9", "notify '' '9'", {}},
      {"9;x;y", "notify '' 'x;y'", {}},
  });
}

// Each string fills the payload buffer to the last byte. Commands that keep just numbers still
// parse, but a message box needs one more byte for its closing zero and is lost.
TEST(OscExtensions, Osc9CasesThatNeedNoTerminatorSurviveAFullBuffer) {
  osc::Parser parser;
  // The leading "9;" is not stored. "4;1;" adds four bytes to these digits, and "1;" or "2;" with
  // the final "xx" adds four as well, so each payload is exactly kBufferSize long.
  const std::string digits(osc::Parser::kBufferSize - 4, '7');
  EXPECT_EQ(describe(testing::parse(parser, "9;4;1;" + digits)), "progress 1 -");
  // The digits with "xx" are no valid number, hence the default of 100.
  EXPECT_EQ(describe(testing::parse(parser, "9;1;" + digits + "xx")), "sleep 100");
  EXPECT_EQ(describe(testing::parse(parser, "9;2;" + digits + "xx")), "none");
}

// Without metadata the scale is 1 and the other numbers are 0, and a refused value leaves those
// defaults in place. The text limit is tested at 4096 and 4097 bytes; the longer one must fail in
// the rule with its own message, so the parser's storage has to hold more than the rule accepts.
// C2 85 is valid UTF-8 but a control character, while a lone C3 is cut short; both give the same
// message.
TEST(OscExtensions, KittyTextSizing) {
  const std::string scope = "kitty_text_sizing: ";
  check({
      {"66;s=2;hi", "sizing s=2 w=0 n=0 d=0 v=0 h=0 'hi'", {}},
      {"66;;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {}},
      {"66;s=7:w=7:n=15:d=15:v=2:h=1;x", "sizing s=7 w=7 n=15 d=15 v=2 h=1 'x'", {}},
      {"66;s=3:s=4;x", "sizing s=4 w=0 n=0 d=0 v=0 h=0 'x'", {}},
      {"66;s=9;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "invalid value for key 's': error.InvalidValue"}},
      {"66;s=0;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "invalid value for key 's': error.InvalidValue"}},
      {"66;w=;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "invalid value for key 'w': error.InvalidValue"}},
      {"66;x=1;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "unknown key: 'x'"}},
      {"66;s=2:;hi", "sizing s=2 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "key must be a single character"}},
      {"66;ss=2;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "key must be a single character"}},
      {"66;s;hi", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'hi'", {scope + "missing value"}},
      {"66;hi", "none", {scope + "missing semicolon before payload"}},
      {"66;;a\tb", "none", {scope + "payload is not escape code safe UTF-8"}},
      {"66;;a\xc2\x85", "none", {scope + "payload is not escape code safe UTF-8"}},
      {"66;;a\xc3", "none", {scope + "payload is not escape code safe UTF-8"}},
      {"66;;caf\xc3\xa9", "sizing s=1 w=0 n=0 d=0 v=0 h=0 'caf\xc3\xa9'", {}},
      {"66;;" + std::string(4096, 'x'), "sizing s=1 w=0 n=0 d=0 v=0 h=0 '" + std::string(4096, 'x') + "'", {}},
      {"66;;" + std::string(4097, 'x'), "none", {scope + "payload is too long"}},
  });
}

// The dash marks a missing payload and '' an empty one, a difference the rule has to preserve.
TEST(OscExtensions, KittyClipboard) {
  check({
      {"5522;type=read", "kitty_clipboard 'type=read' - bel", {}},
      {"5522;type=write;aGk=", "kitty_clipboard 'type=write' 'aGk=' bel", {}},
      {"5522;", "kitty_clipboard '' - bel", {}},
      {"5522;;", "kitty_clipboard '' '' bel", {}},
  });
  // The table's strings end with BEL. Here 0x1B is passed instead, and a terminator that is
  // neither BEL nor a cancel byte is recorded as ST.
  osc::Parser parser;
  EXPECT_EQ(describe(testing::parse(parser, "5522;type=read", 0x1B)), "kitty_clipboard 'type=read' - st");
}

// IDs of 64 and 65 bytes test both sides of the limit. An empty payload fails without a log line,
// unlike the other rejected rows. The literal "a\xc3" "b" is split because a hex escape takes in
// as many hex digits as follow, and 'b' is one.
TEST(OscExtensions, ContextSignals) {
  const std::string scope = "osc_context_signal: ";
  check({
      {"3008;start=abc;x=1", "context start 'abc' 'x=1'", {}},
      {"3008;end=abc", "context end 'abc' ''", {}},
      {"3008;start=" + std::string(64, 'i'), "context start '" + std::string(64, 'i') + "' ''", {}},
      {"3008;", "none", {}},
      {"3008;stop=abc", "none", {scope + "OSC 3008: expected 'start=' or 'end=' prefix, got: stop=abc"}},
      {"3008;stop=abcdefghij", "none", {scope + "OSC 3008: expected 'start=' or 'end=' prefix, got: stop=abcde"}},
      {"3008;start=", "none", {scope + "OSC 3008: missing context ID"}},
      {"3008;start=;x", "none", {scope + "OSC 3008: context ID length 0 out of range (1-64)"}},
      {"3008;start=" + std::string(65, 'i'), "none", {scope + "OSC 3008: context ID length 65 out of range (1-64)"}},
      {"3008;start=a\xc3" "b", "none", {scope + "OSC 3008: invalid character 0xc3 in context ID"}},
  });
}

}  // namespace
}  // namespace halvane::vt
