/*
 * Turns Linux evdev key events into KeyInput values with the help of libxkbcommon. Two constant
 * tables map evdev codes and keysyms to Key, and logical_key combines the two answers. An
 * XkbKeyboard is built from layout names or keymap text and owns the xkb context, keymap and
 * state. translate reads symbol, text and consumed modifiers from the state before the event, then
 * applies the event and reads the resulting modifiers, so events have to arrive in order. Left and
 * right modifier keys are tracked here, since the xkb modifier mask has no sides.
 */
#include "config/xkb_keyboard.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace halvane::config {
namespace {

struct EvdevKey {
  uint16_t code;
  Key key;
};

// Where two codes name one key (KEY_COMPOSE and KEY_MENU), the first is the
// one a PC keyboard sends and the one evdev_from_key gives.
constexpr EvdevKey kEvdevKeys[] = {
    {KEY_GRAVE, Key::backquote}, {KEY_BACKSLASH, Key::backslash},
    {KEY_LEFTBRACE, Key::bracket_left}, {KEY_RIGHTBRACE, Key::bracket_right},
    {KEY_COMMA, Key::comma}, {KEY_0, Key::digit_0}, {KEY_1, Key::digit_1},
    {KEY_2, Key::digit_2}, {KEY_3, Key::digit_3}, {KEY_4, Key::digit_4}, {KEY_5, Key::digit_5},
    {KEY_6, Key::digit_6}, {KEY_7, Key::digit_7}, {KEY_8, Key::digit_8}, {KEY_9, Key::digit_9},
    {KEY_EQUAL, Key::equal}, {KEY_102ND, Key::intl_backslash}, {KEY_RO, Key::intl_ro},
    {KEY_YEN, Key::intl_yen}, {KEY_A, Key::key_a}, {KEY_B, Key::key_b}, {KEY_C, Key::key_c},
    {KEY_D, Key::key_d}, {KEY_E, Key::key_e}, {KEY_F, Key::key_f}, {KEY_G, Key::key_g},
    {KEY_H, Key::key_h}, {KEY_I, Key::key_i}, {KEY_J, Key::key_j}, {KEY_K, Key::key_k},
    {KEY_L, Key::key_l}, {KEY_M, Key::key_m}, {KEY_N, Key::key_n}, {KEY_O, Key::key_o},
    {KEY_P, Key::key_p}, {KEY_Q, Key::key_q}, {KEY_R, Key::key_r}, {KEY_S, Key::key_s},
    {KEY_T, Key::key_t}, {KEY_U, Key::key_u}, {KEY_V, Key::key_v}, {KEY_W, Key::key_w},
    {KEY_X, Key::key_x}, {KEY_Y, Key::key_y}, {KEY_Z, Key::key_z}, {KEY_MINUS, Key::minus},
    {KEY_DOT, Key::period}, {KEY_APOSTROPHE, Key::quote}, {KEY_SEMICOLON, Key::semicolon},
    {KEY_SLASH, Key::slash}, {KEY_LEFTALT, Key::alt_left}, {KEY_RIGHTALT, Key::alt_right},
    {KEY_BACKSPACE, Key::backspace}, {KEY_CAPSLOCK, Key::caps_lock},
    {KEY_COMPOSE, Key::context_menu}, {KEY_MENU, Key::context_menu},
    {KEY_LEFTCTRL, Key::control_left}, {KEY_RIGHTCTRL, Key::control_right},
    {KEY_ENTER, Key::enter}, {KEY_LEFTMETA, Key::meta_left}, {KEY_RIGHTMETA, Key::meta_right},
    {KEY_LEFTSHIFT, Key::shift_left}, {KEY_RIGHTSHIFT, Key::shift_right},
    {KEY_SPACE, Key::space}, {KEY_TAB, Key::tab}, {KEY_HENKAN, Key::convert},
    {KEY_KATAKANAHIRAGANA, Key::kana_mode}, {KEY_MUHENKAN, Key::non_convert},
    {KEY_DELETE, Key::delete_}, {KEY_END, Key::end}, {KEY_HELP, Key::help},
    {KEY_HOME, Key::home}, {KEY_INSERT, Key::insert}, {KEY_PAGEDOWN, Key::page_down},
    {KEY_PAGEUP, Key::page_up}, {KEY_DOWN, Key::arrow_down}, {KEY_LEFT, Key::arrow_left},
    {KEY_RIGHT, Key::arrow_right}, {KEY_UP, Key::arrow_up}, {KEY_NUMLOCK, Key::num_lock},
    {KEY_KP0, Key::numpad_0}, {KEY_KP1, Key::numpad_1}, {KEY_KP2, Key::numpad_2},
    {KEY_KP3, Key::numpad_3}, {KEY_KP4, Key::numpad_4}, {KEY_KP5, Key::numpad_5},
    {KEY_KP6, Key::numpad_6}, {KEY_KP7, Key::numpad_7}, {KEY_KP8, Key::numpad_8},
    {KEY_KP9, Key::numpad_9}, {KEY_KPPLUS, Key::numpad_add}, {KEY_CLEAR, Key::numpad_clear},
    {KEY_KPCOMMA, Key::numpad_comma}, {KEY_KPDOT, Key::numpad_decimal},
    {KEY_KPSLASH, Key::numpad_divide}, {KEY_KPENTER, Key::numpad_enter},
    {KEY_KPEQUAL, Key::numpad_equal}, {KEY_KPASTERISK, Key::numpad_multiply},
    {KEY_KPLEFTPAREN, Key::numpad_paren_left}, {KEY_KPRIGHTPAREN, Key::numpad_paren_right},
    {KEY_KPMINUS, Key::numpad_subtract}, {KEY_KPJPCOMMA, Key::numpad_separator},
    {KEY_ESC, Key::escape}, {KEY_F1, Key::f1}, {KEY_F2, Key::f2}, {KEY_F3, Key::f3},
    {KEY_F4, Key::f4}, {KEY_F5, Key::f5}, {KEY_F6, Key::f6}, {KEY_F7, Key::f7},
    {KEY_F8, Key::f8}, {KEY_F9, Key::f9}, {KEY_F10, Key::f10}, {KEY_F11, Key::f11},
    {KEY_F12, Key::f12}, {KEY_F13, Key::f13}, {KEY_F14, Key::f14}, {KEY_F15, Key::f15},
    {KEY_F16, Key::f16}, {KEY_F17, Key::f17}, {KEY_F18, Key::f18}, {KEY_F19, Key::f19},
    {KEY_F20, Key::f20}, {KEY_F21, Key::f21}, {KEY_F22, Key::f22}, {KEY_F23, Key::f23},
    {KEY_F24, Key::f24}, {KEY_FN, Key::fn}, {KEY_FN_ESC, Key::fn_lock},
    {KEY_SYSRQ, Key::print_screen}, {KEY_SCROLLLOCK, Key::scroll_lock}, {KEY_PAUSE, Key::pause},
    {KEY_BACK, Key::browser_back}, {KEY_BOOKMARKS, Key::browser_favorites},
    {KEY_FORWARD, Key::browser_forward}, {KEY_HOMEPAGE, Key::browser_home},
    {KEY_REFRESH, Key::browser_refresh}, {KEY_SEARCH, Key::browser_search},
    {KEY_STOP, Key::browser_stop}, {KEY_EJECTCD, Key::eject}, {KEY_COMPUTER, Key::launch_app_1},
    {KEY_CALC, Key::launch_app_2}, {KEY_MAIL, Key::launch_mail},
    {KEY_PLAYPAUSE, Key::media_play_pause}, {KEY_MEDIA, Key::media_select},
    {KEY_STOPCD, Key::media_stop}, {KEY_NEXTSONG, Key::media_track_next},
    {KEY_PREVIOUSSONG, Key::media_track_previous}, {KEY_POWER, Key::power},
    {KEY_SLEEP, Key::sleep}, {KEY_VOLUMEDOWN, Key::audio_volume_down},
    {KEY_MUTE, Key::audio_volume_mute}, {KEY_VOLUMEUP, Key::audio_volume_up},
    {KEY_WAKEUP, Key::wake_up}, {KEY_COPY, Key::copy}, {KEY_CUT, Key::cut},
    {KEY_PASTE, Key::paste},
};

// Used in one direction only, from keysym to key. Several keysyms may share a key: Super_L and
// Meta_L both give meta_left, and ISO_Level3_Shift (AltGr) gives alt_right.
struct KeysymKey {
  uint32_t keysym;
  Key key;
};

// Keys by the keysym a keymap gives them. Letters and digits are ranges
// (below); keysyms of characters outside the US keys' (é, ö) name no key.
constexpr KeysymKey kKeysymKeys[] = {
    {XKB_KEY_grave, Key::backquote}, {XKB_KEY_backslash, Key::backslash},
    {XKB_KEY_bracketleft, Key::bracket_left}, {XKB_KEY_bracketright, Key::bracket_right},
    {XKB_KEY_comma, Key::comma}, {XKB_KEY_equal, Key::equal}, {XKB_KEY_minus, Key::minus},
    {XKB_KEY_period, Key::period}, {XKB_KEY_apostrophe, Key::quote}, {XKB_KEY_semicolon, Key::semicolon},
    {XKB_KEY_slash, Key::slash}, {XKB_KEY_space, Key::space},
    {XKB_KEY_Alt_L, Key::alt_left}, {XKB_KEY_Alt_R, Key::alt_right},
    {XKB_KEY_ISO_Level3_Shift, Key::alt_right}, {XKB_KEY_BackSpace, Key::backspace},
    {XKB_KEY_Caps_Lock, Key::caps_lock}, {XKB_KEY_Menu, Key::context_menu},
    {XKB_KEY_Control_L, Key::control_left}, {XKB_KEY_Control_R, Key::control_right},
    {XKB_KEY_Return, Key::enter}, {XKB_KEY_Super_L, Key::meta_left}, {XKB_KEY_Super_R, Key::meta_right},
    {XKB_KEY_Meta_L, Key::meta_left}, {XKB_KEY_Meta_R, Key::meta_right},
    {XKB_KEY_Shift_L, Key::shift_left}, {XKB_KEY_Shift_R, Key::shift_right},
    {XKB_KEY_Tab, Key::tab}, {XKB_KEY_ISO_Left_Tab, Key::tab}, {XKB_KEY_Henkan_Mode, Key::convert},
    {XKB_KEY_Hiragana_Katakana, Key::kana_mode}, {XKB_KEY_Muhenkan, Key::non_convert},
    {XKB_KEY_Delete, Key::delete_}, {XKB_KEY_End, Key::end}, {XKB_KEY_Help, Key::help},
    {XKB_KEY_Home, Key::home}, {XKB_KEY_Insert, Key::insert}, {XKB_KEY_Next, Key::page_down},
    {XKB_KEY_Prior, Key::page_up}, {XKB_KEY_Down, Key::arrow_down}, {XKB_KEY_Left, Key::arrow_left},
    {XKB_KEY_Right, Key::arrow_right}, {XKB_KEY_Up, Key::arrow_up}, {XKB_KEY_Num_Lock, Key::num_lock},
    {XKB_KEY_KP_Add, Key::numpad_add}, {XKB_KEY_Clear, Key::numpad_clear},
    {XKB_KEY_KP_Separator, Key::numpad_separator}, {XKB_KEY_KP_Decimal, Key::numpad_decimal},
    {XKB_KEY_KP_Divide, Key::numpad_divide}, {XKB_KEY_KP_Enter, Key::numpad_enter},
    {XKB_KEY_KP_Equal, Key::numpad_equal}, {XKB_KEY_KP_Multiply, Key::numpad_multiply},
    {XKB_KEY_KP_Subtract, Key::numpad_subtract}, {XKB_KEY_KP_Up, Key::numpad_up},
    {XKB_KEY_KP_Down, Key::numpad_down}, {XKB_KEY_KP_Right, Key::numpad_right},
    {XKB_KEY_KP_Left, Key::numpad_left}, {XKB_KEY_KP_Begin, Key::numpad_begin},
    {XKB_KEY_KP_Home, Key::numpad_home}, {XKB_KEY_KP_End, Key::numpad_end},
    {XKB_KEY_KP_Insert, Key::numpad_insert}, {XKB_KEY_KP_Delete, Key::numpad_delete},
    {XKB_KEY_KP_Prior, Key::numpad_page_up}, {XKB_KEY_KP_Next, Key::numpad_page_down},
    {XKB_KEY_Escape, Key::escape}, {XKB_KEY_Print, Key::print_screen},
    {XKB_KEY_Scroll_Lock, Key::scroll_lock}, {XKB_KEY_Pause, Key::pause},
    {XKB_KEY_XF86Back, Key::browser_back}, {XKB_KEY_XF86Favorites, Key::browser_favorites},
    {XKB_KEY_XF86Forward, Key::browser_forward}, {XKB_KEY_XF86HomePage, Key::browser_home},
    {XKB_KEY_XF86Refresh, Key::browser_refresh}, {XKB_KEY_XF86Search, Key::browser_search},
    {XKB_KEY_XF86Stop, Key::browser_stop}, {XKB_KEY_XF86Eject, Key::eject},
    {XKB_KEY_XF86MyComputer, Key::launch_app_1}, {XKB_KEY_XF86Calculator, Key::launch_app_2},
    {XKB_KEY_XF86Mail, Key::launch_mail}, {XKB_KEY_XF86AudioPlay, Key::media_play_pause},
    {XKB_KEY_XF86AudioMedia, Key::media_select}, {XKB_KEY_XF86AudioStop, Key::media_stop},
    {XKB_KEY_XF86AudioNext, Key::media_track_next}, {XKB_KEY_XF86AudioPrev, Key::media_track_previous},
    {XKB_KEY_XF86PowerOff, Key::power}, {XKB_KEY_XF86Sleep, Key::sleep},
    {XKB_KEY_XF86AudioLowerVolume, Key::audio_volume_down}, {XKB_KEY_XF86AudioMute, Key::audio_volume_mute},
    {XKB_KEY_XF86AudioRaiseVolume, Key::audio_volume_up}, {XKB_KEY_XF86WakeUp, Key::wake_up},
    {XKB_KEY_XF86Copy, Key::copy}, {XKB_KEY_XF86Cut, Key::cut}, {XKB_KEY_XF86Paste, Key::paste},
};

// xkb keycodes are evdev codes plus 8, a rule inherited from X11: KEY_A is 30 in evdev and 38 in
// xkb.
constexpr uint32_t kXkbKeycodeOffset = 8;

// Side bits follow the held keys: set only while the right key alone is down.
enum Side : uint8_t { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

// Gives the Side bit of a modifier key and tells through right which of the pair it is. For other
// keys it returns 0 and leaves right as it was.
uint8_t side_of(Key key, bool& right) {
  switch (key) {
    case Key::shift_left: right = false; return kShift;
    case Key::shift_right: right = true; return kShift;
    case Key::control_left: right = false; return kCtrl;
    case Key::control_right: right = true; return kCtrl;
    case Key::alt_left: right = false; return kAlt;
    case Key::alt_right: right = true; return kAlt;
    case Key::meta_left: right = false; return kSuper;
    case Key::meta_right: right = true; return kSuper;
    default: return 0;
  }
}

struct ModName {
  const char* xkb;
  uint16_t bit;
};
constexpr ModName kModNames[] = {
    {XKB_MOD_NAME_SHIFT, Mods::shift}, {XKB_MOD_NAME_CTRL, Mods::ctrl},
    {XKB_MOD_NAME_ALT, Mods::alt},     {XKB_MOD_NAME_LOGO, Mods::super},
    {XKB_MOD_NAME_CAPS, Mods::caps_lock}, {XKB_MOD_NAME_NUM, Mods::num_lock},
};

// Translates an xkb modifier mask into Mods bits by asking the keymap for the index of each name,
// as indices can differ between keymaps. If Shift has index 0 and Control index 2, mask 5 gives
// shift and ctrl. Modifiers outside kModNames are dropped.
uint16_t mods_from_mask(xkb_keymap* keymap, xkb_mod_mask_t mask) {
  uint16_t bits = 0;
  for (const ModName& m : kModNames) {
    xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, m.xkb);
    // A keymap may lack a modifier. XKB_MOD_INVALID has all bits set, and shifting by it would be
    // undefined, so it is tested first.
    if (index != XKB_MOD_INVALID && (mask & (xkb_mod_mask_t{1} << index)) != 0) bits |= m.bit;
  }
  return bits;
}

}  // namespace

