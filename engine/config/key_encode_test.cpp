// The key encoder, bytes exact: legacy function keys, cursor and keypad
// modes, control characters, modifyOtherKeys, the kitty flags.
#include "config/key_encode.h"

#include <gtest/gtest.h>

#include "config/xterm_keys_table.h"

using namespace std::string_literals;

namespace halvane::config {
namespace {

// Plain integer masks, so a case can OR them together, as in C | A | U, and hand the sum to
// press(), which wraps it in Mods.
constexpr uint16_t S = Mods::shift, C = Mods::ctrl, A = Mods::alt, U = Mods::super;

// One row of kCases: the event and settings go to encode_key, the result is compared with
// expected, and name is printed when they differ.
struct Case {
  const char* name;
  KeyInput event;
  EncoderSettings settings;
  // A std::string and not a char pointer, because the output may hold a NUL byte. Ctrl+2 expects
  // "\x00"s, one byte long; without the s suffix the literal would convert to an empty string and
  // the case would mean "sends nothing".
  std::string expected;
};

// A key at its own place, as on a US keyboard.
KeyInput press(Key key, uint16_t mods = 0, std::string_view text = "", uint32_t unshifted = 0, uint16_t consumed = 0) {
  // The initializer is positional, so it must follow the field order of KeyInput: the held
  // modifiers come before the consumed ones, although consumed is the last parameter here because
  // few cases need it. The key is given twice, the second time as the physical place, which at()
  // can replace afterwards.
  return KeyInput{KeyAction::press, key, Mods{mods}, Mods{consumed}, text, unshifted, false, key};
}
// The key sits where a US keyboard has `place`.
KeyInput at(KeyInput e, Key place) {
  // Only the place changes; the key, text and unshifted code point stay. The Cyrillic case keeps
  // Key::unidentified and code point 0x444 (1092) but sits at key_a, which is where the 97 in
  // "1092::97" comes from.
  e.physical_key = place;
  return e;
}
// Takes and returns the event by value, so it can wrap press() inside a table row. Repeat and
// release rows are made this way, since press() builds presses only.
KeyInput with_action(KeyInput e, KeyAction a) {
  e.action = a;
  return e;
}
// Marks the event as part of an unfinished input-method sequence. The table expects such a key to
// send nothing, in legacy and kitty mode alike, except a modifier key under report_all, which
// still reports itself.
KeyInput composing(KeyInput e) {
  e.composing = true;
  return e;
}
// Leaves the legacy options at their defaults, so a kitty row depends on its flags alone. Flags
// are joined with |, and the mix matters: the release of Enter sends nothing under report_events,
// but "\x1b[13;1:3u" once report_all is added.
EncoderSettings kitty(uint8_t flags) {
  EncoderSettings s;
  s.kitty_flags = flags;
  return s;
}

// The settings objects from here on must stay above kCases. Objects at namespace scope in one
// source file that need run-time initialization get it in order of definition, and the table
// copies these values, so one defined below it could be copied before it is filled in.
const EncoderSettings kLegacy{};
// Starts from the defaults and lets f change them, so each constant below names just what differs
// from kLegacy. The parameter is a plain function pointer: a lambda converts to it only if it
// captures nothing.
EncoderSettings legacy_with(void (*f)(EncoderSettings&)) {
  EncoderSettings s;
  f(s);
  return s;
}
// Turns "\x1b[A" for Up into "\x1bOA". The mode affects the bare key only: Shift+Up is "\x1b[1;2A"
// with or without it, and the table holds both rows.
const EncoderSettings kCursorApp = legacy_with([](EncoderSettings& s) { s.cursor_key_application = true; });
// Numpad 5 then sends "\x1bOu" in place of its text "5", and a held modifier is written after the
// O, as in "\x1bO2k" for Shift and the plus key.
const EncoderSettings kKeypadApp = legacy_with([](EncoderSettings& s) { s.keypad_key_application = true; });
// Both options are on, to show that the second overrides the first: numpad 5 sends "5" again.
const EncoderSettings kKeypadNumlock = legacy_with([](EncoderSettings& s) {
  s.keypad_key_application = true;
  s.ignore_keypad_with_numlock = true;
});
// Swaps the two backspace bytes: the bare key sends 0x08 instead of 0x7f, and with Ctrl it is the
// other way round.
const EncoderSettings kBackarrow = legacy_with([](EncoderSettings& s) { s.backarrow_sends_backspace = true; });
// Keys whose modifier would otherwise be lost get the form "\x1b[27;modifier;code~". Ctrl+Enter is
// a bare "\r" in kLegacy and "\x1b[27;5;13~" here: 5 for Ctrl, 13 for carriage return.
const EncoderSettings kMok2 = legacy_with([](EncoderSettings& s) { s.modify_other_keys_state_2 = true; });
// Alt on a key with text counts as Alt only if option_as_alt says so. Alt+A is "a" under kMok2 and
// "\x1b[27;3;97~" under these settings.
const EncoderSettings kMok2Alt = legacy_with([](EncoderSettings& s) {
  s.modify_other_keys_state_2 = true;
  s.option_as_alt = OptionAsAlt::true_;
});
// With these two options Alt+A sends ESC and then "a". If the event has no text, the unshifted
// code point stands in: Alt+B with empty text gives ESC and "b", while kLegacy sends nothing for
// it.
const EncoderSettings kAltEsc = legacy_with([](EncoderSettings& s) {
  s.alt_esc_prefix = true;
  s.option_as_alt = OptionAsAlt::true_;
});
// Here the side of the Alt key decides. A mask of A alone counts as the left key and sends "a";
// adding Mods::alt_right makes it the right one and brings the ESC prefix.
const EncoderSettings kAltEscRight = legacy_with([](EncoderSettings& s) {
  s.alt_esc_prefix = true;
  s.option_as_alt = OptionAsAlt::right;
});

namespace kf = kitty_flag;

// The modifier number in an expected sequence is 1 plus a sum: shift 1, alt 2, ctrl 4, super 8,
// caps lock 64. So Ctrl+Alt+Super+Left has 1+4+2+8 = 15, and a kitty row with caps lock alone has
// 65. In kitty rows a part after a colon is the event: 1 press, 2 repeat, 3 release. Where ESC
// comes before "a" or "b" the literal is split in two, because those letters are hex digits and
// "\x1ba" would be read as a single escape.
const Case kCases[] = {
    // legacy: function keys and modes
    {"up", press(Key::arrow_up), kLegacy, "\x1b[A"},
    {"up app", press(Key::arrow_up), kCursorApp, "\x1bOA"},
    {"shift up", press(Key::arrow_up, S), kLegacy, "\x1b[1;2A"},
    {"shift up app", press(Key::arrow_up, S), kCursorApp, "\x1b[1;2A"},
    {"ctrl alt super left", press(Key::arrow_left, C | A | U), kLegacy, "\x1b[1;15D"},
    {"home", press(Key::home), kLegacy, "\x1b[H"},
    {"numpad begin", press(Key::numpad_begin), kLegacy, "\x1b[E"},
    {"insert", press(Key::insert), kLegacy, "\x1b[2~"},
    {"ctrl delete", press(Key::delete_, C), kLegacy, "\x1b[3;5~"},
    {"page down", press(Key::numpad_page_down), kLegacy, "\x1b[6~"},
    {"f1", press(Key::f1), kLegacy, "\x1bOP"},
    {"shift f1", press(Key::f1, S), kLegacy, "\x1b[1;2P"},
    {"f3", press(Key::f3), kLegacy, "\x1bOR"},
    {"alt f3", press(Key::f3, A), kLegacy, "\x1b[13;3~"},
    {"f5", press(Key::f5), kLegacy, "\x1b[15~"},
    {"f12 shift", press(Key::f12, S), kLegacy, "\x1b[24;2~"},
    {"f13", press(Key::f13), kLegacy, ""},
    {"numpad 5 app", press(Key::numpad_5, 0, "5"), kKeypadApp, "\x1bOu"},
    {"numpad 5 numlock", press(Key::numpad_5, 0, "5"), kKeypadNumlock, "5"},
    {"numpad 5 normal", press(Key::numpad_5, 0, "5"), kLegacy, "5"},
    {"shift numpad add app", press(Key::numpad_add, S, "+"), kKeypadApp, "\x1bO2k"},
    {"numpad enter", press(Key::numpad_enter, 0, "\r"), kLegacy, "\r"},
    {"numpad enter app", press(Key::numpad_enter), kKeypadApp, "\x1bOM"},
    {"escape", press(Key::escape), kLegacy, "\x1b"},
    {"alt escape", press(Key::escape, A), kLegacy, "\x1b\x1b"},
    {"ctrl escape", press(Key::escape, C), kLegacy, "\x1b"},
    {"ctrl escape mok2", press(Key::escape, C), kMok2, "\x1b[27;5;27~"},
    {"enter", press(Key::enter, 0, "\r"), kLegacy, "\r"},
    {"alt enter", press(Key::enter, A), kLegacy, "\x1b\r"},
    {"alt enter mok2", press(Key::enter, A), kMok2, "\x1b[27;3;13~"},
    {"ctrl enter", press(Key::enter, C), kLegacy, "\r"},
    {"ctrl enter mok2", press(Key::enter, C), kMok2, "\x1b[27;5;13~"},
    {"shift enter mok2", press(Key::enter, S), kMok2, "\x1b[27;2;13~"},
    {"enter with text", press(Key::enter, 0, "ok"), kLegacy, "ok"},
    {"tab", press(Key::tab, 0, "\t"), kLegacy, "\t"},
    {"shift tab", press(Key::tab, S), kLegacy, "\x1b[Z"},
    {"shift tab mok2", press(Key::tab, S), kMok2, "\x1b[27;2;9~"},
    {"alt tab", press(Key::tab, A), kLegacy, "\x1b\t"},
    {"ctrl tab", press(Key::tab, C), kLegacy, "\t"},
    {"ctrl tab mok2", press(Key::tab, C), kMok2, "\x1b[27;5;9~"},
    {"ctrl shift tab", press(Key::tab, C | S), kLegacy, "\x1b[Z"},
    {"backspace", press(Key::backspace), kLegacy, "\x7f"},
    {"ctrl backspace", press(Key::backspace, C), kLegacy, "\x08"},
    {"backspace backarrow", press(Key::backspace), kBackarrow, "\x08"},
    {"ctrl backspace backarrow", press(Key::backspace, C), kBackarrow, "\x7f"},
    {"ctrl alt shift backspace", press(Key::backspace, C | A | S), kLegacy, "\x1b\x08"},
    {"alt backspace", press(Key::backspace, A), kLegacy, "\x1b\x7f"},
    {"shift backspace mok2", press(Key::backspace, S), kMok2, "\x1b[27;2;127~"},
    {"backspace with text", press(Key::backspace, 0, "x"), kLegacy, ""},
    // legacy: control characters and the CSI-u form
    {"ctrl a", press(Key::key_a, C, "a", 'a'), kLegacy, "\x01"},
    {"ctrl alt a", press(Key::key_a, C | A, "a", 'a'), kLegacy, "\x1b\x01"},
    {"ctrl a no text", press(Key::key_a, C, "", 'a'), kLegacy, "\x01"},
    {"ctrl i", press(Key::key_i, C, "i", 'i'), kLegacy, "\t"},
    {"ctrl m", press(Key::key_m, C, "m", 'm'), kLegacy, "\r"},
    {"ctrl [", press(Key::bracket_left, C, "[", '['), kLegacy, "\x1b"},
    {"ctrl 2", press(Key::digit_2, C, "2", '2'), kLegacy, "\x00"s},
    {"ctrl space", press(Key::space, C, " ", ' '), kLegacy, "\x00"s},
    {"ctrl shift A", press(Key::key_a, C | S, "A", 'a', S), kLegacy, "\x01"},
    {"ctrl shift t no text", press(Key::key_t, C | S, "", 't'), kLegacy, "\x14"},
    // A layout's own letter takes the key it names; other characters Ctrl
    // leaves as they are.
    {"ctrl cyrillic es", press(Key::key_c, C, "\xd1\x81", 0x441), kLegacy, "\x03"},
    {"ctrl e acute", press(Key::digit_2, C, "\xc3\xa9", 0xe9), kLegacy, "\xc3\xa9"},
    {"ctrl a from xkb", press(Key::key_a, C, "\x01", 'a'), kLegacy, "\x01"},
    // Super is the desktop's: with it a key types nothing, and function keys count it.
    {"ctrl super a", press(Key::key_a, C | U, "a", 'a'), kLegacy, ""},
    {"shift super a", press(Key::key_a, S | U, "A", 'a', S), kLegacy, ""},
    {"super 1", press(Key::digit_1, U, "", '1'), kLegacy, ""},
    {"super up", press(Key::arrow_up, U), kLegacy, "\x1b[1;9A"},
    {"super tab", press(Key::tab, U), kLegacy, "\t"},
    {"ctrl 8", press(Key::digit_8, C, "8", '8'), kLegacy, "\x7f"},
    {"super c", press(Key::key_c, U, "c", 'c'), kLegacy, ""},
    {"release", with_action(press(Key::key_a, 0, "a", 'a'), KeyAction::release), kLegacy, ""},
    {"composing", composing(press(Key::key_a, 0, "a", 'a')), kLegacy, ""},
    {"plain a", press(Key::key_a, 0, "a", 'a'), kLegacy, "a"},
    {"utf8", press(Key::key_e, 0, "\xc3\xa9", 'e'), kLegacy, "\xc3\xa9"},
    // legacy: modifyOtherKeys and the Alt prefix
    {"mok2 shift A", press(Key::key_a, S, "A", 'a', S), kMok2, "\x1b[27;2;65~"},
    {"mok2 shift !", press(Key::digit_1, S, "!", '1', S), kMok2, "!"},
    {"mok2 alt a applies", press(Key::key_a, A, "a", 'a'), kMok2Alt, "\x1b[27;3;97~"},
    {"mok2 alt a", press(Key::key_a, A, "a", 'a'), kMok2, "a"},
    {"alt esc a", press(Key::key_a, A, "a", 'a'), kAltEsc, "\x1b" "a"},
    {"alt esc a left with right only", press(Key::key_a, A, "a", 'a'), kAltEscRight, "a"},
    {"alt esc a right", press(Key::key_a, A | Mods::alt_right, "a", 'a'), kAltEscRight, "\x1b" "a"},
    {"alt esc no text", press(Key::key_b, A, "", 'b'), kAltEsc, "\x1b" "b"},
    {"alt no text", press(Key::key_b, A, "", 'b'), kLegacy, ""},
    // kitty
    {"k disamb a", press(Key::key_a, 0, "a", 'a'), kitty(kf::disambiguate), "a"},
    {"k disamb shift A", press(Key::key_a, S, "A", 'a', S), kitty(kf::disambiguate), "A"},
    {"k escape", press(Key::escape), kitty(kf::disambiguate), "\x1b[27u"},
    {"k ctrl a", press(Key::key_a, C, "", 'a'), kitty(kf::disambiguate), "\x1b[97;5u"},
    {"k enter", press(Key::enter, 0, "\r"), kitty(kf::disambiguate), "\r"},
    {"k shift enter", press(Key::enter, S, "\r"), kitty(kf::disambiguate), "\x1b[13;2u"},
    {"k up", press(Key::arrow_up), kitty(kf::disambiguate), "\x1b[A"},
    {"k f3", press(Key::f3), kitty(kf::disambiguate), "\x1b[13~"},
    {"k f13", press(Key::f13), kitty(kf::disambiguate), "\x1b[57376u"},
    {"k up press events", press(Key::arrow_up), kitty(kf::report_events), "\x1b[1;1:1A"},
    {"k up repeat", with_action(press(Key::arrow_up), KeyAction::repeat), kitty(kf::report_events), "\x1b[1;1:2A"},
    {"k up release", with_action(press(Key::arrow_up), KeyAction::release), kitty(kf::report_events), "\x1b[1;1:3A"},
    {"k a press events", press(Key::key_a, 0, "a", 'a'), kitty(kf::report_events), "a"},
    {"k a release", with_action(press(Key::key_a, 0, "", 'a'), KeyAction::release), kitty(kf::report_events),
     "\x1b[97;1:3u"},
    {"k enter release", with_action(press(Key::enter), KeyAction::release), kitty(kf::report_events), ""},
    {"k enter release all", with_action(press(Key::enter), KeyAction::release),
     kitty(kf::report_events | kf::report_all), "\x1b[13;1:3u"},
    {"k release no events", with_action(press(Key::key_a, 0, "", 'a'), KeyAction::release),
     kitty(kf::disambiguate), ""},
    {"k all shift A", press(Key::key_a, S, "A", 'a', S), kitty(kf::report_all), "\x1b[97;2u"},
    {"k all alternates", press(Key::key_a, S, "A", 'a', S), kitty(kf::report_all | kf::report_alternates),
     "\x1b[97:65;2u"},
    {"k all associated", press(Key::key_a, S, "A", 'a', S), kitty(kf::report_all | kf::report_associated),
     "\x1b[97;2;65u"},
    {"k associated plain", press(Key::key_a, 0, "a", 'a'), kitty(kf::report_all | kf::report_associated),
     "\x1b[97;;97u"},
    {"k associated ctrl", press(Key::key_a, C, "a", 'a'), kitty(kf::report_all | kf::report_associated),
     "\x1b[97;5u"},
    {"k shift_left all", press(Key::shift_left, S), kitty(kf::report_all), "\x1b[57441;2u"},
    {"k shift_left", press(Key::shift_left, S), kitty(kf::disambiguate), ""},
    {"k backspace text", press(Key::backspace, 0, "x"), kitty(kf::disambiguate), ""},
    {"k enter ime", press(Key::enter, 0, "ok"), kitty(kf::disambiguate), "ok"},
    {"k composing", composing(press(Key::key_a, 0, "a", 'a')), kitty(kf::disambiguate), ""},
    {"k composing modifier all", composing(press(Key::shift_left, S)), kitty(kf::report_all), "\x1b[57441;2u"},
    // A Cyrillic key names no key of ours; its base-layout key is where it sits.
    {"k base layout", at(press(Key::unidentified, 0, "\xd1\x84", 0x444), Key::key_a),
     kitty(kf::report_all | kf::report_alternates), "\x1b[1092::97u"},
    {"k caps", press(Key::key_a, Mods::caps_lock, "A", 'a'), kitty(kf::report_all), "\x1b[97;65u"},
    // Caps lock makes "A" without shift: no shifted key to report.
    {"k caps alternates", press(Key::key_a, Mods::caps_lock, "A", 'a'),
     kitty(kf::report_all | kf::report_alternates), "\x1b[97;65u"},
    // An input method's text with no key of its own.
    {"k typed text all", press(Key::unidentified, 0, "\xe6\x97\xa5\xe6\x9c\xac"), kitty(kf::report_all),
     "\xe6\x97\xa5\xe6\x9c\xac"},
    {"k no number", press(Key::unidentified, C, "x", 0), kitty(kf::disambiguate), "x"},
    {"k repeat a", with_action(press(Key::key_a, C, "", 'a'), KeyAction::repeat), kitty(kf::report_events),
     "\x1b[97;5:2u"},
    // Ctrl+Shift+letter: shift is reported even though the layout consumed it
    // to make the capital.
    {"k disamb ctrl shift a", press(Key::key_a, C | S, "A", 'a', S), kitty(kf::disambiguate), "\x1b[97;6u"},
    {"k disamb ctrl shift a no text", press(Key::key_a, C | S, "", 'a', S), kitty(kf::disambiguate),
     "\x1b[97;6u"},
    {"k all ctrl shift a", press(Key::key_a, C | S, "A", 'a', S), kitty(kf::report_all), "\x1b[97;6u"},
    {"k events ctrl shift a", press(Key::key_a, C | S, "A", 'a', S), kitty(kf::disambiguate | kf::report_events),
     "\x1b[97;6u"},
};

// Walks a table that holds, for each key, the bytes for eight modifier combinations, and asks the
// encoder for exactly the same bytes. The kitty flags keep their default here.
TEST(KeyEncoder, LegacyMatchesXtermForEveryCtrlShiftAltCombination) {
  EncoderSettings settings;  // as a new terminal has them on Linux
  settings.alt_esc_prefix = true;
  settings.option_as_alt = OptionAsAlt::true_;
  for (const XtermRow& row : kXtermKeys) {
    // Three modifiers, each held or not, make 2*2*2 = 8 combinations. The index serves both
    // kXtermCombos and row.bytes, so the two must keep the same order.
    for (int i = 0; i < 8; i++) {
      const uint16_t mods = kXtermCombos[i];
      // Only Shift selects another character; Ctrl and Alt leave the text as the layout made it,
      // and the encoder has to apply them.
      const char ch = (mods & S) ? row.shifted : row.plain;
      // A zero character stands for a key without text. It has to become an empty string, since a
      // string of one NUL would count as text.
      const std::string text = ch ? std::string(1, ch) : std::string();
      std::string out;
      // The cast to uint8_t keeps a char of 0x80 or more from being sign-extended into a huge code
      // point where char is signed. Shift is passed as consumed whenever it is held, as if the
      // layout had used it to pick the character.
      encode_key(out, press(row.key, mods, text, uint8_t(row.plain), uint16_t(mods & S)), settings);
      // EXPECT and not ASSERT, so one wrong combination doesn't hide the rest. The message gives
      // the modifiers as the raw mask, not as the number used in the sequences.
      EXPECT_EQ(out, row.bytes[i]) << key_name(row.key) << " mods " << mods;
    }
  }
}

// Runs the rows of kCases one by one, each with a fresh output string, and goes on after a
// mismatch so that one run lists all failing names.
TEST(KeyEncoder, Table) {
  for (const Case& c : kCases) {
    std::string out;
    encode_key(out, c.event, c.settings);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Feeds text whose bytes 0xff and 0xfe can't occur in UTF-8, first through modifyOtherKeys and
// then through the kitty form. The encoder must still give a definite result from what it can
// read.
TEST(KeyEncoder, InvalidUtf8NeverFails) {
  std::string out;
  encode_key(out, press(Key::key_a, C, "\xff", 'a'), kMok2);
  EXPECT_EQ(out, "\xff");  // no control byte, no CSI-u form: the byte as it came
  // The string is used again below, so the first result must go, or the second comparison could
  // see its bytes.
  out.clear();
  // The key is still known by its unshifted code point, 'a' = 97, so it is reported, but text that
  // can't be decoded is left out. With the valid text "a" the same flags give "\x1b[97;;97u".
  encode_key(out, press(Key::key_a, 0, "\xff\xfe", 'a'), kitty(kf::report_all | kf::report_associated));
  EXPECT_EQ(out, "\x1b[97u");
}

// The kitty numbers of the functional keys, each with Ctrl held.
TEST(KeyEncoder, EveryKittyFunctionalKeyNumber) {
  // Ctrl makes the second number 1+4 = 5 in every row. Insert, Delete, the page keys and F5 to F12
  // keep their "~" form, and the others end in "u". Runs are checked at their ends: F13 is 57376
  // and F25, twelve further on, is 57388; numpad 0 is 57399 and numpad 9 is 57408.
  const struct {
    Key key;
    std::string expected;
  } rows[] = {
      {Key::insert, "\x1b[2;5~"},          {Key::delete_, "\x1b[3;5~"},         {Key::page_up, "\x1b[5;5~"},
      {Key::page_down, "\x1b[6;5~"},       {Key::f5, "\x1b[15;5~"},             {Key::f6, "\x1b[17;5~"},
      {Key::f7, "\x1b[18;5~"},             {Key::f8, "\x1b[19;5~"},             {Key::f9, "\x1b[20;5~"},
      {Key::f10, "\x1b[21;5~"},            {Key::f11, "\x1b[23;5~"},            {Key::f12, "\x1b[24;5~"},
      {Key::f13, "\x1b[57376;5u"},         {Key::f25, "\x1b[57388;5u"},         {Key::numpad_0, "\x1b[57399;5u"},
      {Key::numpad_1, "\x1b[57400;5u"},    {Key::numpad_9, "\x1b[57408;5u"},    {Key::numpad_decimal, "\x1b[57409;5u"},
      {Key::numpad_divide, "\x1b[57410;5u"}, {Key::numpad_add, "\x1b[57413;5u"}, {Key::numpad_equal, "\x1b[57415;5u"},
  };
  for (const auto& r : rows) {
    std::string out;
    // No text is passed, so the numpad keys have only their number to be reported by.
    encode_key(out, press(r.key, C), kitty(kf::disambiguate));
    EXPECT_EQ(out, r.expected) << key_name(r.key);
  }
}

}  // namespace
}  // namespace halvane::config

namespace halvane::config {
namespace {

// Every key of the legacy function-key table, plain and with ctrl+shift.
TEST(KeyEncoder, EveryLegacyFunctionKey) {
  // The three results expected of one key, all with empty text and no kitty flags, so the bytes
  // can come from the key alone.
  struct Row {
    Key key;
    std::string plain;
    std::string app;       // with cursor-key application mode
    std::string modified;  // with ctrl and shift
  };
  // For keys told apart by a number. Cursor-key mode doesn't touch them, so plain and app are
  // equal. For Insert, n = 2, the modified form is "\x1b[2;6~", where 6 is 1 + shift 1 + ctrl 4.
  auto tilde = [](Key k, int n) {
    return Row{k, "\x1b[" + std::to_string(n) + "~", "\x1b[" + std::to_string(n) + "~",
               "\x1b[" + std::to_string(n) + ";6~"};
  };
  // For keys told apart by a final letter. Up with 'A' gives "\x1b[A", "\x1bOA" and "\x1b[1;6A".
  // The std::string wrappers are needed: adding a char to a bare literal would move a pointer
  // instead of appending.
  auto cursor = [](Key k, char x) {
    return Row{k, std::string("\x1b[") + x, std::string("\x1bO") + x, std::string("\x1b[1;6") + x};
  };
  // The numpad navigation keys must match their main-block twins. F1 to F4 start with "\x1bO" in
  // either mode. F3 with modifiers leaves the pattern: "\x1b[1;6R" would look like a terminal's
  // cursor position report, so it takes the numbered form with 13.
  const Row rows[] = {
      tilde(Key::insert, 2), tilde(Key::numpad_insert, 2), tilde(Key::delete_, 3), tilde(Key::numpad_delete, 3),
      tilde(Key::page_up, 5), tilde(Key::numpad_page_up, 5), tilde(Key::page_down, 6),
      tilde(Key::numpad_page_down, 6), tilde(Key::f5, 15), tilde(Key::f6, 17), tilde(Key::f7, 18),
      tilde(Key::f8, 19), tilde(Key::f9, 20), tilde(Key::f10, 21), tilde(Key::f11, 23), tilde(Key::f12, 24),
      cursor(Key::arrow_up, 'A'), cursor(Key::numpad_up, 'A'), cursor(Key::arrow_down, 'B'),
      cursor(Key::numpad_down, 'B'), cursor(Key::arrow_right, 'C'), cursor(Key::numpad_right, 'C'),
      cursor(Key::arrow_left, 'D'), cursor(Key::numpad_left, 'D'), cursor(Key::home, 'H'),
      cursor(Key::numpad_home, 'H'), cursor(Key::end, 'F'), cursor(Key::numpad_end, 'F'),
      cursor(Key::numpad_begin, 'E'),
      {Key::f1, "\x1bOP", "\x1bOP", "\x1b[1;6P"}, {Key::f2, "\x1bOQ", "\x1bOQ", "\x1b[1;6Q"},
      {Key::f4, "\x1bOS", "\x1bOS", "\x1b[1;6S"}, {Key::f3, "\x1bOR", "\x1bOR", "\x1b[13;6~"},
  };
  EncoderSettings app;
  app.cursor_key_application = true;
  for (const Row& r : rows) {
    std::string out;
    // Built by hand and not with press(), so the physical place is left at its default: these keys
    // must encode without it.
    encode_key(out, KeyInput{KeyAction::press, r.key, {}, {}, "", 0, false}, EncoderSettings{});
    EXPECT_EQ(out, r.plain) << key_name(r.key);
    out.clear();
    encode_key(out, KeyInput{KeyAction::press, r.key, {}, {}, "", 0, false}, app);
    EXPECT_EQ(out, r.app) << key_name(r.key);
    out.clear();
    // Checks two things at once: a repeat sends what a press would, and a held modifier brings
    // back the "\x1b[" form although application mode is on.
    encode_key(out, KeyInput{KeyAction::repeat, r.key, Mods{Mods::ctrl | Mods::shift}, {}, "", 0, false}, app);
    EXPECT_EQ(out, r.modified) << key_name(r.key);
  }
  // The keypad in application mode: p to y for the digits, then k n o j m.
  EncoderSettings keypad;
  keypad.keypad_key_application = true;
  // Digits follow the letters in order, so 0 is 'p' and 9 is 'p' + 9 = 'y'; only these two ends
  // are tried. Enter has the capital 'M', next to the small 'm' of subtract.
  const std::pair<Key, char> pad[] = {{Key::numpad_0, 'p'}, {Key::numpad_9, 'y'}, {Key::numpad_add, 'k'},
                                      {Key::numpad_decimal, 'n'}, {Key::numpad_divide, 'o'},
                                      {Key::numpad_multiply, 'j'}, {Key::numpad_subtract, 'm'},
                                      {Key::numpad_enter, 'M'}};
  for (const auto& [key, x] : pad) {
    std::string out;
    // With empty text there is no character to send, so the letter must come from the key itself.
    encode_key(out, KeyInput{KeyAction::press, key, {}, {}, "", 0, false}, keypad);
    EXPECT_EQ(out, std::string("\x1bO") + x) << key_name(key);
    out.clear();
    // The modifier number goes between the O and the letter: Alt is 1+2 = 3, so the plus key gives
    // "\x1bO3k".
    encode_key(out, KeyInput{KeyAction::press, key, Mods{Mods::alt}, {}, "", 0, false}, keypad);
    EXPECT_EQ(out, std::string("\x1bO3") + x) << key_name(key);
  }
}

}  // namespace
}  // namespace halvane::config
