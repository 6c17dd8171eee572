#pragma once
// The keys a person presses on an XKB layout to type a text: for each
// character the key whose level gives its keysym and the modifiers that
// reach that level (Shift, AltGr), found in the layout's own keymap as
// libxkbcommon compiles it. Codes are evdev's (XKB's minus 8), as Wayland
// and mutter's remote desktop take them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wayland_desktop.h"  // Modifier

struct xkb_context;
struct xkb_keymap;

namespace desktop_test {

// AltGr (ISO_Level3_Shift), beside the Modifier bits.
constexpr unsigned kLevel3 = 16;

struct LayoutKey {
  uint32_t code = 0;       // evdev key code
  unsigned modifiers = 0;  // Modifier bits and kLevel3 held while it is pressed
};

// One press or release.
struct KeyEvent {
  uint32_t code = 0;
  bool pressed = false;
};

class LayoutKeys {
 public:
  // Compiles the evdev rules' keymap for `layout`; throws when XKB has none.
  explicit LayoutKeys(const std::string& layout);
  ~LayoutKeys();
  LayoutKeys(const LayoutKeys&) = delete;
  LayoutKeys& operator=(const LayoutKeys&) = delete;

  // The keys for UTF-8 text, one a character; nothing when a character has
  // no key on the layout or the text is not UTF-8.
  std::optional<std::vector<LayoutKey>> text(const std::string& utf8) const;
  // The key for a keysym name ("Return", "F4", "a") with `modifiers` held
  // besides those its level needs.
  std::optional<LayoutKey> keysym(const std::string& name, unsigned modifiers = 0) const;
  // Presses and releases for `keys`: the modifiers down, the key down and
  // up, the modifiers up. Empty when a modifier has no key on the layout.
  std::vector<KeyEvent> events(const std::vector<LayoutKey>& keys) const;
  // The keymap as text, for a client that uploads it (a virtual keyboard).
  std::string keymap_text() const;
  // The xkb_keymap, for a client that keeps an xkb_state of its own.
  xkb_keymap* keymap() const { return keymap_; }

 private:
  std::optional<LayoutKey> find(uint32_t keysym) const;
  std::optional<uint32_t> modifier_code(unsigned modifier) const;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
};

}  // namespace desktop_test
