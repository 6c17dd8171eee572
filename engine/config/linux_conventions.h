// What the Linux build does where the defaults name the other desktop's keys
// and habits: the default bindings move from Super to Ctrl+Shift
// (default_bindings_linux.inc lists every row that changes), links open with
// Ctrl+click, and Alt is Meta on every keyboard layout.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/keys.h"

namespace halvane::config::linux_conventions {

// The modifier a click needs to open a link, and that shows a program's
// hyperlink under the pointer: Super is the desktop's on Linux.
inline constexpr uint16_t kLinkMods = Mods::ctrl;

// Alt sends ESC before the key's text whatever the keyboard layout, unless
// `macos-option-as-alt` says otherwise: on Linux, AltGr (not Alt) is the key
// that makes a layout's extra characters.
inline constexpr bool kAltIsMetaByDefault = true;

// One default binding whose trigger changes on Linux.
struct MovedBinding {
  enum class How : uint8_t {
    // The row takes `to` as its trigger.
    replace,
    // The row's action becomes the second choice of the row bound to `to`: a
    // performable chain whose first action that can be performed is the one.
    after,
  };
  std::string_view from;  // the trigger as the default table writes it
  std::string_view to;
  How how = How::replace;
};

inline constexpr MovedBinding kMovedBindings[] = {
#include "config/default_bindings_linux.inc"
};

}  // namespace halvane::config::linux_conventions
