// A surface's keyboard state: the pending key sequence, the active key
// tables and the last pressed key, which focus loss releases.
#pragma once

#include <optional>
#include <string>

#include "config/keys.h"

namespace halvane::surface {

struct Keyboard {
  // The last key press still held, with its own copy of the text.
  struct LastKey {
    config::KeyInput event;
    std::string utf8;
  };
  std::optional<LastKey> last_key;
};

}  // namespace halvane::surface
