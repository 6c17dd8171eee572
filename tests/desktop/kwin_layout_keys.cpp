#include "kwin_layout_keys.h"

#include <glib.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>

#include "wayland_desktop.h"  // Modifier

namespace desktop_test {

namespace {

// XKB's keycodes are evdev's plus 8.
constexpr uint32_t kEvdevOffset = 8;
// A PC keyboard's typing block, function keys and cursor keys have evdev
// codes below this; above are media and keypad keys a layout also fills
// (KEY_DOLLAR, KEY_EURO, KEY_KPLEFTPAREN), which no person types text with.
constexpr uint32_t kPastTheKeyboard = 128;

struct ContextFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

class Keymap {
 public:
  explicit Keymap(const std::string& layout) : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (!context_) return;
    // The model KwinDesktop gives KWin.
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
    keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap_) return;
    shift_ = mask_of(XKB_MOD_NAME_SHIFT);
    // ISO_Level3_Shift (AltGr) sets Mod5 in evdev's keymaps.
    level3_ = mask_of("Mod5");
  }
  bool valid() const { return keymap_ != nullptr; }

  // The first key, fewest modifiers first, whose level makes a keysym that
  // `wanted` accepts; keypad keys are passed over (a program in keypad mode
  // reads them as other keys).
  template <typename Wanted>
  std::optional<KeyStroke> find(const Wanted& wanted) const {
    std::optional<KeyStroke> best;
    int best_count = 3;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap_.get()), last = xkb_keymap_max_keycode(keymap_.get());
    for (xkb_keycode_t code = std::max(first, kEvdevOffset);
         code <= std::min(last, kPastTheKeyboard + kEvdevOffset - 1); ++code) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_.get(), code, 0);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_.get(), code, 0, level, &syms) != 1) continue;
        if (syms[0] >= XKB_KEY_KP_Space && syms[0] <= XKB_KEY_KP_Equal) continue;
        if (!wanted(syms[0])) continue;
        if (auto modifiers = modifiers_for(code, level)) {
          const int count = __builtin_popcount(*modifiers);
          if (count < best_count) {
            best = KeyStroke{code - kEvdevOffset, *modifiers};
            best_count = count;
          }
        }
      }
    }
    return best;
  }

 private:
  xkb_mod_mask_t mask_of(const char* name) const {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_.get(), name);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
  }
  // The Shift and AltGr that select `level` of the key; nothing when it
  // takes another modifier (Caps Lock, Num Lock, Control).
  std::optional<unsigned> modifiers_for(xkb_keycode_t code, xkb_level_index_t level) const {
    xkb_mod_mask_t masks[16];
    const size_t count = xkb_keymap_key_get_mods_for_level(keymap_.get(), code, 0, level, masks, 16);
    std::optional<unsigned> fewest;
    for (size_t i = 0; i < count; ++i) {
      if ((masks[i] & ~(shift_ | level3_)) != 0) continue;
      const unsigned modifiers =
          ((masks[i] & shift_) != 0 ? unsigned(kShift) : 0U) | ((masks[i] & level3_) != 0 ? kAltGr : 0U);
      if (!fewest || __builtin_popcount(modifiers) < __builtin_popcount(*fewest)) fewest = modifiers;
    }
    return fewest;
  }

  std::unique_ptr<xkb_context, ContextFree> context_;
  std::unique_ptr<xkb_keymap, KeymapFree> keymap_;
  xkb_mod_mask_t shift_ = 0, level3_ = 0;
};

}  // namespace

std::optional<std::vector<KeyStroke>> keys_for(const std::string& utf8, const std::string& layout) {
  if (!g_utf8_validate(utf8.data(), gssize(utf8.size()), nullptr)) return std::nullopt;
  const Keymap keymap(layout);
  if (!keymap.valid()) return std::nullopt;
  std::vector<KeyStroke> strokes;
  for (const char* at = utf8.data(); at < utf8.data() + utf8.size(); at = g_utf8_next_char(at)) {
    const uint32_t code = g_utf8_get_char(at);
    // Keysyms that make no character convert to 0.
    if (code == 0) return std::nullopt;
    auto stroke = keymap.find([&](xkb_keysym_t sym) { return xkb_keysym_to_utf32(sym) == code; });
    if (!stroke) return std::nullopt;
    strokes.push_back(*stroke);
  }
  return strokes;
}

std::optional<KeyStroke> key_for_keysym(const std::string& name, const std::string& layout) {
  const xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (wanted == XKB_KEY_NoSymbol) return std::nullopt;
  const Keymap keymap(layout);
  if (!keymap.valid()) return std::nullopt;
  return keymap.find([&](xkb_keysym_t sym) { return sym == wanted; });
}

}  // namespace desktop_test
