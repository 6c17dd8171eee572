#pragma once
// The engine's key event for a GDK key event: the key as the display
// server's keymap names it (the keyval), where it sits (the code), its
// character without modifiers, the modifiers, and the text the key typed,
// which is what the input method committed while the key was being handled,
// else the key's own character.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "halvane.h"

namespace kavel::host {

// What the view reads of one key event.
struct KeyFacts {
  guint keyval = 0;            // with the event's modifiers applied
  guint base_keyval = 0;       // the key's keysym without modifiers, in the event's group
  guint state = 0;             // GdkModifierType
  uint16_t hardware_keycode = 0;  // the XKB key code
};

// Modifier bits of a GDK event state.
uint32_t mods_of(guint state);

// The key event of a press, repeat or release. `committed` is the text the
// input method committed during the press (null or empty: none); the event
// points into `text`, which the caller keeps while it uses the event.
halvane_key_event key_event_of(const KeyFacts& key, uint32_t action, const char* committed, std::string& text);

// Text an input method committed while no key press was being handled (a
// composition ending): typed text with no key of its own, which the engine
// writes through its key encoder, never as a paste.
halvane_key_event typed_text_event(const char* text);

}  // namespace kavel::host
