// Test data shared by the key encoder's tests and the host's: the bytes
// xterm sends for keys with every Ctrl, Shift and Alt combination.
#pragma once

#include <cstdint>
#include <string>

#include "config/keys.h"

namespace halvane::config {

using namespace std::string_literals;

// Every Ctrl, Shift and Alt combination of the writing keys and the common
// function keys, as Debian's xterm 379 sends them with its defaults and Meta
// sending ESC (metaSendsEscape; xterm's own default makes Alt+a the 8-bit
// "\xe1"). The events are as the Linux host hands them over: the text the
// key types with Shift (none for Tab, Return, Backspace, Escape and the
// function keys), Shift consumed. Cells xterm or the X server keep for
// themselves (Shift+Insert, Shift+Page Up and Down, Ctrl+Alt+F-keys) hold
// the form of their neighbours.
inline constexpr uint16_t kXtermCombos[8] = {0,
                                             Mods::shift,
                                             Mods::alt,
                                             Mods::shift | Mods::alt,
                                             Mods::ctrl,
                                             Mods::shift | Mods::ctrl,
                                             Mods::alt | Mods::ctrl,
                                             Mods::shift | Mods::alt | Mods::ctrl};
// One key with its eight expected answers, enough to state a test case for column i: the key,
// kXtermCombos[i] as the modifiers, `shifted` or `plain` as the text, and bytes[i] as the output.
// For digit_2 and column 5 that means Shift and Ctrl held, '@' as the text and a single zero byte
// expected. Rows are filled by position, so reordering these members means reordering the rows
// below as well, and swapping the two characters would still compile.
struct XtermRow {
  Key key;
  // The 0 for no text is the number, not the digit: digit_0 holds '0', which is 48, while the rows
  // from tab on hold 0 in both members. Space has the same character twice, since it types one
  // with or without Shift. Shift is held in the odd columns 1, 3, 5 and 7, so the lowest bit of
  // the column picks between the two. Being single chars, they can only describe text that is one
  // byte long.
  char plain, shifted;    // the text without and with Shift; 0: none
  // Runs parallel to kXtermCombos, so the two must keep the same order. The column number works as
  // a set of bits, 1 for Shift, 2 for Alt and 4 for Ctrl: column 6 is Alt with Ctrl. Entries need
  // the s suffix because some contain a zero byte. With it "\x00" is a string of length one;
  // without it the string would end at the zero and be empty. Comparisons have to use the whole
  // length for the same reason.
  std::string bytes[8];   // none, S, A, SA, C, SC, AC, SAC
};
// In rows with text, Alt puts ESC before the bytes found two columns to the left; Return,
// Backspace and Escape follow suit, but Shift+Tab stays ESC [ Z under Alt. Ctrl keeps a letter's
// low five bits, so 'a' (0x61) and 'A' (0x41) both give 0x01. From arrow_up on, modifiers become a
// parameter, the column plus one: column 5 sends 6, as in ESC [ 1 ; 6 A. Literals like "\x1b" "a"
// are split because a hex escape swallows any hex digits after it; "\x1bg" needs no split.
inline const XtermRow kXtermKeys[] = {
    {Key::key_a, 'a', 'A', {"a"s, "A"s, "\x1b" "a"s, "\x1b" "A"s, "\x01"s, "\x01"s, "\x1b\x01"s, "\x1b\x01"s}},
    {Key::key_b, 'b', 'B', {"b"s, "B"s, "\x1b" "b"s, "\x1b" "B"s, "\x02"s, "\x02"s, "\x1b\x02"s, "\x1b\x02"s}},
    {Key::key_c, 'c', 'C', {"c"s, "C"s, "\x1b" "c"s, "\x1b" "C"s, "\x03"s, "\x03"s, "\x1b\x03"s, "\x1b\x03"s}},
    {Key::key_d, 'd', 'D', {"d"s, "D"s, "\x1b" "d"s, "\x1b" "D"s, "\x04"s, "\x04"s, "\x1b\x04"s, "\x1b\x04"s}},
    {Key::key_e, 'e', 'E', {"e"s, "E"s, "\x1b" "e"s, "\x1b" "E"s, "\x05"s, "\x05"s, "\x1b\x05"s, "\x1b\x05"s}},
    {Key::key_f, 'f', 'F', {"f"s, "F"s, "\x1b" "f"s, "\x1b" "F"s, "\x06"s, "\x06"s, "\x1b\x06"s, "\x1b\x06"s}},
    {Key::key_g, 'g', 'G', {"g"s, "G"s, "\x1bg"s, "\x1bG"s, "\x07"s, "\x07"s, "\x1b\x07"s, "\x1b\x07"s}},
    {Key::key_h, 'h', 'H', {"h"s, "H"s, "\x1bh"s, "\x1bH"s, "\x08"s, "\x08"s, "\x1b\x08"s, "\x1b\x08"s}},
    {Key::key_i, 'i', 'I', {"i"s, "I"s, "\x1bi"s, "\x1bI"s, "\x09"s, "\x09"s, "\x1b\x09"s, "\x1b\x09"s}},
    {Key::key_j, 'j', 'J', {"j"s, "J"s, "\x1bj"s, "\x1bJ"s, "\x0a"s, "\x0a"s, "\x1b\x0a"s, "\x1b\x0a"s}},
    {Key::key_k, 'k', 'K', {"k"s, "K"s, "\x1bk"s, "\x1bK"s, "\x0b"s, "\x0b"s, "\x1b\x0b"s, "\x1b\x0b"s}},
    {Key::key_l, 'l', 'L', {"l"s, "L"s, "\x1bl"s, "\x1bL"s, "\x0c"s, "\x0c"s, "\x1b\x0c"s, "\x1b\x0c"s}},
    {Key::key_m, 'm', 'M', {"m"s, "M"s, "\x1bm"s, "\x1bM"s, "\x0d"s, "\x0d"s, "\x1b\x0d"s, "\x1b\x0d"s}},
    {Key::key_n, 'n', 'N', {"n"s, "N"s, "\x1bn"s, "\x1bN"s, "\x0e"s, "\x0e"s, "\x1b\x0e"s, "\x1b\x0e"s}},
    {Key::key_o, 'o', 'O', {"o"s, "O"s, "\x1bo"s, "\x1bO"s, "\x0f"s, "\x0f"s, "\x1b\x0f"s, "\x1b\x0f"s}},
    {Key::key_p, 'p', 'P', {"p"s, "P"s, "\x1bp"s, "\x1bP"s, "\x10"s, "\x10"s, "\x1b\x10"s, "\x1b\x10"s}},
    {Key::key_q, 'q', 'Q', {"q"s, "Q"s, "\x1bq"s, "\x1bQ"s, "\x11"s, "\x11"s, "\x1b\x11"s, "\x1b\x11"s}},
    {Key::key_r, 'r', 'R', {"r"s, "R"s, "\x1br"s, "\x1bR"s, "\x12"s, "\x12"s, "\x1b\x12"s, "\x1b\x12"s}},
    {Key::key_s, 's', 'S', {"s"s, "S"s, "\x1bs"s, "\x1bS"s, "\x13"s, "\x13"s, "\x1b\x13"s, "\x1b\x13"s}},
    {Key::key_t, 't', 'T', {"t"s, "T"s, "\x1bt"s, "\x1bT"s, "\x14"s, "\x14"s, "\x1b\x14"s, "\x1b\x14"s}},
    {Key::key_u, 'u', 'U', {"u"s, "U"s, "\x1bu"s, "\x1bU"s, "\x15"s, "\x15"s, "\x1b\x15"s, "\x1b\x15"s}},
    {Key::key_v, 'v', 'V', {"v"s, "V"s, "\x1bv"s, "\x1bV"s, "\x16"s, "\x16"s, "\x1b\x16"s, "\x1b\x16"s}},
    {Key::key_w, 'w', 'W', {"w"s, "W"s, "\x1bw"s, "\x1bW"s, "\x17"s, "\x17"s, "\x1b\x17"s, "\x1b\x17"s}},
    {Key::key_x, 'x', 'X', {"x"s, "X"s, "\x1bx"s, "\x1bX"s, "\x18"s, "\x18"s, "\x1b\x18"s, "\x1b\x18"s}},
    {Key::key_y, 'y', 'Y', {"y"s, "Y"s, "\x1by"s, "\x1bY"s, "\x19"s, "\x19"s, "\x1b\x19"s, "\x1b\x19"s}},
    {Key::key_z, 'z', 'Z', {"z"s, "Z"s, "\x1bz"s, "\x1bZ"s, "\x1a"s, "\x1a"s, "\x1b\x1a"s, "\x1b\x1a"s}},
    {Key::digit_0, '0', ')', {"0"s, ")"s, "\x1b" "0"s, "\x1b)"s, "0"s, ")"s, "\x1b" "0"s, "\x1b)"s}},
    {Key::digit_1, '1', '!', {"1"s, "!"s, "\x1b" "1"s, "\x1b!"s, "1"s, "!"s, "\x1b" "1"s, "\x1b!"s}},
    {Key::digit_2, '2', '@', {"2"s, "@"s, "\x1b" "2"s, "\x1b@"s, "\x00"s, "\x00"s, "\x1b\x00"s, "\x1b\x00"s}},
    {Key::digit_3, '3', '#', {"3"s, "#"s, "\x1b" "3"s, "\x1b#"s, "\x1b"s, "#"s, "\x1b\x1b"s, "\x1b#"s}},
    {Key::digit_4, '4', '$', {"4"s, "$"s, "\x1b" "4"s, "\x1b$"s, "\x1c"s, "$"s, "\x1b\x1c"s, "\x1b$"s}},
    {Key::digit_5, '5', '%', {"5"s, "%"s, "\x1b" "5"s, "\x1b%"s, "\x1d"s, "%"s, "\x1b\x1d"s, "\x1b%"s}},
    {Key::digit_6, '6', '^', {"6"s, "^"s, "\x1b" "6"s, "\x1b^"s, "\x1e"s, "\x1e"s, "\x1b\x1e"s, "\x1b\x1e"s}},
    {Key::digit_7, '7', '&', {"7"s, "&"s, "\x1b" "7"s, "\x1b&"s, "\x1f"s, "&"s, "\x1b\x1f"s, "\x1b&"s}},
    {Key::digit_8, '8', '*', {"8"s, "*"s, "\x1b" "8"s, "\x1b*"s, "\x7f"s, "*"s, "\x1b\x7f"s, "\x1b*"s}},
    {Key::digit_9, '9', '(', {"9"s, "("s, "\x1b" "9"s, "\x1b("s, "9"s, "("s, "\x1b" "9"s, "\x1b("s}},
    {Key::space, ' ', ' ', {" "s, " "s, "\x1b "s, "\x1b "s, "\x00"s, "\x00"s, "\x1b\x00"s, "\x1b\x00"s}},
    {Key::minus, '-', '_', {"-"s, "_"s, "\x1b-"s, "\x1b_"s, "-"s, "\x1f"s, "\x1b-"s, "\x1b\x1f"s}},
    {Key::equal, '=', '+', {"="s, "+"s, "\x1b="s, "\x1b+"s, "="s, "+"s, "\x1b="s, "\x1b+"s}},
    {Key::bracket_left, '[', '{', {"["s, "{"s, "\x1b["s, "\x1b{"s, "\x1b"s, "\x1b"s, "\x1b\x1b"s, "\x1b\x1b"s}},
    {Key::bracket_right, ']', '}', {"]"s, "}"s, "\x1b]"s, "\x1b}"s, "\x1d"s, "\x1d"s, "\x1b\x1d"s, "\x1b\x1d"s}},
    {Key::backslash, '\\', '|', {"\\"s, "|"s, "\x1b\\"s, "\x1b|"s, "\x1c"s, "\x1c"s, "\x1b\x1c"s, "\x1b\x1c"s}},
    {Key::semicolon, ';', ':', {";"s, ":"s, "\x1b;"s, "\x1b:"s, ";"s, ":"s, "\x1b;"s, "\x1b:"s}},
    {Key::quote, '\'', '"', {"'"s, "\""s, "\x1b'"s, "\x1b\""s, "'"s, "\""s, "\x1b'"s, "\x1b\""s}},
    {Key::comma, ',', '<', {","s, "<"s, "\x1b,"s, "\x1b<"s, ","s, "<"s, "\x1b,"s, "\x1b<"s}},
    {Key::period, '.', '>', {"."s, ">"s, "\x1b."s, "\x1b>"s, "."s, ">"s, "\x1b."s, "\x1b>"s}},
    {Key::slash, '/', '?', {"/"s, "?"s, "\x1b/"s, "\x1b?"s, "\x1f"s, "\x7f"s, "\x1b\x1f"s, "\x1b\x7f"s}},
    {Key::backquote, '`', '~', {"`"s, "~"s, "\x1b`"s, "\x1b~"s, "\x00"s, "\x1e"s, "\x1b\x00"s, "\x1b\x1e"s}},
    {Key::tab, 0, 0, {"\x09"s, "\x1b[Z"s, "\x1b\x09"s, "\x1b[Z"s, "\x09"s, "\x1b[Z"s, "\x1b\x09"s, "\x1b[Z"s}},
    // Alt+Return: xterm keeps it for its full-screen toggle; Meta makes it ESC CR.
    {Key::enter, 0, 0, {"\x0d"s, "\x0d"s, "\x1b\r"s, "\x1b\r"s, "\x0d"s, "\x0d"s, "\x1b\r"s, "\x1b\r"s}},
    {Key::backspace, 0, 0, {"\x7f"s, "\x7f"s, "\x1b\x7f"s, "\x1b\x7f"s, "\x08"s, "\x08"s, "\x1b\x08"s, "\x1b\x08"s}},
    {Key::escape, 0, 0, {"\x1b"s, "\x1b"s, "\x1b\x1b"s, "\x1b\x1b"s, "\x1b"s, "\x1b"s, "\x1b\x1b"s, "\x1b\x1b"s}},
    {Key::arrow_up, 0, 0, {"\x1b[A"s, "\x1b[1;2A"s, "\x1b[1;3A"s, "\x1b[1;4A"s, "\x1b[1;5A"s, "\x1b[1;6A"s, "\x1b[1;7A"s, "\x1b[1;8A"s}},
    {Key::arrow_down, 0, 0, {"\x1b[B"s, "\x1b[1;2B"s, "\x1b[1;3B"s, "\x1b[1;4B"s, "\x1b[1;5B"s, "\x1b[1;6B"s, "\x1b[1;7B"s, "\x1b[1;8B"s}},
    {Key::arrow_left, 0, 0, {"\x1b[D"s, "\x1b[1;2D"s, "\x1b[1;3D"s, "\x1b[1;4D"s, "\x1b[1;5D"s, "\x1b[1;6D"s, "\x1b[1;7D"s, "\x1b[1;8D"s}},
    {Key::arrow_right, 0, 0, {"\x1b[C"s, "\x1b[1;2C"s, "\x1b[1;3C"s, "\x1b[1;4C"s, "\x1b[1;5C"s, "\x1b[1;6C"s, "\x1b[1;7C"s, "\x1b[1;8C"s}},
    {Key::home, 0, 0, {"\x1b[H"s, "\x1b[1;2H"s, "\x1b[1;3H"s, "\x1b[1;4H"s, "\x1b[1;5H"s, "\x1b[1;6H"s, "\x1b[1;7H"s, "\x1b[1;8H"s}},
    {Key::end, 0, 0, {"\x1b[F"s, "\x1b[1;2F"s, "\x1b[1;3F"s, "\x1b[1;4F"s, "\x1b[1;5F"s, "\x1b[1;6F"s, "\x1b[1;7F"s, "\x1b[1;8F"s}},
    {Key::insert, 0, 0, {"\x1b[2~"s, "\x1b[2;2~"s, "\x1b[2;3~"s, "\x1b[2;4~"s, "\x1b[2;5~"s, "\x1b[2;6~"s, "\x1b[2;7~"s, "\x1b[2;8~"s}},
    {Key::delete_, 0, 0, {"\x1b[3~"s, "\x1b[3;2~"s, "\x1b[3;3~"s, "\x1b[3;4~"s, "\x1b[3;5~"s, "\x1b[3;6~"s, "\x1b[3;7~"s, "\x1b[3;8~"s}},
    {Key::page_up, 0, 0, {"\x1b[5~"s, "\x1b[5;2~"s, "\x1b[5;3~"s, "\x1b[5;4~"s, "\x1b[5;5~"s, "\x1b[5;6~"s, "\x1b[5;7~"s, "\x1b[5;8~"s}},
    {Key::page_down, 0, 0, {"\x1b[6~"s, "\x1b[6;2~"s, "\x1b[6;3~"s, "\x1b[6;4~"s, "\x1b[6;5~"s, "\x1b[6;6~"s, "\x1b[6;7~"s, "\x1b[6;8~"s}},
    {Key::f1, 0, 0, {"\x1bOP"s, "\x1b[1;2P"s, "\x1b[1;3P"s, "\x1b[1;4P"s, "\x1b[1;5P"s, "\x1b[1;6P"s, "\x1b[1;7P"s, "\x1b[1;8P"s}},
    {Key::f2, 0, 0, {"\x1bOQ"s, "\x1b[1;2Q"s, "\x1b[1;3Q"s, "\x1b[1;4Q"s, "\x1b[1;5Q"s, "\x1b[1;6Q"s, "\x1b[1;7Q"s, "\x1b[1;8Q"s}},
    // Modified F3 as CSI 13 ; m ~: xterm's CSI 1 ; m R reads as a cursor position report.
    {Key::f3, 0, 0, {"\x1bOR"s, "\x1b[13;2~"s, "\x1b[13;3~"s, "\x1b[13;4~"s, "\x1b[13;5~"s, "\x1b[13;6~"s, "\x1b[13;7~"s, "\x1b[13;8~"s}},
    {Key::f4, 0, 0, {"\x1bOS"s, "\x1b[1;2S"s, "\x1b[1;3S"s, "\x1b[1;4S"s, "\x1b[1;5S"s, "\x1b[1;6S"s, "\x1b[1;7S"s, "\x1b[1;8S"s}},
    {Key::f5, 0, 0, {"\x1b[15~"s, "\x1b[15;2~"s, "\x1b[15;3~"s, "\x1b[15;4~"s, "\x1b[15;5~"s, "\x1b[15;6~"s, "\x1b[15;7~"s, "\x1b[15;8~"s}},
    {Key::f12, 0, 0, {"\x1b[24~"s, "\x1b[24;2~"s, "\x1b[24;3~"s, "\x1b[24;4~"s, "\x1b[24;5~"s, "\x1b[24;6~"s, "\x1b[24;7~"s, "\x1b[24;8~"s}},
};

}  // namespace halvane::config
