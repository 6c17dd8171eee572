#include "vt/dispatch.h"

#include <gtest/gtest.h>

#include "vt/stream.h"
#include "vt/test_log.h"
#include "vt/test_recorder.h"

namespace halvane::vt {
namespace {

using testing::LogCapture;
using testing::Recorder;
using Lines = std::vector<std::string>;

struct Result {
  Lines actions;
  Lines log;
};

Result run(std::string_view input) {
  LogCapture log;
  Result r;
  Stream<Recorder> stream(Recorder{&r.actions});
  stream.next_bytes({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
  r.log = log.lines();
  return r;
}

struct Case {
  const char* input;
  Lines actions;
  Lines log;
};

void check(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Result r = run(c.input);
    EXPECT_EQ(r.actions, c.actions) << c.input + 1;
    EXPECT_EQ(r.log, c.log) << c.input + 1;
  }
}

TEST(VtDispatch, ControlCodes) {
  check({
      {"\x05\x07\x08\x0B\x0C", {"enquiry", "bell", "backspace", "linefeed", "linefeed"}, {}},
      {"\x00\x01\x02", {}, {}},
      {"\x06", {}, {"stream: invalid C0 character, ignoring: 0x6"}},
      {"\x1B[1\x18", {}, {}},
      {"\x1B(\x18", {}, {"stream: invalid C0 character, ignoring: 0x18"}},
      {"\x1B\x81", {}, {"stream: executing C1 0x81 as ESC A", "stream: invalid charset intermediate: {  }"}},
  });
}

TEST(VtDispatch, EscSequences) {
  check({
      {"\x1B(0\x1B)B\x1B+A",
       {"configure_charset G0=dec_special", "configure_charset G1=ascii", "configure_charset G3=british"},
       {}},
      {"\x1B(U", {}, {"stream: unimplemented ESC action: ESC ( U"}},
      {"\x1B" "A", {}, {"stream: invalid charset intermediate: {  }"}},
      {"\x1B((B", {}, {"stream: invalid charset intermediate: { 40, 40 }"}},
      {"\x1B#8\x1B#3", {"decaln"}, {"stream: unimplemented ESC action: ESC # 3"}},
      {"\x1B(7", {}, {"stream: invalid command: ESC ( 7"}},
      {"\x1B" "7\x1B" "8", {"save_cursor", "restore_cursor"}, {}},
      {"\x1B=\x1B>", {"set_mode 66", "reset_mode 66"}, {}},
      {"\x1B" "D\x1B" "E\x1B" "H\x1B" "M", {"index", "next_line", "tab_set", "reverse_index"}, {}},
      {"\x1BN\x1BO\x1Bn\x1Bo",
       {"invoke_charset GL<-G2 single", "invoke_charset GL<-G3 single", "invoke_charset GL<-G2",
        "invoke_charset GL<-G3"},
       {}},
      {"\x1B~\x1B}\x1B|", {"invoke_charset GR<-G1", "invoke_charset GR<-G2", "invoke_charset GR<-G3"}, {}},
      {"\x1BV\x1BW\x1BZ", {"protected_mode_iso", "protected_mode_off", "device_attributes"}, {}},
      {"\x1B\\\x1B]0;x\x1B\\", {"osc_dispatch .{ .change_window_title = { 120 } }"}, {}},
      {"\x1B" "c\x1B c", {"full_reset"}, {"stream: invalid full reset command: ESC   c"}},
      {"\x1B" "3", {}, {"stream: unimplemented ESC action: ESC  3"}},
  });
}

TEST(VtDispatch, CsiCountsAndPositions) {
  check({
      {"\x1B[0A\x1B[A\x1B[5k", {"cursor_up 0", "cursor_up 1", "cursor_up 5"}, {}},
      {"\x1B[2;3A", {}, {"stream: invalid cursor up command: ESC [  { 2, 3 } A"}},
      {"\x1B[?A\x1B[?k",
       {},
       {"stream: ignoring unimplemented CSI A with intermediates: ?",
        "stream: ignoring unimplemented CSI A with intermediates: ?"}},
      {"\x1B[1:2A",
       {},
       {"parser: CSI colon or mixed separators only allowed for 'm' command, got: terminal.Parser.Action{ "
        ".csi_dispatch = .{ .intermediates = {  }, .params = { 1, 2 }, .params_sep = .{ .mask = 1 }, .final = 65 } "
        "}"}},
      {"\x1B[3E\x1B[F\x1B[2B\x1B[C\x1B[4D\x1B[7j",
       {"cursor_down 3 cr", "cursor_up 1 cr", "cursor_down 2", "cursor_right 1", "cursor_left 4", "cursor_left 7"},
       {}},
      {"\x1B[;5H\x1B[H\x1B[3f", {"cursor_pos 0,5", "cursor_pos 1,1", "cursor_pos 3,1"}, {}},
      {"\x1B[1;2;3H", {}, {"stream: invalid CUP command: ESC [  { 1, 2, 3 } H"}},
      {"\x1B[0L\x1B[0@\x1B[4@", {"insert_lines 0", "insert_blanks 1", "insert_blanks 4"}, {}},
      {"\x1B[>@", {}, {"stream: ignoring unimplemented CSI @: ESC [ > {  } @"}},
      {"\x1B[7G\x1B[8`\x1B[9d\x1B[65535a\x1B[65535e",
       {"cursor_col 7", "cursor_col 8", "cursor_row 9", "cursor_col_relative 65535", "cursor_row_relative 65535"},
       {}},
      {"\x1B[M\x1B[2P\x1B[S\x1B[3T\x1B[X\x1B[2I\x1B[Z\x1B[4b",
       {"delete_lines 1", "delete_chars 2", "scroll_up 1", "scroll_down 3", "erase_chars 1", "horizontal_tab 2",
        "horizontal_tab_back 1", "print_repeat 4"},
       {}},
  });
}

TEST(VtDispatch, CsiEraseTabsMarginsAndFallback) {
  check({
      {"\x1B[J\x1B[1J\x1B[?2J\x1B[3J\x1B[22J",
       {"erase_display_below", "erase_display_above", "erase_display_complete protected",
        "erase_display_scrollback", "erase_display_scroll_clear"},
       {}},
      {"\x1B[4J\x1B[>J",
       {},
       {"stream: invalid erase display command: ESC [  { 4 } J",
        "stream: invalid erase display command: ESC [ > {  } J"}},
      {"\x1B[K\x1B[?1K\x1B[2K", {"erase_line_right", "erase_line_left protected", "erase_line_complete"}, {}},
      {"\x1B[3K", {}, {"stream: invalid erase line command: ESC [  { 3 } K"}},
      {"\x1B[W\x1B[2W\x1B[5W\x1B[?5W", {"tab_set", "tab_clear_current", "tab_clear_all", "tab_reset"}, {}},
      {"\x1B[3W", {}, {"stream: invalid cursor tabulation control: ESC [  { 3 } W"}},
      {"\x1B[g",
       {},
       {"stream: invalid tab clear command: ESC [  {  } g"}},
      {"\x1B[256g\x1B[4g\x1B[3g\x1B[0g",
       {"tab_clear_all", "tab_clear_current"},
       {"stream: invalid tab clear mode: 256", "stream: unknown tab clear mode: @enumFromInt(4)"}},
      {"\x1B[r\x1B[3r\x1B[2;9r", {"top_and_bottom_margin 0,0", "top_and_bottom_margin 3,0", "top_and_bottom_margin 2,9"}, {}},
      {"\x1B[1;2;3r", {}, {"stream: invalid DECSTBM command: ESC [  { 1, 2, 3 } r"}},
      {"\x1B[s\x1B[5s\x1B[5;9s\x1B[7u",
       {"save_cursor_or_reset_margins", "left_and_right_margin 5,0", "left_and_right_margin 5,9", "restore_cursor"},
       {}},
      {"\x1B[~\x1B[1z\x1B[2'~",
       {},
       {"stream: unimplemented CSI action: ESC [  {  } ~", "stream: unimplemented CSI action: ESC [  { 1 } z",
        "stream: unimplemented CSI action: ESC [ ' { 2 } ~"}},
  });
}

TEST(VtDispatch, SgrReachesTheHandler) {
  check({
      {"\x1B[38:2:10:20:30m", {"set_attribute direct_color_fg 10,20,30"}, {}},
      {"\x1B[m\x1B[1;;3m", {"set_attribute unset", "set_attribute bold", "set_attribute unset", "set_attribute italic"}, {}},
  });
}

}  // namespace
}  // namespace halvane::vt
