#pragma once
// The keys a person presses on an XKB layout to type a text: each character
// as one evdev key and the modifiers held for it (Shift, AltGr), found in
// the layout's keymap as libxkbcommon compiles it, the way a compositor does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop_test {

// Held for a key beside those of `Modifier`: the layout's third level.
constexpr unsigned kAltGr = 16;

struct KeyStroke {
  uint32_t evdev_code;
  unsigned modifiers;  // `Modifier` flags and kAltGr
};

// The strokes that type `utf8` on `layout` ("us", "de", ...), one for each
// character; nothing when the text is not UTF-8, the layout does not
// compile, or a character has no key on it (a dead key's is not one).
std::optional<std::vector<KeyStroke>> keys_for(const std::string& utf8, const std::string& layout);

// The stroke of the key that makes the keysym named `name` ("Return", "a",
// "F1") on `layout`, with the Shift or AltGr its level needs.
std::optional<KeyStroke> key_for_keysym(const std::string& name, const std::string& layout);

}  // namespace desktop_test
