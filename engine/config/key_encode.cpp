/*
 * Encodes one key event as the bytes a terminal program reads, appended to a caller's string; an
 * event that sends nothing leaves the string as it was. encode_key picks between two routes by the
 * kitty flags. The kitty route turns the key into a number and a final byte, sends plain text or
 * legacy bytes where the flags allow, and otherwise builds an escape code field by field. The
 * legacy route tries the function-key sequences first, then control bytes, modifyOtherKeys, the
 * Alt prefix and at last the text itself, so the order of those steps decides the result. Nothing
 * is kept between calls: everything comes from the event and the settings.
 */
#include "config/key_encode.h"

#include <vector>

#include "config/text.h"

namespace halvane::config {

namespace {

constexpr uint16_t kShift = Mods::shift, kCtrl = Mods::ctrl, kAlt = Mods::alt, kSuper = Mods::super;
const std::string kCsi = "\x1b[";
const std::string kSs3 = "\x1bO";

// The right-Alt bit alone tells the sides apart, so `true_` and `left` also answer true when no
// Alt is held. Callers therefore test the Alt bit themselves, or use a false answer only to clear
// it.
bool option_as_alt_applies(const KeyInput& e, const EncoderSettings& s) {
  bool right = e.mods.bits & Mods::alt_right;
  switch (s.option_as_alt) {
    case OptionAsAlt::false_: return false;
    case OptionAsAlt::true_: return true;
    case OptionAsAlt::left: return !right;
    case OptionAsAlt::right: return right;
  }
  return false;
}

// 1 plus shift 1, alt 2, ctrl 4, super 8.
int legacy_param(uint16_t held) {
  // Ctrl+Shift gives 1 + 1 + 4 = 6; a result of 1 means no modifier.
  return 1 + ((held & kShift) ? 1 : 0) + ((held & kAlt) ? 2 : 0) + ((held & kCtrl) ? 4 : 0) +
         ((held & kSuper) ? 8 : 0);
}

// A text that is one control byte (below 0x20 or DEL) counts as no text here.
bool has_real_text(std::string_view text) {
  if (text.empty()) return false;
  if (text.size() == 1 && (uint8_t(text[0]) < 0x20 || uint8_t(text[0]) == 0x7F)) return false;
  return true;
}

// Gives a value only when one codepoint fills the whole text: for "ab" decoding stops at index 1,
// short of the size, and the result is empty.
std::optional<uint32_t> single_codepoint(std::string_view text) {
  size_t i = 0;
  uint32_t cp;
  if (text.empty() || !decode_utf8(text, i, cp) || i != text.size()) return std::nullopt;
  return cp;
}

// `modifier` marks the keys that encode_kitty reports only under report_all.
struct KittyKey {
  Key key;
  uint32_t number;
  char final;
  bool modifier;
};

// Rows with a letter as final byte all carry the number 1, because encode_kitty writes a literal
// "1" for them and never reads the number. F3 has a tilde form since CSI R is also the shape of a
// cursor position report.
constexpr KittyKey kKittyKeys[] = {
    {Key::escape, 27, 'u', false},       {Key::enter, 13, 'u', false},        {Key::tab, 9, 'u', false},
    {Key::backspace, 127, 'u', false},   {Key::insert, 2, '~', false},        {Key::delete_, 3, '~', false},
    {Key::arrow_left, 1, 'D', false},    {Key::arrow_right, 1, 'C', false},   {Key::arrow_up, 1, 'A', false},
    {Key::arrow_down, 1, 'B', false},    {Key::page_up, 5, '~', false},       {Key::page_down, 6, '~', false},
    {Key::home, 1, 'H', false},          {Key::end, 1, 'F', false},           {Key::caps_lock, 57358, 'u', true},
    {Key::scroll_lock, 57359, 'u', false}, {Key::num_lock, 57360, 'u', true}, {Key::print_screen, 57361, 'u', false},
    {Key::pause, 57362, 'u', false},     {Key::f1, 1, 'P', false},            {Key::f2, 1, 'Q', false},
    {Key::f3, 13, '~', false},           {Key::f4, 1, 'S', false},            {Key::f5, 15, '~', false},
    {Key::f6, 17, '~', false},           {Key::f7, 18, '~', false},           {Key::f8, 19, '~', false},
    {Key::f9, 20, '~', false},           {Key::f10, 21, '~', false},          {Key::f11, 23, '~', false},
    {Key::f12, 24, '~', false},          {Key::numpad_decimal, 57409, 'u', false},
    {Key::numpad_divide, 57410, 'u', false}, {Key::numpad_multiply, 57411, 'u', false},
    {Key::numpad_subtract, 57412, 'u', false}, {Key::numpad_add, 57413, 'u', false},
    {Key::numpad_enter, 57414, 'u', false}, {Key::numpad_equal, 57415, 'u', false},
    {Key::numpad_separator, 57416, 'u', false}, {Key::numpad_left, 57417, 'u', false},
    {Key::numpad_right, 57418, 'u', false}, {Key::numpad_up, 57419, 'u', false},
    {Key::numpad_down, 57420, 'u', false}, {Key::numpad_page_up, 57421, 'u', false},
    {Key::numpad_page_down, 57422, 'u', false}, {Key::numpad_home, 57423, 'u', false},
    {Key::numpad_end, 57424, 'u', false}, {Key::numpad_insert, 57425, 'u', false},
    {Key::numpad_delete, 57426, 'u', false}, {Key::numpad_begin, 57427, 'u', false},
    {Key::shift_left, 57441, 'u', true}, {Key::shift_right, 57447, 'u', true},
    {Key::control_left, 57442, 'u', true}, {Key::control_right, 57448, 'u', true},
    {Key::meta_left, 57444, 'u', true}, {Key::meta_right, 57450, 'u', true},
    {Key::alt_left, 57443, 'u', true}, {Key::alt_right, 57449, 'u', true},
};

// F13 to F25 and the keypad digits are computed by offset, which needs their enumerators to be
// consecutive: numpad_5 becomes 57399 + 5 = 57404. Other keys are searched in the table, and a
// writing key finds no row.
std::optional<KittyKey> kitty_key(Key key) {
  uint32_t k = uint32_t(key);
  if (k >= uint32_t(Key::f13) && k <= uint32_t(Key::f25)) return KittyKey{key, 57376 + k - uint32_t(Key::f13), 'u', false};
  if (k >= uint32_t(Key::numpad_0) && k <= uint32_t(Key::numpad_9))
    return KittyKey{key, 57399 + k - uint32_t(Key::numpad_0), 'u', false};
  for (const auto& row : kKittyKeys)
    if (row.key == key) return row;
  return std::nullopt;
}

// The same sum as legacy_param with the lock keys added: Ctrl with Num Lock on is 1 + 4 + 128 =
// 133.
int kitty_mods(Mods m) {
  uint16_t b = m.bits;
  return 1 + ((b & kShift) ? 1 : 0) + ((b & kAlt) ? 2 : 0) + ((b & kCtrl) ? 4 : 0) + ((b & kSuper) ? 8 : 0) +
         ((b & Mods::caps_lock) ? 64 : 0) + ((b & Mods::num_lock) ? 128 : 0);
}

void encode_kitty(std::string& out, const KeyInput& e, const EncoderSettings& s) {
  const uint8_t f = s.kitty_flags;
  std::string_view text = e.utf8;
  uint16_t p = e.mods.bits & 0x0F;
  // Modifiers the text has used up no longer count: Shift+A with text "A" and Shift consumed
  // leaves 0 and can go out as plain text. Without text nothing was consumed, so Shift+Enter keeps
  // its Shift and becomes an escape code.
  if (!text.empty()) p &= uint16_t(~e.consumed_mods.bits);
  bool report_all = f & kitty_flag::report_all;

  if (e.action == KeyAction::release) {
    if (!(f & kitty_flag::report_events)) return;
    if (!report_all && (e.key == Key::enter || e.key == Key::tab || e.key == Key::backspace)) return;
  }
  // The table goes before the unshifted codepoint, so a keypad digit keeps its own number instead
  // of that of the character it types. A codepoint of 0 means there is none.
  auto row = kitty_key(e.key);
  std::optional<uint32_t> number;
  char final = 'u';
  bool modifier_key = false;
  if (row) {
    number = row->number;
    final = row->final;
    modifier_key = row->modifier;
  } else if (e.unshifted_codepoint != 0) {
    number = e.unshifted_codepoint;
  }
  // While composing, only a modifier key under report_all gets through, and it skips the text
  // handling below.
  if (e.composing && !(modifier_key && report_all)) return;
  if (!e.composing) {
    // Enter arriving with real text sends that text and no carriage return; Backspace with real
    // text sends nothing.
    if (has_real_text(text) && (e.key == Key::enter || e.key == Key::backspace)) {
      if (e.key == Key::enter) out += text;
      return;
    }
    if (!report_all && p == 0) {
      if (e.key == Key::backspace) return void(out += '\x7f');
      if (e.key == Key::tab) return void(out += '\t');
      if (e.key == Key::enter) return void(out += '\r');
      // A text holding a control character is not sent raw but goes on to the escape code: Escape
      // with the text "\x1b" becomes CSI 27u. A release skips this step too, as it must not type.
      if (e.action != KeyAction::release && !text.empty() && valid_utf8(text)) {
        bool printable = true;
        size_t i = 0;
        uint32_t cp;
        while (i < text.size() && decode_utf8(text, i, cp))
          if (cp < 0x20 || cp == 0x7F) printable = false;
        if (printable) return void(out += text);
      }
      if (text.empty() && !number) return;
    }
    // From here on `number` is set, which the dereferences below rely on; the composing path that
    // skips this block has a table row.
    if (!number) return void(out += text);
    if (modifier_key && !report_all) return;
  }

  // 0 means event types are not reported, and the field is then left out.
  int type = 0;
  if (f & kitty_flag::report_events) type = e.action == KeyAction::press ? 1 : e.action == KeyAction::repeat ? 2 : 3;
  int value = kitty_mods(e.mods);

  // The letter form needs its leading 1 only to hold the place before the modifiers: a plain Up is
  // CSI A, a repeated Ctrl+Up with event types CSI 1;5:2A. Unlike the number form below, it also
  // writes type 1 for a press.
  if (final != 'u' && final != '~') {
    out += kCsi;
    if (type == 0 && value == 1) {
      out += final;
      return;
    }
    out += "1;" + std::to_string(value);
    if (type) out += ":" + std::to_string(type);
    out += final;
    return;
  }

  std::optional<uint32_t> shifted, base;
  // Only the writing keys have shifted and base-layout keys: a functional
  // key's number is its own on every layout.
  if ((f & kitty_flag::report_alternates) && !row && *number >= 0x20 && *number != 0x7F && valid_utf8(text)) {
    std::optional<uint32_t> first;
    size_t count = 0;
    size_t i = 0;
    uint32_t cp;
    while (i < text.size() && decode_utf8(text, i, cp)) {
      if (!first) first = cp;
      count++;
    }
    // For Shift+A the number is 97 and the text starts with 65, so the key field becomes 97:65.
    if (first && *first != *number && (e.mods.bits & kShift)) shifted = first;
    // The physical key gives the base-layout character, left out when it would repeat the number
    // or the typed character. Cyrillic 1089 typed on the C key gets base 99.
    auto b = key_codepoint(e.physical_key);
    if (b && *b != *number && (!first || *b != *first) && count <= 1) base = b;
  }
  std::vector<uint32_t> associated;
  // Text goes along only when it was really typed: not with Ctrl or Super, nor with an Alt that
  // acts as Alt. Releases without event types returned at the top, so testing for type 3 covers
  // them all.
  if ((f & kitty_flag::report_associated) && type != 3 && !(e.mods.bits & (kCtrl | kSuper)) &&
      !((e.mods.bits & kAlt) && option_as_alt_applies(e, s)) && valid_utf8(text)) {
    size_t i = 0;
    uint32_t cp;
    while (i < text.size() && decode_utf8(text, i, cp))
      if (cp >= 0x20 && cp != 0x7F) associated.push_back(cp);
  }

  out += kCsi + std::to_string(*number);
  if (shifted) {
    out += ":" + std::to_string(*shifted);
    if (base) out += ":" + std::to_string(*base);
  } else if (base) {
    // The double colon keeps the shifted key's place empty, so that the base key is still read as
    // the third subfield.
    out += "::" + std::to_string(*base);
  }
  bool wrote_mods = false;
  // A press is the default type and stays unwritten here.
  if (type == 2 || type == 3) {
    out += ";" + std::to_string(value) + ":" + std::to_string(type);
    wrote_mods = true;
  } else if (value > 1) {
    out += ";" + std::to_string(value);
    wrote_mods = true;
  }
  if (!associated.empty()) {
    // Text must be the third field, so an empty modifier field is kept when there are none: a
    // plain "a" gives CSI 97;;97u, Shift+A with alternates CSI 97:65;2;65u.
    out += wrote_mods ? ";" : ";;";
    for (size_t i = 0; i < associated.size(); i++) {
      if (i) out += ':';
      out += std::to_string(associated[i]);
    }
  }
  out += final;
}

// The function-key table: the sequence of the first entry whose conditions
// hold, or nothing when the key has no entry for this event.
std::optional<std::string> legacy_function_key(const KeyInput& e, const EncoderSettings& s) {
  uint16_t held = e.mods.bits & 0x0F;
  std::string m = std::to_string(legacy_param(held));
  bool keypad_app = s.keypad_key_application && !s.ignore_keypad_with_numlock;
  bool mok2 = s.modify_other_keys_state_2;
  // Delete is CSI 3~ and Ctrl+Delete CSI 3;5~.
  auto tilde = [&](int n) { return held ? kCsi + std::to_string(n) + ";" + m + "~" : kCsi + std::to_string(n) + "~"; };
  // Held modifiers force the CSI form even in application mode, as the SS3 form here has no room
  // for them: Up is then SS3 A, but Ctrl+Up is CSI 1;5A.
  auto cursor = [&](char x) {
    if (held) return kCsi + "1;" + m + x;
    return (s.cursor_key_application ? kSs3 : kCsi) + x;
  };
  auto ss3_fn = [&](char x) { return held ? kCsi + "1;" + m + x : kSs3 + x; };
  // Outside application mode this gives nothing, and encode_legacy goes on to the key's text, so
  // that a keypad 5 types "5".
  auto keypad = [&](char x) -> std::optional<std::string> {
    if (!keypad_app) return std::nullopt;
    return held ? kSs3 + m + x : kSs3 + x;
  };
  auto csi27 = [&](const std::string& param, int code) { return kCsi + "27;" + param + ";" + std::to_string(code) + "~"; };

  switch (e.key) {
    case Key::insert: case Key::numpad_insert: return tilde(2);
    case Key::delete_: case Key::numpad_delete: return tilde(3);
    case Key::page_up: case Key::numpad_page_up: return tilde(5);
    case Key::page_down: case Key::numpad_page_down: return tilde(6);
    case Key::f5: return tilde(15);
    case Key::f6: return tilde(17);
    case Key::f7: return tilde(18);
    case Key::f8: return tilde(19);
    case Key::f9: return tilde(20);
    case Key::f10: return tilde(21);
    case Key::f11: return tilde(23);
    case Key::f12: return tilde(24);
    case Key::arrow_up: case Key::numpad_up: return cursor('A');
    case Key::arrow_down: case Key::numpad_down: return cursor('B');
    case Key::arrow_right: case Key::numpad_right: return cursor('C');
    case Key::arrow_left: case Key::numpad_left: return cursor('D');
    case Key::home: case Key::numpad_home: return cursor('H');
    case Key::end: case Key::numpad_end: return cursor('F');
    case Key::numpad_begin: return cursor('E');
    case Key::f1: return ss3_fn('P');
    case Key::f2: return ss3_fn('Q');
    case Key::f4: return ss3_fn('S');
    case Key::f3: return held ? kCsi + "13;" + m + "~" : kSs3 + "R";
    case Key::numpad_add: return keypad('k');
    case Key::numpad_decimal: return keypad('n');
    case Key::numpad_divide: return keypad('o');
    case Key::numpad_multiply: return keypad('j');
    case Key::numpad_subtract: return keypad('m');
    case Key::numpad_enter: {
      if (auto k = keypad('M')) return k;
      return std::string("\r");
    }
    // As xterm sends them unless a program asked for modifyOtherKeys: the
    // modifiers change nothing but Alt's ESC and Shift+Tab's back-tab.
    case Key::escape:
      // Alt alone is exempt, so Alt+Escape stays a doubled ESC even under modifyOtherKeys.
      if (mok2 && held && held != kAlt) return csi27(m, 27);
      return std::string((held & kAlt) ? "\x1b\x1b" : "\x1b");
    case Key::enter:
      if (mok2 && held) return csi27(m, 13);
      return std::string((held & kAlt) ? "\x1b\r" : "\r");
    case Key::tab:
      if (mok2 && held) return csi27(m, 9);
      // Tested before Alt, so Shift+Alt+Tab is CSI Z without an ESC in front.
      if (held & kShift) return kCsi + "Z";
      return std::string((held & kAlt) ? "\x1b\t" : "\t");
    case Key::backspace: {
      if (held && held != kCtrl) {
        if (mok2) return csi27(m, 127);
        std::string seq = (held & kAlt) ? "\x1b" : "";
        return seq + ((held & kCtrl) ? '\x08' : '\x7f');
      }
      // Backspace alone and Ctrl+Backspace always send opposite bytes, and the setting swaps them.
      // The other combinations above do not consult it.
      if (held == kCtrl) return std::string(s.backarrow_sends_backspace ? "\x7f" : "\x08");
      return std::string(s.backarrow_sends_backspace ? "\x08" : "\x7f");
    }
    default:
      break;
  }
  uint32_t k = uint32_t(e.key);
  // The digits run from 'p' to 'y': numpad_5 is 'p' + 5 = 'u'.
  if (k >= uint32_t(Key::numpad_0) && k <= uint32_t(Key::numpad_9)) return keypad(char('p' + k - uint32_t(Key::numpad_0)));
  return std::nullopt;
}

// The byte Ctrl makes of a character, as X11 and xterm make it; nothing when
// Ctrl leaves the character as it is (Ctrl+1 sends "1").
std::optional<uint8_t> control_byte(uint32_t c) {
  // Keeping the low five bits makes both cases of a letter equal: 'c' 0x63 and 'C' 0x43 both give
  // 0x03.
  if ((c >= 0x40 && c <= 0x7E) || c == ' ') return uint8_t(c & 0x1F);
  switch (c) {
    // This is a present value of zero, not an empty result, so callers must test the optional and
    // not the byte.
    case '2': return 0x00;
    case '3': case '4': case '5': case '6': case '7': return uint8_t(c - '3' + 0x1B);
    case '8': case '?': return 0x7F;
    case '/': return 0x1F;
    default: return std::nullopt;
  }
}

void encode_legacy(std::string& out, const KeyInput& e, const EncoderSettings& s) {
  if (e.action == KeyAction::release || e.composing) return;
  std::string_view text = e.utf8;
  uint16_t held = e.mods.bits & 0x0F;

  if (auto seq = legacy_function_key(e, s)) {
    // Real text overrides the table for three keys: with Backspace nothing is sent, with Escape or
    // Enter the text takes the steps below in place of the sequence.
    bool real = has_real_text(text);
    if (real && e.key == Key::backspace) return;
    if (!(real && (e.key == Key::escape || e.key == Key::enter))) {
      out += *seq;
      return;
    }
  }

  uint16_t eff = text.empty() ? held : uint16_t(held & ~e.consumed_mods.bits);
  auto cp = single_codepoint(text);

  // Ctrl makes a control byte of the character the key types (Shift
  // included: Ctrl+Shift+T is Ctrl+T), as xterm does. A layout's own letter
  // (Cyrillic, Greek) takes the key it names, so that Ctrl+C is Ctrl+C.
  if ((held & (kCtrl | kSuper)) == kCtrl) {
    std::optional<uint32_t> c = cp;
    if (c && (*c < 0x20 || *c == 0x7F)) {
      if (eff & kAlt) out += '\x1b';
      out += char(*c);
      return;
    }
    std::optional<uint8_t> byte;
    // The key's own character counts only without text or when the text is one non-ASCII
    // codepoint, and in the latter case only if it is a letter. An "é" typed on the 2 key thus
    // does not become Ctrl+2's byte.
    if (c && *c < 0x80) byte = control_byte(*c);
    else if (auto b = key_codepoint(e.key); b && (text.empty() || (c && *b >= 'a' && *b <= 'z')))
      byte = control_byte(*b);
    if (byte) {
      if (eff & kAlt) out += '\x1b';
      out += char(*byte);
      return;
    }
  }

  bool alt_prefix = (eff & kAlt) && s.alt_esc_prefix && option_as_alt_applies(e, s);
  if (text.empty()) {
    // The codepoint goes out as a single byte, hence the upper limit; 0 means none.
    if (alt_prefix && e.unshifted_codepoint >= 1 && e.unshifted_codepoint <= 255) {
      out += '\x1b';
      out += char(e.unshifted_codepoint);
    }
    return;
  }

  if (s.modify_other_keys_state_2 && cp) {
    uint16_t sm = held;
    if (!option_as_alt_applies(e, s)) sm &= uint16_t(~kAlt);
    // Shift alone counts only for characters from 0x40 to 0x7F and the space: Shift+A is CSI
    // 27;2;65~, while "!" goes on as text. Ctrl+1, which has no control byte, is CSI 27;5;49~.
    if (sm && ((*cp >= 0x40 && *cp <= 0x7F) || *cp == ' ' || (sm & (kCtrl | kAlt | kSuper)))) {
      out += kCsi + "27;" + std::to_string(legacy_param(sm)) + ";" + std::to_string(*cp) + "~";
      return;
    }
  }
  if (alt_prefix) {
    if (text.size() == 1) {
      out += '\x1b';
      out += text;
      return;
    }
    // A longer text is replaced by the key's unshifted character: Alt+A that typed "å" sends ESC
    // and "a". Outside the range the text goes on without a prefix.
    if (e.unshifted_codepoint >= 1 && e.unshifted_codepoint <= 255) {
      out += '\x1b';
      out += char(e.unshifted_codepoint);
      return;
    }
  }
  // Super is the desktop's: its combinations type nothing.
  if (held & kSuper) return;
  // Ctrl with a character it leaves as it is: the character, as xterm sends it.
  out += text;
}

}  // namespace

// Answers by key position on a US layout, whatever layout is active, which is why it can serve as
// the kitty base key and as the Ctrl fallback for other scripts. The ranges need consecutive
// enumerators.
std::optional<uint32_t> key_codepoint(Key key) {
  uint32_t k = uint32_t(key);
  if (k >= uint32_t(Key::digit_0) && k <= uint32_t(Key::digit_9)) return '0' + (k - uint32_t(Key::digit_0));
  if (k >= uint32_t(Key::numpad_0) && k <= uint32_t(Key::numpad_9)) return '0' + (k - uint32_t(Key::numpad_0));
  if (k >= uint32_t(Key::key_a) && k <= uint32_t(Key::key_z)) return 'a' + (k - uint32_t(Key::key_a));
  switch (key) {
    case Key::backquote: return '`';
    case Key::backslash: return '\\';
    case Key::bracket_left: return '[';
    case Key::bracket_right: return ']';
    case Key::comma: return ',';
    case Key::equal: case Key::numpad_equal: return '=';
    case Key::minus: case Key::numpad_subtract: return '-';
    case Key::period: case Key::numpad_decimal: return '.';
    case Key::quote: return '\'';
    case Key::semicolon: return ';';
    case Key::slash: case Key::numpad_divide: return '/';
    case Key::space: return ' ';
    case Key::tab: return '\t';
    case Key::numpad_add: return '+';
    case Key::numpad_multiply: return '*';
    default: return std::nullopt;
  }
}

void encode_key(std::string& out, const KeyInput& event, const EncoderSettings& settings) {
  // Alternate keys and associated text only add to the escape codes the
  // other flags make: alone they leave every key legacy.
  if (settings.kitty_flags & (kitty_flag::disambiguate | kitty_flag::report_events | kitty_flag::report_all)) {
    // Flags 4 and 16 together (20) stay legacy, while 21 comes here; the whole set is passed on,
    // so the two additions then take effect.
    encode_kitty(out, event, settings);
  } else {
    encode_legacy(out, event, settings);
  }
}

}  // namespace halvane::config
