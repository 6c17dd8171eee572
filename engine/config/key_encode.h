// Turns an unbound key event into the bytes for the child: the kitty keyboard
// protocol under any kitty flag, the legacy xterm encodings otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/enums.h"
#include "config/keys.h"

namespace halvane::config {

struct EncoderSettings {
  OptionAsAlt option_as_alt = OptionAsAlt::false_;
  bool cursor_key_application = false;     // DEC mode 1
  bool keypad_key_application = false;     // DEC mode 66
  bool backarrow_sends_backspace = false;  // DEC mode 67
  bool ignore_keypad_with_numlock = false; // DEC mode 1035
  bool alt_esc_prefix = false;             // DEC mode 1036
  bool modify_other_keys_state_2 = false;
  uint8_t kitty_flags = 0;
};

namespace kitty_flag {
inline constexpr uint8_t disambiguate = 1, report_events = 2, report_alternates = 4, report_all = 8,
                         report_associated = 16;
}

// Appends the encoding of one event to `out`.
void encode_key(std::string& out, const KeyInput& event, const EncoderSettings& settings);

// The character a key carries without modifiers, or nothing.
std::optional<uint32_t> key_codepoint(Key key);

}  // namespace halvane::config