Key key_from_evdev(uint32_t evdev_code) {
  for (const EvdevKey& entry : kEvdevKeys) {
    if (entry.code == evdev_code) return entry.key;
  }
  return Key::unidentified;
}

// Letters, digits, keypad digits and function keys are computed from their distance to the first
// of the range; the table covers the rest. Upper and lower case give the same key: XKB_KEY_C is 2
// past XKB_KEY_A, hence key_c.
Key key_from_keysym(uint32_t keysym) {
  // Relies on Key listing key_a to key_z, digit_0 to digit_9, numpad_0 to numpad_9 and f1 to f25,
  // each run in order and without gaps. Inserting a value inside one of these runs would shift the
  // results.
  auto offset = [](Key first, uint32_t n) { return Key(uint32_t(first) + n); };
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return offset(Key::key_a, keysym - XKB_KEY_a);
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return offset(Key::key_a, keysym - XKB_KEY_A);
  if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return offset(Key::digit_0, keysym - XKB_KEY_0);
  if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) return offset(Key::numpad_0, keysym - XKB_KEY_KP_0);
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F25) return offset(Key::f1, keysym - XKB_KEY_F1);
  for (const KeysymKey& entry : kKeysymKeys) {
    if (entry.keysym == keysym) return entry.key;
  }
  return Key::unidentified;
}

