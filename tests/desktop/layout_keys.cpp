/*
 * Turns text or a named key into evdev key presses by searching a keymap that libxkbcommon
 * compiles from the layout's name. Characters become keysyms, and one search over the keymap picks
 * the key and held modifiers for each; the result can then be expanded into ordered press and
 * release events. The same search finds the modifier keys themselves, so their codes come from the
 * layout too. The object owns the XKB context and keymap for its whole life, and the lookups only
 * read them.
 */
#include "layout_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

namespace desktop_test {

namespace {

// Decodes UTF-8 into code points; nothing on a malformed sequence.
std::optional<std::vector<uint32_t>> code_points(const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = uint8_t(text[i]);
    // The lead byte's high bits give the number of continuation bytes; a stray continuation byte
    // (0x80 to 0xBF) matches no pattern and gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= text.size()) return std::nullopt;
    // The mask keeps the lead's payload bits, 0x1F, 0x0F or 0x07. For € (E2 82 AC): 2, then 0x82,
    // then 0x20AC.
    uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = uint8_t(text[i + size_t(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = cp << 6 | (next & 0x3F);
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

}  // namespace

LayoutKeys::LayoutKeys(const std::string& layout) {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_ == nullptr) throw std::runtime_error("no XKB context");
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
  keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap_ == nullptr) {
    // The destructor does not run when a constructor throws, so the context is released here.
    xkb_context_unref(context_);
    throw std::runtime_error("XKB has no keymap for layout '" + layout + "'");
  }
}

LayoutKeys::~LayoutKeys() {
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

// Scans the first layout group for a level that gives exactly this one keysym. On a US layout 'A'
// is XKB code 38 at the Shift level, so the result is code 30 with kShift.
std::optional<LayoutKey> LayoutKeys::find(uint32_t keysym) const {
  const xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
  const xkb_mod_mask_t level3 = 1u << xkb_keymap_mod_get_index(keymap_, "Mod5");
  std::optional<LayoutKey> best;
  int best_count = 0;
  // The keys of a 105-key keyboard (evdev codes below 128): the keymap also
  // gives keys no typist has (a '(' or a '€' key of their own), which would
  // spare the Shift and AltGr that a person presses.
  for (xkb_keycode_t code = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8); code < 128 + 8; ++code) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms) != 1 || syms[0] != keysym) continue;
      xkb_mod_mask_t masks[16];
      const size_t count = xkb_keymap_key_get_mods_for_level(keymap_, code, 0, level, masks, 16);
      // The fewest modifiers that reach the level, Shift and AltGr only (no
      // Caps Lock or Num Lock, which a typist does not toggle per key).
      for (size_t i = 0; i < count; ++i) {
        if ((masks[i] & ~(shift | level3)) != 0) continue;
        const int bits = std::popcount(masks[i]);
        // On a tie the earlier find stays, so the lowest key code wins.
        if (best && bits >= best_count) continue;
        best = LayoutKey{code - 8, ((masks[i] & shift) ? unsigned(kShift) : 0u) | ((masks[i] & level3) ? kLevel3 : 0u)};
        best_count = bits;
      }
    }
  }
  return best;
}

std::optional<std::vector<LayoutKey>> LayoutKeys::text(const std::string& utf8) const {
  auto points = code_points(utf8);
  // One untypable character fails the whole text, so a caller never gets part of it.
  if (!points) return std::nullopt;
  std::vector<LayoutKey> keys;
  for (uint32_t cp : *points) {
    const xkb_keysym_t sym = xkb_utf32_to_keysym(cp);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    auto key = find(sym);
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

std::optional<LayoutKey> LayoutKeys::keysym(const std::string& name, unsigned modifiers) const {
  const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (sym == XKB_KEY_NoSymbol) return std::nullopt;
  auto key = find(sym);
  // Added to what the level needs, not replacing it: a keysym on a shifted level keeps its Shift.
  if (key) key->modifiers |= modifiers;
  return key;
}

std::optional<uint32_t> LayoutKeys::modifier_code(unsigned modifier) const {
  const char* name = modifier == kShift   ? "Shift_L"
                     : modifier == kCtrl  ? "Control_L"
                     : modifier == kAlt   ? "Alt_L"
                     : modifier == kSuper ? "Super_L"
                                          : "ISO_Level3_Shift";
  auto key = find(xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS));
  // A modifier that itself needs another one held cannot be pressed on its own, so it counts as
  // having no key.
  if (!key || key->modifiers != 0) return std::nullopt;
  return key->code;
}

std::vector<KeyEvent> LayoutKeys::events(const std::vector<LayoutKey>& keys) const {
  std::vector<KeyEvent> out;
  for (const LayoutKey& key : keys) {
    std::vector<uint32_t> held;
    for (unsigned modifier : {unsigned(kShift), unsigned(kCtrl), unsigned(kAlt), unsigned(kSuper), kLevel3}) {
      if ((key.modifiers & modifier) == 0) continue;
      auto code = modifier_code(modifier);
      // Drops the events of earlier keys too, so no partial sequence is returned.
      if (!code) return {};
      held.push_back(*code);
    }
    for (uint32_t code : held) out.push_back({code, true});
    out.push_back({key.code, true});
    out.push_back({key.code, false});
    // Released in reverse order, before the next key starts: '@' on AltGr+Q gives AltGr down, Q
    // down, Q up, AltGr up.
    for (auto it = held.rbegin(); it != held.rend(); ++it) out.push_back({*it, false});
  }
  return out;
}

std::string LayoutKeys::keymap_text() const {
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string out = text != nullptr ? text : "";
  // libxkbcommon hands over a malloc'ed string, which the caller must free; a null one becomes an
  // empty result.
  free(text);
  return out;
}

}  // namespace desktop_test
