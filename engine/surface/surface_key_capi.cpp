// The host's key event: translated into the engine's key event and handed to
// the surface's key input.
#include <string_view>

#include "config/xkb_keyboard.h"
#include "halvane.h"
#include "platform/log.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"

namespace halvane::apprt::embedded {

// On Linux `keysym` names the key, as the display server's keymap has it;
// `native_keycode`, the evdev code (the XKB key code minus 8), only says
// where it sits. A code or keysym that names no key gives the unidentified
// key with its text.
Result<config::KeyInput> key_input(const halvane_key_event& event, std::string_view text) {
  config::KeyInput input;
  switch (event.action) {
    case HALVANE_ACTION_RELEASE: input.action = config::KeyAction::release; break;
    case HALVANE_ACTION_PRESS: input.action = config::KeyAction::press; break;
    case HALVANE_ACTION_REPEAT: input.action = config::KeyAction::repeat; break;
    default: return Error::InvalidArgument;
  }
  input.physical_key = config::key_from_evdev(event.native_keycode);
  input.key = event.keysym != 0 ? config::logical_key(event.keysym, input.physical_key) : input.physical_key;
  input.mods = config::Mods{uint16_t(event.mods & 0xFFFF)};
  input.consumed_mods = config::Mods{uint16_t(event.text_mods & 0xFFFF)};
  input.composing = event.in_composition;
  input.utf8 = text;
  input.unshifted_codepoint = event.base_codepoint < 0x200000 ? event.base_codepoint : 0;
  return input;
}

Result<halvane::surface::KeyResult> key_event(Surface& surface, const halvane_key_event& event, std::string_view text) {
  auto input = key_input(event, text);
  if (!input) return input.error();
  return surface.core.keys.key_callback(*input);
}

}  // namespace halvane::apprt::embedded

extern "C" bool halvane_surface_key(halvane_surface_t handle, halvane_key_event event) {
  auto* surface = halvane::apprt::embedded::Surface::from(handle);
  if (!surface) return false;
  const std::string_view text = event.text ? std::string_view(event.text) : std::string_view();
  auto outcome = halvane::apprt::embedded::key_event(*surface, event, text);
  if (!outcome) {
    halvane::log::warn("embedded_window", "error processing key event err=error.%s",
                       halvane::error_name(outcome.error()));
    return false;
  }
  return *outcome != halvane::surface::KeyResult::ignored;
}
