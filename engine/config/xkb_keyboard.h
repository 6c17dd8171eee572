// The Linux keyboard layer: turns evdev key codes (as the host receives them,
// XKB key codes being evdev + 8) into the engine's key events, using
// xkbcommon for the layout: the text a key produces, the modifiers held and
// those the layout used up, and the key's character without modifiers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/keys.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace halvane::config {

// The physical key for an evdev code; unidentified when the code names no key.
Key key_from_evdev(uint32_t evdev_code);
// The key a keymap names with a keysym (XKB keysym, as GDK's keyvals are);
// unidentified when the keysym names none of the keys.
Key key_from_keysym(uint32_t keysym);
// The key a program gets for a keysym at a place: the one the keymap names;
// for a writing key whose keysym names none of the keys (a Cyrillic or Greek
// letter), the key at its place, so that Ctrl+C is Ctrl+C on every layout.
Key logical_key(uint32_t keysym, Key physical);
// The evdev code of a physical key, when it has one.
std::optional<uint32_t> evdev_from_key(Key key);

// Rule names of an XKB keymap; empty fields take xkbcommon's defaults (which
// read XKB_DEFAULT_LAYOUT and the like from the environment).
struct XkbNames {
  std::string rules, model, layout, variant, options;
};

class XkbKeyboard {
 public:
  // Nullptr when the keymap cannot be compiled (unknown layout, no XKB data).
  static std::unique_ptr<XkbKeyboard> from_names(const XkbNames& names);
  static std::unique_ptr<XkbKeyboard> from_keymap_text(std::string_view keymap);
  ~XkbKeyboard();
  XkbKeyboard(const XkbKeyboard&) = delete;
  XkbKeyboard& operator=(const XkbKeyboard&) = delete;

  // Feeds one key event into the layout state and fills `out`; `out.utf8`
  // points into `text`, which the caller keeps while it uses the event.
  void translate(uint32_t evdev_code, KeyAction action, KeyInput& out, std::string& text);

  // Follows modifier and group changes the window system reports (the
  // host's modifier event), for keys pressed outside this keyboard's view.
  void update_mask(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

 private:
  XkbKeyboard(xkb_context* context, xkb_keymap* keymap);
  Mods current_mods() const;

  xkb_context* context_;
  xkb_keymap* keymap_;
  xkb_state* state_;
  // Held modifier keys by side, so that the side bits say which one is down.
  uint8_t held_right_ = 0;
  uint8_t held_left_ = 0;
};

}  // namespace halvane::config
