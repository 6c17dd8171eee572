// The kitty keyboard protocol for every flag set: each key of the table with
// every Shift, Ctrl, Alt and Super combination, pressed, repeated and
// released, against the bytes the protocol's rules give. The rules are
// written here once, apart from the encoder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/key_encode.h"

namespace halvane::config {
namespace {

constexpr uint16_t S = Mods::shift, C = Mods::ctrl, A = Mods::alt, U = Mods::super;
namespace kf = kitty_flag;

enum class Kind : uint8_t {
  text,          // types its character: letters, digits
  keypad_text,   // a keypad key that types (Num Lock on)
  keypad,        // a keypad key that types nothing
  plain_legacy,  // Enter, Tab, Backspace: their legacy byte while unmodified
  functional,    // Escape, arrows, F-keys, editing keys
  modifier,
};

// A key of the protocol's table: its number and final byte, the text it
// types without and with Shift, and the modifier it is.
struct KittyKey {
  Key key;
  uint32_t number;
  char final;
  Kind kind;
  char plain = 0, shifted = 0;
  uint16_t own = 0;
};

std::vector<KittyKey> protocol_keys() {
  std::vector<KittyKey> keys;
  for (int i = 0; i < 26; i++)
    keys.push_back({Key(uint32_t(Key::key_a) + i), uint32_t('a' + i), 'u', Kind::text, char('a' + i), char('A' + i)});
  const char digit_shifted[] = ")!@#$%^&*(";
  for (int i = 0; i < 10; i++)
    keys.push_back(
        {Key(uint32_t(Key::digit_0) + i), uint32_t('0' + i), 'u', Kind::text, char('0' + i), digit_shifted[i]});
  keys.push_back({Key::enter, 13, 'u', Kind::plain_legacy});
  keys.push_back({Key::tab, 9, 'u', Kind::plain_legacy});
  keys.push_back({Key::backspace, 127, 'u', Kind::plain_legacy});
  keys.push_back({Key::escape, 27, 'u', Kind::functional});
  const struct {
    Key key;
    uint32_t number;
    char final;
  } functional[] = {
      {Key::arrow_up, 1, 'A'}, {Key::arrow_down, 1, 'B'}, {Key::arrow_right, 1, 'C'}, {Key::arrow_left, 1, 'D'},
      {Key::home, 1, 'H'},     {Key::end, 1, 'F'},        {Key::f1, 1, 'P'},          {Key::f2, 1, 'Q'},
      {Key::f3, 13, '~'},      {Key::f4, 1, 'S'},         {Key::f5, 15, '~'},         {Key::f6, 17, '~'},
      {Key::f7, 18, '~'},      {Key::f8, 19, '~'},        {Key::f9, 20, '~'},         {Key::f10, 21, '~'},
      {Key::f11, 23, '~'},     {Key::f12, 24, '~'},       {Key::insert, 2, '~'},      {Key::delete_, 3, '~'},
      {Key::page_up, 5, '~'},  {Key::page_down, 6, '~'},
  };
  for (const auto& f : functional) keys.push_back({f.key, f.number, f.final, Kind::functional});
  for (int i = 0; i < 10; i++)
    keys.push_back(
        {Key(uint32_t(Key::numpad_0) + i), 57399u + i, 'u', Kind::keypad_text, char('0' + i), char('0' + i)});
  const struct {
    Key key;
    uint32_t number;
    char text;
  } keypad[] = {
      {Key::numpad_decimal, 57409, '.'},  {Key::numpad_divide, 57410, '/'}, {Key::numpad_multiply, 57411, '*'},
      {Key::numpad_subtract, 57412, '-'}, {Key::numpad_add, 57413, '+'},    {Key::numpad_enter, 57414, 0},
      {Key::numpad_equal, 57415, '='},    {Key::numpad_left, 57417, 0},     {Key::numpad_right, 57418, 0},
      {Key::numpad_up, 57419, 0},         {Key::numpad_down, 57420, 0},     {Key::numpad_page_up, 57421, 0},
      {Key::numpad_page_down, 57422, 0},  {Key::numpad_home, 57423, 0},     {Key::numpad_end, 57424, 0},
      {Key::numpad_insert, 57425, 0},     {Key::numpad_delete, 57426, 0},   {Key::numpad_begin, 57427, 0},
  };
  for (const auto& k : keypad)
    keys.push_back({k.key, k.number, 'u', k.text ? Kind::keypad_text : Kind::keypad, k.text, k.text});
  const struct {
    Key key;
    uint32_t number;
    uint16_t own;
  } modifiers[] = {
      {Key::shift_left, 57441, S}, {Key::control_left, 57442, C}, {Key::alt_left, 57443, A},
      {Key::meta_left, 57444, U},  {Key::shift_right, 57447, S},  {Key::control_right, 57448, C},
      {Key::alt_right, 57449, A},  {Key::meta_right, 57450, U},   {Key::caps_lock, 57358, 0},
      {Key::num_lock, 57360, 0},
  };
  for (const auto& m : modifiers) keys.push_back({m.key, m.number, 'u', Kind::modifier, 0, 0, m.own});
  return keys;
}

// The event as the Linux host hands it over: the text the key types with
// Shift (none with Super, none on release), Shift consumed by the text, and
// a modifier key's own modifier held while it is down.
KeyInput host_event(const KittyKey& k, uint16_t held, KeyAction action, std::string& text) {
  uint16_t mods = held;
  if (k.own) mods = action == KeyAction::release ? uint16_t(mods & ~k.own) : uint16_t(mods | k.own);
  text.clear();
  if (k.plain && action != KeyAction::release && !(mods & U)) text = std::string(1, (mods & S) ? k.shifted : k.plain);
  const uint32_t unshifted = k.kind == Kind::text ? k.number : 0;
  return KeyInput{action, k.key, Mods{mods}, Mods{uint16_t(mods & S)}, text, unshifted, false, k.key};
}

// What the protocol sends for the event; nullopt: the legacy encoding, as
// with no flag set.
std::optional<std::string> protocol_bytes(const KittyKey& k, const KeyInput& e, uint8_t flags) {
  const uint16_t mods = e.mods.bits;
  const bool release = e.action == KeyAction::release;
  const bool report_all = flags & kf::report_all;
  // Releases only with event types; never for Enter, Tab and Backspace
  // unless every key is an escape code, so that "reset" still types.
  if (release && !(flags & kf::report_events)) return "";
  if (release && k.kind == Kind::plain_legacy && !report_all) return "";
  // Modifier keys are keys only when every key is one.
  if (k.kind == Kind::modifier) {
    if (!report_all) return "";
  } else if (!(flags & (kf::disambiguate | kf::report_events | kf::report_all))) {
    // Alternates and text only add to escape codes the other flags make.
    return std::nullopt;
  }
  const std::string text(e.utf8);
  const bool typing = !text.empty() && !(mods & (C | A | U));
  if (!report_all) {
    // Text typed with at most Shift goes as it is; Enter, Tab and Backspace
    // unmodified as their legacy bytes.
    if (typing) return text;
    if (k.kind == Kind::plain_legacy && (mods & (S | C | A | U)) == 0)
      return std::string(1, k.key == Key::enter ? '\r' : k.key == Key::tab ? '\t' : '\x7f');
  }
  // 1 + shift 1, alt 2, ctrl 4, super 8; event type 1 press, 2 repeat, 3
  // release. A press is the default: the number forms leave it unsaid, the
  // letter forms say it (CSI 1;1:1A), which the protocol allows both.
  const int value = 1 + ((mods & S) ? 1 : 0) + ((mods & A) ? 2 : 0) + ((mods & C) ? 4 : 0) + ((mods & U) ? 8 : 0);
  const int type = !(flags & kf::report_events) ? 0 : e.action == KeyAction::repeat ? 2 : release ? 3 : 1;
  const bool letter_form = k.final != 'u' && k.final != '~';
  const int shown_type = type == 1 && !letter_form ? 0 : type;
  std::string mods_field;
  if (value > 1 || shown_type)
    mods_field = std::to_string(value) + (shown_type ? ":" + std::to_string(shown_type) : "");
  if (letter_form) {
    if (mods_field.empty()) return "\x1b[" + std::string(1, k.final);
    return "\x1b[1;" + mods_field + k.final;
  }
  std::string out = "\x1b[" + std::to_string(k.number);
  // The shifted key while Shift is held; the base-layout key never differs
  // on a US layout. Only writing keys have them.
  if ((flags & kf::report_alternates) && k.kind == Kind::text && (mods & S) && !text.empty() &&
      uint32_t(uint8_t(text[0])) != k.number)
    out += ":" + std::to_string(uint8_t(text[0]));
  std::string text_field;
  if ((flags & kf::report_associated) && typing && !release)
    for (char c : text) text_field += (text_field.empty() ? "" : ":") + std::to_string(uint8_t(c));
  if (!mods_field.empty() || !text_field.empty()) out += ";" + mods_field;
  if (!text_field.empty()) out += ";" + text_field;
  return out + k.final;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\x1b') out += "ESC";
    else if (uint8_t(c) < 0x20 || c == '\x7f') out += "^" + std::to_string(uint8_t(c));
    else out += c;
  }
  return out;
}

TEST(KittyKeys, EveryFlagSetFollowsTheProtocolsRulesForEveryKeyModifierAndEventType) {
  std::vector<uint16_t> combos;
  for (int m = 0; m < 16; m++)
    combos.push_back(uint16_t(((m & 1) ? S : 0) | ((m & 2) ? A : 0) | ((m & 4) ? C : 0) | ((m & 8) ? U : 0)));
  const KeyAction actions[] = {KeyAction::press, KeyAction::repeat, KeyAction::release};
  const std::vector<KittyKey> keys = protocol_keys();
  // As a new terminal has them on Linux: Alt is Meta.
  EncoderSettings legacy;
  legacy.alt_esc_prefix = true;
  legacy.option_as_alt = OptionAsAlt::true_;
  int failures = 0;
  for (uint8_t flags = 1; flags < 32; flags++) {
    EncoderSettings settings = legacy;
    settings.kitty_flags = flags;
    for (const KittyKey& k : keys) {
      for (uint16_t held : combos) {
        for (KeyAction action : actions) {
          std::string text;
          const KeyInput e = host_event(k, held, action, text);
          std::string expected;
          if (auto bytes = protocol_bytes(k, e, flags)) {
            expected = *bytes;
          } else {
            encode_key(expected, e, legacy);  // pinned to xterm's table by the legacy tests
          }
          std::string out;
          encode_key(out, e, settings);
          if (out != expected && ++failures <= 40) {
            ADD_FAILURE() << "flags " << int(flags) << " " << key_name(k.key) << " mods " << held << " action "
                          << int(action) << ": got " << printable(out) << ", want " << printable(expected);
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A few rows of the rules spelled out, so that the rules above cannot drift
// from the protocol together with the encoder.
TEST(KittyKeys, TheRulesGiveTheProtocolsOwnExamples) {
  const std::vector<KittyKey> keys = protocol_keys();
  const auto row = [&](Key key) {
    for (const KittyKey& k : keys)
      if (k.key == key) return k;
    return KittyKey{};
  };
  const struct {
    Key key;
    uint16_t held;
    KeyAction action;
    uint8_t flags;
    std::optional<std::string> bytes;  // nullopt: legacy
  } examples[] = {
      {Key::key_a, C, KeyAction::press, kf::disambiguate, "\x1b[97;5u"},
      {Key::escape, 0, KeyAction::press, kf::disambiguate, "\x1b[27u"},
      {Key::enter, 0, KeyAction::press, kf::disambiguate, "\r"},
      {Key::enter, S, KeyAction::press, kf::disambiguate, "\x1b[13;2u"},
      {Key::key_a, S, KeyAction::press, kf::disambiguate, "A"},
      {Key::arrow_up, 0, KeyAction::press, kf::disambiguate, "\x1b[A"},
      {Key::arrow_up, 0, KeyAction::press, kf::disambiguate | kf::report_events, "\x1b[1;1:1A"},
      {Key::f5, 0, KeyAction::press, kf::disambiguate | kf::report_events, "\x1b[15~"},
      {Key::arrow_up, C, KeyAction::repeat, kf::disambiguate | kf::report_events, "\x1b[1;5:2A"},
      {Key::f5, 0, KeyAction::release, kf::disambiguate | kf::report_events, "\x1b[15;1:3~"},
      {Key::f3, S, KeyAction::press, kf::disambiguate, "\x1b[13;2~"},
      {Key::key_a, S, KeyAction::press, kf::report_all | kf::report_alternates | kf::report_associated,
       "\x1b[97:65;2;65u"},
      {Key::key_a, 0, KeyAction::press, kf::report_all | kf::report_associated, "\x1b[97;;97u"},
      {Key::digit_1, S | C, KeyAction::press, kf::disambiguate | kf::report_alternates, "\x1b[49:33;6u"},
      {Key::shift_left, 0, KeyAction::press, kf::report_all, "\x1b[57441;2u"},
      {Key::shift_left, S, KeyAction::release, kf::report_all | kf::report_events, "\x1b[57441;1:3u"},
      {Key::numpad_enter, 0, KeyAction::press, kf::disambiguate, "\x1b[57414u"},
      {Key::numpad_5, 0, KeyAction::press, kf::report_all | kf::report_alternates, "\x1b[57404u"},
      {Key::f12, U, KeyAction::press, kf::disambiguate, "\x1b[24;9~"},
      {Key::tab, 0, KeyAction::release, kf::disambiguate | kf::report_events, ""},
      {Key::key_a, 0, KeyAction::release, kf::report_events, "\x1b[97;1:3u"},
      {Key::key_a, C, KeyAction::repeat, kf::report_events, "\x1b[97;5:2u"},
      {Key::escape, 0, KeyAction::press, kf::report_alternates, std::nullopt},
  };
  for (const auto& x : examples) {
    std::string text;
    const KittyKey k = row(x.key);
    EXPECT_EQ(protocol_bytes(k, host_event(k, x.held, x.action, text), x.flags), x.bytes) << key_name(x.key);
  }
}

}  // namespace
}  // namespace halvane::config