// The keysym wins when it names a key, so a layout that puts a on the physical Q key gives key_a.
// Otherwise the physical key stands in, if is_writing_key accepts it: Shift and 2 on a US layout
// give the at sign, which names no key, so the result rests on the physical digit_2. With neither,
// the key is unidentified.
Key logical_key(uint32_t keysym, Key physical) {
  const Key named = key_from_keysym(keysym);
  return named == Key::unidentified && is_writing_key(physical) ? physical : named;
}

// Inverse of key_from_evdev. Keys known only by keysym, such as numpad_up or numpad_home, have no
// code and give nothing.
std::optional<uint32_t> evdev_from_key(Key key) {
  for (const EvdevKey& entry : kEvdevKeys) {
    if (entry.key == key) return entry.code;
  }
  return std::nullopt;
}

// Takes over the caller's references to context and keymap; the destructor releases them.
// xkb_state_new takes a keymap reference of its own.
XkbKeyboard::XkbKeyboard(xkb_context* context, xkb_keymap* keymap)
    : context_(context), keymap_(keymap), state_(xkb_state_new(keymap)) {}

XkbKeyboard::~XkbKeyboard() {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::unique_ptr<XkbKeyboard> XkbKeyboard::from_names(const XkbNames& names) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return nullptr;
  // An empty name becomes a null pointer, which xkbcommon takes as not given. The pointers refer
  // to the strings in names, which outlive the compile call.
  auto field = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  xkb_rule_names rules{field(names.rules), field(names.model), field(names.layout),
                       field(names.variant), field(names.options)};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    // No XkbKeyboard owns the context yet, so it has to be released by hand on this path.
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<XkbKeyboard>(new XkbKeyboard(context, keymap));
}

