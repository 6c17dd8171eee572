/*
 * Turns written key triggers such as "ctrl+a" into Trigger values and back, and defines when two
 * triggers are equal and how they hash. parse_trigger_step splits the text, collects modifier bits
 * and tries the remaining part against several kinds of key name in a fixed order; format_trigger
 * writes the result out again. Comparison and hashing both go through case_fold, so a character
 * trigger matches whatever its letter case, and the two must change together. The only shared
 * state is constant tables.
 */
#include "config/keys.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "config/text.h"

namespace halvane::config {

namespace {

// Built from the HALVANE_KEYS list, with the numeric value of a Key as index, so list order and
// enum order must agree.
constexpr std::string_view kKeyNames[] = {
#define HALVANE_KEY_NAME(id, name) name,
    HALVANE_KEYS(HALVANE_KEY_NAME)
#undef HALVANE_KEY_NAME
};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(std::size(kKeyNames) == kKeyCount);

// One character can fold to as many as three; unused places are zero.
struct FoldEntry {
  uint32_t from;
  uint32_t to[3];
};

// Must be sorted by from, since case_fold does a binary search on it.
constexpr FoldEntry kFolds[] = {
#include "case_folding.inc"
};

struct CompatName {
  std::string_view name;
  TriggerKey key;
};

constexpr TriggerKey phys(Key k) { return {TriggerKey::Kind::physical, uint32_t(k)}; }
// The step through uint8_t stops a negative char from turning into a huge code point.
constexpr TriggerKey uni(char c) { return {TriggerKey::Kind::unicode, uint32_t(uint8_t(c))}; }

// Old key names; "physical:" forms follow the same table.
constexpr CompatName kCompat[] = {
    {"zero", uni('0')}, {"one", uni('1')}, {"two", uni('2')}, {"three", uni('3')}, {"four", uni('4')},
    {"five", uni('5')}, {"six", uni('6')}, {"seven", uni('7')}, {"eight", uni('8')}, {"nine", uni('9')},
    {"plus", uni('+')}, {"apostrophe", uni('\'')},
    {"up", phys(Key::arrow_up)}, {"down", phys(Key::arrow_down)}, {"left", phys(Key::arrow_left)},
    {"right", phys(Key::arrow_right)}, {"grave_accent", phys(Key::backquote)},
    {"left_bracket", phys(Key::bracket_left)}, {"right_bracket", phys(Key::bracket_right)},
    {"left_shift", phys(Key::shift_left)}, {"right_shift", phys(Key::shift_right)},
    {"left_control", phys(Key::control_left)}, {"right_control", phys(Key::control_right)},
    {"left_alt", phys(Key::alt_left)}, {"right_alt", phys(Key::alt_right)},
    {"left_super", phys(Key::meta_left)}, {"right_super", phys(Key::meta_right)},
    {"kp_0", phys(Key::numpad_0)}, {"kp_1", phys(Key::numpad_1)}, {"kp_2", phys(Key::numpad_2)},
    {"kp_3", phys(Key::numpad_3)}, {"kp_4", phys(Key::numpad_4)}, {"kp_5", phys(Key::numpad_5)},
    {"kp_6", phys(Key::numpad_6)}, {"kp_7", phys(Key::numpad_7)}, {"kp_8", phys(Key::numpad_8)},
    {"kp_9", phys(Key::numpad_9)}, {"kp_add", phys(Key::numpad_add)}, {"kp_subtract", phys(Key::numpad_subtract)},
    {"kp_multiply", phys(Key::numpad_multiply)}, {"kp_divide", phys(Key::numpad_divide)},
    {"kp_decimal", phys(Key::numpad_decimal)}, {"kp_separator", phys(Key::numpad_separator)},
    {"kp_equal", phys(Key::numpad_equal)}, {"kp_enter", phys(Key::numpad_enter)},
    {"kp_up", phys(Key::numpad_up)}, {"kp_down", phys(Key::numpad_down)}, {"kp_left", phys(Key::numpad_left)},
    {"kp_right", phys(Key::numpad_right)}, {"kp_home", phys(Key::numpad_home)}, {"kp_end", phys(Key::numpad_end)},
    {"kp_begin", phys(Key::numpad_begin)}, {"kp_insert", phys(Key::numpad_insert)},
    {"kp_delete", phys(Key::numpad_delete)}, {"kp_page_up", phys(Key::numpad_page_up)},
    {"kp_page_down", phys(Key::numpad_page_down)},
};

// With the prefix "physical:" the character entries must become keys: "physical:one" finds '1' and
// returns digit_0 + 1, which is digit_1. This needs the digit keys to be consecutive in Key.
std::optional<TriggerKey> compat_key(std::string_view name) {
  bool physical = name.starts_with("physical:");
  // 9 is the length of "physical:".
  if (physical) name.remove_prefix(9);
  for (const auto& c : kCompat) {
    if (c.name != name) continue;
    if (!physical) return c.key;
    // The plus sign has no key of its own to stand for, so this form is refused.
    if (name == "plus") return std::nullopt;
    if (c.key.kind == TriggerKey::Kind::unicode) {
      if (c.key.value >= '0' && c.key.value <= '9') return phys(Key(uint32_t(Key::digit_0) + c.key.value - '0'));
      // Only the apostrophe gets this far; a new character entry in kCompat would need its own
      // branch before this line.
      return phys(Key::quote);
    }
    return c.key;
  }
  return std::nullopt;
}

}  // namespace

// There is no range check: the key must be below kKeyCount.
std::string_view key_name(Key key) { return kKeyNames[size_t(key)]; }

std::optional<Key> key_from_name(std::string_view name) {
  for (size_t i = 0; i < kKeyCount; i++)
    if (kKeyNames[i] == name) return Key(i);
  return std::nullopt;
}

// Accepts code names by turning capitals and digits into snake case: "KeyA" becomes "key_a" and
// "Digit1" becomes "digit_1".
std::optional<Key> key_from_w3c(std::string_view text) {
  if (text.size() > 128) return std::nullopt;
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c += 32;
  // Has to come before the snake form, which puts an underscore before every digit: "F12" would
  // turn into "f_1_2".
  if (auto k = key_from_name(lower)) return k;
  // isalnum is undefined for negative values, hence the cast.
  if (text.empty() || !isalnum(uint8_t(text[0]))) return std::nullopt;
  std::string snake;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') {
      snake += c;
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      if (i > 0) snake += '_';
      snake += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    } else {
      return std::nullopt;
    }
    if (snake.size() > 128) return std::nullopt;
  }
  return key_from_name(snake);
}

