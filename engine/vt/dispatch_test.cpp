#include "vt/dispatch.h"

#include <gtest/gtest.h>

#include "vt/stream.h"
#include "platform/test_support.h"
#include "vt/test_recorder.h"

namespace halvane::vt {
namespace {

using halvane::testing::LogCapture;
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
      {"\x1B=\x1B>", {"set_mode ?66", "reset_mode ?66"}, {}},
      {"\x1B" "D\x1B" "E\x1B" "H\x1B" "M", {"index", "next_line", "tab_set", "reverse_index"}, {}},
      {"\x1BN\x1BO\x1Bn\x1Bo",
       {"invoke_charset GL<-G2 single", "invoke_charset GL<-G3 single", "invoke_charset GL<-G2",
        "invoke_charset GL<-G3"},
       {}},
      {"\x1B~\x1B}\x1B|", {"invoke_charset GR<-G1", "invoke_charset GR<-G2", "invoke_charset GR<-G3"}, {}},
      {"\x1BV\x1BW\x1BZ", {"protected_mode_iso", "protected_mode_off", "device_attributes primary"}, {}},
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
      {"\x1B[0L\x1B[0@\x1B[4@", {"insert_lines 1", "insert_blanks 1", "insert_blanks 4"}, {}},
      // 0 is the default 1 where xterm reads it so; other zeros pass as written.
      {"\x1B[0M\x1B[0P\x1B[0S\x1B[0I\x1B[0Z\x1B[0a\x1B[0e",
       {"delete_lines 1", "delete_chars 1", "scroll_up 1", "horizontal_tab 1", "horizontal_tab_back 1",
        "cursor_col_relative 1", "cursor_row_relative 1"},
       {}},
      {"\x1B[0T\x1B[0X\x1B[0b\x1B[0G\x1B[0A",
       {"scroll_down 0", "erase_chars 0", "print_repeat 0", "cursor_col 0", "cursor_up 0"},
       {}},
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

TEST(VtDispatch, ModesAndTheirSaveRestoreAndRequests) {
  check({
      {"\x1B[?25;9999;7h", {"set_mode ?25", "set_mode ?7"}, {"stream: unimplemented mode: 9999"}},
      {"\x1B[1049h\x1B[4l", {"reset_mode 4"}, {"stream: unimplemented mode: 1049"}},
      {"\x1B[?25;99999l", {"reset_mode ?25"}, {"stream: unimplemented mode: 65535"}},
      // The top bit of 32772 must not turn a DEC number into ANSI 4.
      {"\x1B[?32772h", {}, {"stream: unimplemented mode: 32772"}},
      {"\x1B[>1h\x1B[?1$h",
       {},
       {"stream: invalid set mode command: ESC [ > { 1 } h", "stream: invalid set mode command: ESC [ ?$ { 1 } h"}},
      {"\x1B[?h", {}, {}},
      {"\x1B[?1049;2s\x1B[?2004;2r",
       {"save_mode ?1049", "restore_mode ?2004"},
       {"stream: unimplemented save mode: 2", "stream: unimplemented restore mode: 2"}},
      {"\x1B[?2004$p\x1B[?31$p\x1B[?40000$p",
       {"request_mode ?2004", "request_unknown_mode ?31", "request_unknown_mode ?40000"},
       {}},
      {"\x1B[4$p\x1B[!p\x1B[?25;1$p",
       {},
       {"stream: ignoring unimplemented CSI p with intermediates: $",
        "stream: ignoring unimplemented CSI p with intermediates: !",
        "stream: invalid DECRQM command: ESC [ ?$ { 25, 1 } p"}},
  });
}

TEST(VtDispatch, ReportRequests) {
  check({
      {"\x1B[c\x1B[0c\x1B[>c\x1B[=c",
       {"device_attributes primary", "device_attributes primary", "device_attributes secondary",
        "device_attributes tertiary"},
       {}},
      {"\x1B[?c", {}, {"stream: invalid device attributes command: ESC [ ? {  } c"}},
      {"\x1B[5n\x1B[6n\x1B[?996n", {"device_status 5", "device_status 6", "device_status ?996"}, {}},
      {"\x1B[?6n\x1B[n\x1B[5;6n",
       {},
       {"stream: invalid device status report command: ESC [ ? { 6 } n",
        "stream: invalid device status report command: ESC [  {  } n",
        "stream: invalid device status report command: ESC [  { 5, 6 } n"}},
      {"\x1B[!n", {}, {"stream: unknown CSI n with intermediate: 33"}},
      {"\x1B[>q\x1B[>1q", {"xtversion", "xtversion"}, {}},
      {"\x1B[14t\x1B[16t\x1B[18t\x1B[21t", {"size_report 14", "size_report 16", "size_report 18", "size_report 21"}, {}},
      {"\x1B[18;1t\x1B[22;0t\x1B[23;2;1t\x1B[22t\x1B[8;24;80t",
       {},
       {"stream: ignoring CSI 18 t with extra parameters: ESC [  { 18, 1 } t",
        "stream: ignoring CSI 22/23 t with extra parameters: ESC [  { 22 } t",
        "stream: ignoring CSI t with unimplemented parameter: ESC [  { 8, 24, 80 } t"}},
      {"\x1B[t", {}, {"stream: ignoring CSI t with no parameters: ESC [  {  } t"}},
  });
}

TEST(VtDispatch, CursorStyleProtectionAndKeyboardProtocols) {
  check({
      {"\x1B[2 q\x1B[ q", {"cursor_style 2", "cursor_style 0"}, {}},
      {"\x1B[7 q\x1B[1;2 q",
       {},
       {"stream: invalid cursor style value: 7", "stream: invalid set cursor style command: ESC [   { 1, 2 } q"}},
      {"\x1B[1\"q\x1B[2\"q\x1B[\"q", {"protected_mode_dec", "protected_mode_off", "protected_mode_off"}, {}},
      {"\x1B[3\"q", {}, {"stream: invalid set protected mode command: ESC [ \" { 3 } q"}},
      {"\x1B[1q", {}, {"stream: ignoring unimplemented CSI q with intermediates: "}},
      {"\x1B[>4;2m\x1B[>4m\x1B[>1;9m\x1B[>m\x1B[>n",
       {"modify_key_format 3 true", "modify_key_format 3", "modify_key_format 1", "modify_key_format 0",
        "modify_key_format 0"},
       {}},
      {"\x1B[>3m\x1B[>1;2;3m",
       {},
       {"stream: invalid setModifyKeyFormat: ESC [ > { 3 } m", "stream: invalid setModifyKeyFormat: ESC [ > { 1, 2, 3 } m"}},
      {"\x1B[>s\x1B[>1s", {"mouse_shift_capture 0", "mouse_shift_capture 0 true"}, {}},
      {"\x1B[>2s", {}, {"stream: invalid XTSHIFTESCAPE command: ESC [ > { 2 } s"}},
      {"\x1B[?u\x1B[>1u\x1B[>u\x1B[<u\x1B[<20u",
       {"kitty_keyboard_query", "kitty_keyboard_push 1", "kitty_keyboard_push 0", "kitty_keyboard_pop 1",
        "kitty_keyboard_pop 20"},
       {}},
      {"\x1B[=u\x1B[=8;2u\x1B[=8;3u\x1B[=5;1u",
       {"kitty_keyboard_set 0", "kitty_keyboard_set_bits 8", "kitty_keyboard_clear_bits 8", "kitty_keyboard_set 5"},
       {}},
      {"\x1B[>32u\x1B[=3;4u",
       {},
       {"stream: invalid pushKittyKeyboard command: ESC [ > { 32 } u",
        "stream: invalid setKittyKeyboard command: ESC [ = { 3, 4 } u"}},
      {"\x1B[1$}\x1B[0$}", {"select_status_display 1", "select_status_display 0"}, {}},
      {"\x1B[2$}\x1B[2'}",
       {},
       {"stream: unimplemented CSI callback: ESC [ $ { 2 } }", "stream: unimplemented CSI callback: ESC [ ' { 2 } }"}},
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
