#include "host/key_input.h"

namespace kavel::host {

uint32_t mods_of(guint state) {
  uint32_t mods = 0;
  if (state & GDK_SHIFT_MASK) mods |= HALVANE_MODS_SHIFT;
  if (state & GDK_CONTROL_MASK) mods |= HALVANE_MODS_CTRL;
  if (state & GDK_MOD1_MASK) mods |= HALVANE_MODS_ALT;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) mods |= HALVANE_MODS_SUPER;
  if (state & GDK_LOCK_MASK) mods |= HALVANE_MODS_CAPS;
  if (state & GDK_MOD2_MASK) mods |= HALVANE_MODS_NUM;
  return mods;
}

namespace {

// The modifier a modifier key is; 0 for other keys.
uint32_t own_modifier(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return HALVANE_MODS_SHIFT;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return HALVANE_MODS_CTRL;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: return HALVANE_MODS_ALT;
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: return HALVANE_MODS_SUPER;
    default: return 0;
  }
}

}  // namespace

halvane_key_event key_event_of(const KeyFacts& key, uint32_t action, const char* committed, std::string& text) {
  text.clear();
  if (action != HALVANE_ACTION_RELEASE) {
    if (committed != nullptr && *committed != '\0') {
      text = committed;
    } else if ((key.state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) == 0) {
      // The character the key types, Shift applied and Ctrl not: the encoder
      // makes Ctrl+Shift+T's control byte, and Ctrl+Shift+1's "!", from it.
      // Super types nothing on Linux.
      gunichar c = gdk_keyval_to_unicode(key.keyval);
      if (c >= 0x20 && c != 0x7F) {
        char utf8[8] = {0};
        text.assign(utf8, size_t(g_unichar_to_utf8(c, utf8)));
      }
    }
  }
  // GDK's state is the one before the event: a modifier key's own press
  // holds it and its release no longer does, as the engine counts them (a
  // link under the pointer shows and opens with Ctrl's own press).
  uint32_t mods = mods_of(key.state);
  if (action == HALVANE_ACTION_RELEASE) mods &= ~own_modifier(key.keyval);
  else mods |= own_modifier(key.keyval);
  halvane_key_event event{};
  event.action = action;
  event.mods = mods;
  // Shift (and the locks) go into the text; Alt, Control and Super do not on Linux.
  event.text_mods = mods & (HALVANE_MODS_SHIFT | HALVANE_MODS_CAPS | HALVANE_MODS_NUM);
  event.native_keycode = key.hardware_keycode >= 8 ? key.hardware_keycode - 8u : 0u;  // evdev: XKB less 8
  event.text = text.empty() ? nullptr : text.c_str();
  event.base_codepoint = key.base_keyval != 0 ? gdk_keyval_to_unicode(key.base_keyval) : 0;
  event.in_composition = false;
  // The key is what the display server's keymap names it; the code only
  // says where it sits (a keymap like wtype's puts keys anywhere).
  event.keysym = key.keyval;
  return event;
}

halvane_key_event typed_text_event(const char* text) {
  halvane_key_event event{};
  event.action = HALVANE_ACTION_PRESS;
  event.native_keycode = 0;  // no key: the engine's unidentified key
  event.text = text;
  return event;
}

}  // namespace kavel::host