// ASCII skips the table: 'A' is 0x41, and setting bit 0x20 gives 0x61, 'a'. A character without an
// entry folds to itself.
Folded case_fold(uint32_t cp) {
  if (cp < 0x80) {
    if (cp >= 'A' && cp <= 'Z') cp |= 0x20;
    return Folded{{cp, 0, 0}};
  }
  auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), cp,
                             [](const FoldEntry& e, uint32_t v) { return e.from < v; });
  if (it != std::end(kFolds) && it->from == cp) return Folded{{it->to[0], it->to[1], it->to[2]}};
  return Folded{{cp, 0, 0}};
}

bool operator==(const Trigger& a, const Trigger& b) {
  if (!(a.mods == b.mods) || a.key.kind != b.key.kind) return false;
  switch (a.key.kind) {
    case TriggerKey::Kind::catch_all: return true;
    case TriggerKey::Kind::physical: return a.key.value == b.key.value;
    case TriggerKey::Kind::unicode: return case_fold(a.key.value) == case_fold(b.key.value);
  }
  return false;
}

// Equal triggers must hash alike, so characters are folded first. Only the low four modifier bits
// go in; triggers that differ just in higher bits share a hash.
uint64_t hash_trigger(const Trigger& t) {
  uint64_t h = std::hash<uint64_t>{}(uint64_t(t.key.kind) << 32 | (t.mods.bits & 0x0F));
  auto mix = [&](uint64_t v) { h ^= std::hash<uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  if (t.key.kind == TriggerKey::Kind::physical) mix(t.key.value);
  if (t.key.kind == TriggerKey::Kind::unicode) {
    Folded f = case_fold(t.key.value);
    for (uint32_t cp : f.cp) mix(cp);
  }
  return h;
}

// out is written only on success, so after an error the caller still has its old value. Modifiers
// without a key are accepted and leave the key at its default.
Err parse_trigger_step(std::string_view step, Trigger& out) {
  Trigger trigger;
  bool have_key = false;
  // Split at "+"; a trailing "+" adds no empty part, other empty parts are "+".
  std::vector<std::string_view> parts;
  size_t start = 0;
  // "ctrl++" gives "ctrl" and an empty part, which becomes the plus key; "ctrl+" gives "ctrl"
  // alone.
  while (true) {
    size_t plus = step.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(step.substr(start));
      break;
    }
    parts.push_back(step.substr(start, plus - start));
    start = plus + 1;
    if (start == step.size()) break;
  }
  for (std::string_view part : parts) {
    uint16_t mod = 0;
    if (part == "shift") mod = Mods::shift;
    else if (part == "ctrl" || part == "control") mod = Mods::ctrl;
    else if (part == "alt" || part == "opt" || part == "option") mod = Mods::alt;
    else if (part == "super" || part == "cmd" || part == "command") mod = Mods::super;
    else if (part == "caps_lock") mod = Mods::caps_lock;
    else if (part == "num_lock") mod = Mods::num_lock;
    if (mod) {
      // Aliases share a bit, so "ctrl+control+a" is refused just like "ctrl+ctrl+a".
      if (trigger.mods.bits & mod) return Err::InvalidFormat;
      trigger.mods.bits |= mod;
      continue;
    }
    if (have_key) return Err::InvalidFormat;
    have_key = true;
    if (part.empty()) {
      trigger.key = uni('+');
      continue;
    }
    if (auto k = key_from_name(part)) {
      trigger.key = phys(*k);
      continue;
    }
    size_t i = 0;
    uint32_t cp;
    // The part must be exactly one code point; if bytes remain after it, the later lookups get
    // their turn.
    if (decode_utf8(part, i, cp) && i == part.size()) {
      trigger.key = {TriggerKey::Kind::unicode, cp};
      continue;
    }
    if (auto k = key_from_w3c(part)) {
      trigger.key = phys(*k);
      continue;
    }
    if (part == "catch_all") {
      trigger.key = {TriggerKey::Kind::catch_all, 0};
      continue;
    }
    if (auto k = compat_key(part)) {
      trigger.key = *k;
      continue;
    }
    return Err::InvalidFormat;
  }
  out = trigger;
  return Err::None;
}