std::unique_ptr<XkbKeyboard> XkbKeyboard::from_keymap_text(std::string_view text) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return nullptr;
  // The length is passed along, so text needs no terminating zero.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(context, text.data(), text.size(),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<XkbKeyboard>(new XkbKeyboard(context, keymap));
}

// Effective modifiers are those held, latched or locked. The right-side bits come from held_left_
// and held_right_ instead, so a modifier that is only latched or locked gets none.
Mods XkbKeyboard::current_mods() const {
  xkb_mod_mask_t mask = xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE);
  uint16_t bits = mods_from_mask(keymap_, mask);
  // Has to follow the order of Side: entry 0 belongs to bit 1 (kShift), entry 3 to bit 8 (kSuper).
  constexpr uint16_t kRightBit[] = {Mods::shift_right, Mods::ctrl_right, Mods::alt_right,
                                    Mods::super_right};
  for (int i = 0; i < 4; ++i) {
    uint8_t side = uint8_t(1u << i);
    // With both shifts down the right bit stays off; once the left one is released, held_left_
    // loses its bit and shift_right appears.
    if ((held_right_ & side) != 0 && (held_left_ & side) == 0) bits |= kRightBit[i];
  }
  return Mods{bits};
}

// Fills out and text for one key event and moves the xkb state on. What the key means is read with
// the state the earlier events left, and only then is the event applied; applying it first would
// let a modifier key change the reading of its own press.
void XkbKeyboard::translate(uint32_t evdev_code, KeyAction action, KeyInput& out,
                            std::string& text) {
  const xkb_keycode_t keycode = evdev_code + kXkbKeycodeOffset;
  out = KeyInput{};
  out.action = action;
  out.physical_key = key_from_evdev(evdev_code);
  out.key = logical_key(xkb_state_key_get_one_sym(state_, keycode), out.physical_key);
  // The key type names the modifiers it could use; consumed are those held.
  xkb_mod_mask_t consumed = xkb_state_key_get_consumed_mods2(state_, keycode, XKB_CONSUMED_MODE_XKB) &
                            xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE);
  // Holding Shift and Ctrl on a key whose type uses only Shift consumes Shift and leaves Ctrl
  // unconsumed.
  out.consumed_mods = Mods{mods_from_mask(keymap_, consumed)};

  text.clear();
  // A release leaves text empty; a repeat gives the text again like a press.
  if (action != KeyAction::release) {
    // The first call only measures, without the terminating zero. xkb writes that zero too, so the
    // buffer is one byte larger for the second call and cut back after it: é takes size 2, buffer
    // 3, final size 2.
    int size = xkb_state_key_get_utf8(state_, keycode, nullptr, 0);
    if (size > 0) {
      text.resize(size_t(size) + 1);
      xkb_state_key_get_utf8(state_, keycode, text.data(), text.size());
      text.resize(size_t(size));
    }
  }
  out.utf8 = text;

  // Level 0 is the symbol without modifiers in the active layout, so Shift with a still gives the
  // codepoint of small a. Without a layout, or with several symbols, the default from KeyInput{}
  // stays.
  const xkb_keysym_t* syms = nullptr;
  xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
  if (layout != XKB_LAYOUT_INVALID &&
      xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) == 1) {
    out.unshifted_codepoint = xkb_keysym_to_utf32(syms[0]);
  }

  bool right = false;
  // Goes by the logical key, so a Caps Lock key that the layout turns into Control counts as
  // Control. A repeat changes nothing that is held.
  if (uint8_t side = side_of(out.key, right); side != 0 && action != KeyAction::repeat) {
    uint8_t& held = right ? held_right_ : held_left_;
    held = action == KeyAction::press ? uint8_t(held | side) : uint8_t(held & ~side);
  }
  // xkb_state_update_key expects one release for each press; passing repeats on as presses would
  // upset its count and could leave a modifier stuck.
  if (action != KeyAction::repeat) {
    xkb_state_update_key(state_, keycode, action == KeyAction::press ? XKB_KEY_DOWN : XKB_KEY_UP);
  }
  // Read after the update, so that a modifier key's own press counts it as
  // held and its release no longer does; other keys leave the modifiers be.
  out.mods = current_mods();
}

// Overwrites the modifier state with masks given from outside. The two zeros are the depressed and
// latched layouts, and group goes in as the locked layout. held_left_ and held_right_ are not
// touched, so the side bits still depend on the keys seen by translate.
void XkbKeyboard::update_mask(uint32_t depressed, uint32_t latched, uint32_t locked,
                              uint32_t group) {
  xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

}  // namespace halvane::config