// Modifiers come out in the fixed order of kNames, whatever order they were typed in.
std::string format_trigger(const Trigger& t) {
  std::string out;
  static constexpr std::pair<uint16_t, std::string_view> kNames[] = {
      {Mods::shift, "shift"}, {Mods::ctrl, "ctrl"}, {Mods::alt, "alt"},
      {Mods::super, "super"}, {Mods::caps_lock, "caps_lock"}, {Mods::num_lock, "num_lock"}};
  for (const auto& [bit, name] : kNames) {
    if (!(t.mods.bits & bit)) continue;
    out += name;
    out += '+';
  }
  switch (t.key.kind) {
    case TriggerKey::Kind::physical:
      if (Key(t.key.value) == Key::unidentified) {
        // No key follows, so the last "+" is dropped and "ctrl+" becomes "ctrl".
        if (!out.empty()) out.pop_back();
      } else if (Key(t.key.value) == Key::caps_lock || Key(t.key.value) == Key::num_lock) {
        // These two key names are also modifier names: the code form reads back as the key.
        out += Key(t.key.value) == Key::caps_lock ? "CapsLock" : "NumLock";
      } else {
        out += key_name(Key(t.key.value));
      }
      break;
    case TriggerKey::Kind::unicode:
      if (t.key.value == '+') {
        // After "ctrl+" this makes "ctrl++", which the parser reads back as Ctrl with the plus
        // key.
        out += '+';
      } else {
        append_utf8(out, t.key.value);
      }
      break;
    case TriggerKey::Kind::catch_all:
      out += "catch_all";
      break;
  }
  return out;
}

}  // namespace halvane::config
