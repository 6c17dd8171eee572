// The host's key events: keys read with an XKB keyboard layout as the window
// system delivers them, and the engine's key event the view builds from
// them; and the clipboards of the host's callbacks.
#include "host/key_input.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>

#include "config/key_encode.h"
#include "config/linux_conventions.h"
#include "config/xkb_keyboard.h"
#include "config/xterm_keys_table.h"
#include "host/testing/hex_reader.h"
#include "host/host_callbacks.h"
#include "surface/embedded_surface.h"
#include "terminal/modes.h"

namespace kavel::host {
namespace {

// A keyboard layout as the X server has it: the keysym a key gives with the
// modifiers held, and the one it gives without.
class Layout {
 public:
  explicit Layout(const char* layout) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{nullptr, nullptr, layout, nullptr, nullptr};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    state_ = xkb_state_new(keymap_);
  }
  // A keymap the display server sent, as text.
  static Layout from_text(const std::string& text) {
    Layout layout;
    layout.context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    layout.keymap_ = xkb_keymap_new_from_string(layout.context_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (layout.keymap_ != nullptr) layout.state_ = xkb_state_new(layout.keymap_);
    return layout;
  }
  Layout(Layout&& other) noexcept : context_(other.context_), keymap_(other.keymap_), state_(other.state_) {
    other.context_ = nullptr;
    other.keymap_ = nullptr;
    other.state_ = nullptr;
  }
  ~Layout() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
  }
  bool ok() const { return keymap_ != nullptr; }

  // The view's facts of a press of the evdev key with the GDK state.
  KeyFacts key(uint32_t evdev, guint state) {
    xkb_mod_mask_t mask = 0;
    auto add = [&](guint gdk, const char* name) {
      if (state & gdk) mask |= xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap_, name);
    };
    add(GDK_SHIFT_MASK, XKB_MOD_NAME_SHIFT);
    add(GDK_CONTROL_MASK, XKB_MOD_NAME_CTRL);
    add(GDK_MOD1_MASK, XKB_MOD_NAME_ALT);
    xkb_state_update_mask(state_, mask, 0, 0, 0, 0, 0);
    const xkb_keycode_t code = evdev + 8;
    KeyFacts facts;
    facts.keyval = xkb_state_key_get_one_sym(state_, code);
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms) == 1) facts.base_keyval = syms[0];
    facts.state = state;
    facts.hardware_keycode = uint16_t(code);
    return facts;
  }

 private:
  Layout() = default;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

// The events the view builds; the engine's answer to each is in the
// engine's key tests (engine/surface/surface_key_test.cpp).
TEST(HostKeys, EventsCarryTheCommittedTextTheModifiersAndTheKeysOwnCharacter) {
  Layout us("us"), de("de");
  ASSERT_TRUE(us.ok() && de.ok());
  std::string text;
  // Text the input method committed during the press goes with the key.
  halvane_key_event a = key_event_of(us.key(KEY_A, 0), HALVANE_ACTION_PRESS, "a", text);
  EXPECT_STREQ(a.text, "a");
  EXPECT_EQ(a.native_keycode, uint32_t(KEY_A));
  EXPECT_EQ(a.base_codepoint, uint32_t('a'));
  EXPECT_FALSE(a.in_composition);
  // Alt+b on a German layout: the text "b" with Alt held, for the encoder's Meta.
  halvane_key_event alt_b = key_event_of(de.key(KEY_B, GDK_MOD1_MASK), HALVANE_ACTION_PRESS, nullptr, text);
  EXPECT_STREQ(alt_b.text, "b");
  EXPECT_EQ(alt_b.mods, uint32_t(HALVANE_MODS_ALT));
  EXPECT_EQ(alt_b.text_mods, 0u);
  // The German layout's own keys: z where US has y.
  EXPECT_STREQ(key_event_of(de.key(KEY_Y, 0), HALVANE_ACTION_PRESS, nullptr, text).text, "z");
  // Ctrl+Shift+plus: the text the key types with Shift, Ctrl aside; the
  // key's character without modifiers is "=".
  halvane_key_event plus = key_event_of(us.key(KEY_EQUAL, GDK_CONTROL_MASK | GDK_SHIFT_MASK), HALVANE_ACTION_PRESS,
                                        nullptr, text);
  EXPECT_STREQ(plus.text, "+");
  EXPECT_EQ(plus.mods, uint32_t(HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT));
  EXPECT_EQ(plus.base_codepoint, uint32_t('='));
  // A modifier key's own press holds it; its release no longer does.
  EXPECT_EQ(key_event_of(us.key(KEY_LEFTCTRL, 0), HALVANE_ACTION_PRESS, nullptr, text).mods, uint32_t(HALVANE_MODS_CTRL));
  EXPECT_EQ(key_event_of(us.key(KEY_LEFTCTRL, GDK_CONTROL_MASK), HALVANE_ACTION_RELEASE, nullptr, text).mods, 0u);
  EXPECT_EQ(key_event_of(us.key(KEY_RIGHTSHIFT, GDK_CONTROL_MASK), HALVANE_ACTION_PRESS, nullptr, text).mods,
            uint32_t(HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT));
  EXPECT_EQ(key_event_of(us.key(KEY_LEFTMETA, 0), HALVANE_ACTION_PRESS, nullptr, text).mods, uint32_t(HALVANE_MODS_SUPER));
  // Shift+Insert: a physical key with no text.
  halvane_key_event insert = key_event_of(us.key(KEY_INSERT, GDK_SHIFT_MASK), HALVANE_ACTION_PRESS, nullptr, text);
  EXPECT_EQ(insert.text, nullptr);
  EXPECT_EQ(insert.native_keycode, uint32_t(KEY_INSERT));
  // Shift is used by the text; a release has none.
  halvane_key_event big_b = key_event_of(us.key(KEY_B, GDK_SHIFT_MASK), HALVANE_ACTION_PRESS, nullptr, text);
  EXPECT_STREQ(big_b.text, "B");
  EXPECT_EQ(big_b.text_mods, uint32_t(HALVANE_MODS_SHIFT));
  EXPECT_EQ(key_event_of(us.key(KEY_B, 0), HALVANE_ACTION_RELEASE, "b", text).text, nullptr);
  // A composition's text: a press of no key, never a paste.
  halvane_key_event typed = typed_text_event("\xe6\x97\xa5");
  EXPECT_EQ(typed.action, uint32_t(HALVANE_ACTION_PRESS));
  EXPECT_EQ(typed.native_keycode, 0u);
  EXPECT_EQ(typed.mods, 0u);
  EXPECT_STREQ(typed.text, "\xe6\x97\xa5");
}

// A keymap like the one wtype sends: each key it types at the next free
// code from 9 on, where a US keyboard has Escape, 1, 2, ... The key is the
// one the keymap names; the code only says where it sits.
TEST(HostKeys, EveryGdkModifierMapsToItsEngineModifier) {
  const struct {
    guint state;
    uint32_t mods;
  } cases[] = {
      {GDK_SHIFT_MASK, HALVANE_MODS_SHIFT}, {GDK_CONTROL_MASK, HALVANE_MODS_CTRL}, {GDK_MOD1_MASK, HALVANE_MODS_ALT},
      {GDK_SUPER_MASK, HALVANE_MODS_SUPER}, {GDK_MOD4_MASK, HALVANE_MODS_SUPER},   {GDK_LOCK_MASK, HALVANE_MODS_CAPS},
      {GDK_MOD2_MASK, HALVANE_MODS_NUM},    {GDK_MOD3_MASK, 0},                    {GDK_MOD5_MASK, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mods_of(c.state), c.mods) << std::hex << c.state;
}

TEST(HostKeys, TheKeyIsTheOneTheKeymapNamesWhereverItSits) {
  Layout wtype = Layout::from_text(R"keymap(xkb_keymap {
    xkb_keycodes "(unnamed)" { minimum = 8; maximum = 12; <K1> = 9; <K2> = 10; <K3> = 11; <K4> = 12; };
    xkb_types "(unnamed)" { include "complete" };
    xkb_compatibility "(unnamed)" { include "complete" };
    xkb_symbols "(unnamed)" {
      key <K1> { [ s ] }; key <K2> { [ Return ] }; key <K3> { [ c ] }; key <K4> { [ Control_L ] };
      modifier_map Control { <K4> };
    };
  };)keymap");
  Layout de("de");
  ASSERT_TRUE(wtype.ok() && de.ok());
  std::string text;
  struct Case {
    KeyFacts facts;
    uint32_t keysym;
    const char* text;
  };
  const Case cases[] = {
      {wtype.key(KEY_ESC, 0), XKB_KEY_s, "s"},
      {wtype.key(KEY_1, 0), XKB_KEY_Return, nullptr},
      {wtype.key(KEY_2, GDK_CONTROL_MASK), XKB_KEY_c, "c"},
      {wtype.key(KEY_3, GDK_CONTROL_MASK), XKB_KEY_Control_L, nullptr},
      {de.key(KEY_Y, 0), XKB_KEY_z, "z"},
      {de.key(KEY_Z, GDK_SHIFT_MASK), XKB_KEY_Y, "Y"},
  };
  for (const Case& c : cases) {
    halvane_key_event e = key_event_of(c.facts, HALVANE_ACTION_PRESS, nullptr, text);
    EXPECT_EQ(e.keysym, c.keysym) << c.facts.hardware_keycode;
    EXPECT_STREQ(e.text, c.text) << c.facts.hardware_keycode;
    EXPECT_EQ(e.native_keycode, c.facts.hardware_keycode - 8u);
  }
}

// The keys of xterm's table as the desktop delivers them on a US layout:
// the view's event, the engine's key for it and the encoder give xterm's
// bytes. Ctrl+Alt+F-keys are the X server's console switches, never typed.
// Then Delete and Super, which xterm's table leaves out.
TEST(HostKeys, KeysOfAUsLayoutSendWhatXtermSends) {
  namespace cfg = halvane::config;
  Layout us("us");
  ASSERT_TRUE(us.ok());
  cfg::EncoderSettings settings;  // as a new terminal has them on Linux
  settings.alt_esc_prefix = halvane::terminal::modes::ModeState{}.get(halvane::terminal::modes::mode::alt_esc_prefix);
  settings.option_as_alt =
      cfg::linux_conventions::kAltIsMetaByDefault ? cfg::OptionAsAlt::true_ : cfg::OptionAsAlt::false_;
  const auto bytes_of = [&](uint32_t evdev, guint state) -> std::optional<std::string> {
    std::string text, out;
    const KeyFacts facts = us.key(evdev, state);
    if (facts.keyval >= XKB_KEY_XF86Switch_VT_1 && facts.keyval <= XKB_KEY_XF86Switch_VT_12) return std::nullopt;
    const halvane_key_event event = key_event_of(facts, HALVANE_ACTION_PRESS, nullptr, text);
    auto input = halvane::apprt::embedded::key_input(event, text);
    if (!input) return "<no key>";
    cfg::encode_key(out, *input, settings);
    return out;
  };
  for (const cfg::XtermRow& row : cfg::kXtermKeys) {
    const uint32_t evdev = cfg::evdev_from_key(row.key).value();
    for (int i = 0; i < 8; i++) {
      const uint16_t mods = cfg::kXtermCombos[i];
      const guint state = ((mods & cfg::Mods::shift) ? GDK_SHIFT_MASK : 0) |
                          ((mods & cfg::Mods::ctrl) ? GDK_CONTROL_MASK : 0) | ((mods & cfg::Mods::alt) ? GDK_MOD1_MASK : 0);
      if (auto out = bytes_of(evdev, state)) {
        EXPECT_EQ(*out, row.bytes[i]) << cfg::key_name(row.key) << " state " << state;
      }
    }
  }
  // Super as X11 states it (Mod4 alone), as Wayland's GDK does (Super and
  // Mod4), and as the virtual modifier alone.
  for (const guint super : {guint(GDK_MOD4_MASK), guint(GDK_SUPER_MASK | GDK_MOD4_MASK), guint(GDK_SUPER_MASK)}) {
    const struct {
      uint32_t evdev;
      guint state;
      std::string bytes;
    } more[] = {
        {KEY_DELETE, 0, "\x1b[3~"},
        {KEY_DELETE, GDK_SHIFT_MASK, "\x1b[3;2~"},
        {KEY_DELETE, GDK_CONTROL_MASK, "\x1b[3;5~"},
        {KEY_KPDOT, 0, "\x1b[3~"},
        {KEY_A, super, ""},
        {KEY_A, super | GDK_SHIFT_MASK, ""},
        {KEY_A, super | GDK_CONTROL_MASK, ""},
        {KEY_1, super, ""},
        {KEY_UP, super, "\x1b[1;9A"},
    };
    for (const auto& m : more) EXPECT_EQ(bytes_of(m.evdev, m.state), m.bytes) << m.evdev << " state " << m.state;
  }
}

// The keys a user missed, through the host's mapping and a real surface
// with its default settings and bindings to a program on the pty, pressed
// and released: what the program reads is what xterm sends.
TEST(HostKeys, DeleteSuperCtrlBackslashAndAltReachTheProgramAsXtermSends) {
  namespace cfg = halvane::config;
  Layout us("us");
  ASSERT_TRUE(us.ok());
  const auto xterm = [](cfg::Key key, int combo) {
    for (const cfg::XtermRow& row : cfg::kXtermKeys)
      if (row.key == key) return row.bytes[combo];
    return std::string("<no row>");
  };
  const struct {
    uint32_t evdev;
    guint state;
    std::string bytes;
  } keys[] = {
      {KEY_DELETE, 0, xterm(cfg::Key::delete_, 0)},
      {KEY_BACKSLASH, GDK_CONTROL_MASK, xterm(cfg::Key::backslash, 4)},  // SIGQUIT's byte
      {KEY_A, GDK_MOD1_MASK, xterm(cfg::Key::key_a, 2)},                 // Alt is Meta
      {KEY_B, GDK_MOD1_MASK | GDK_SHIFT_MASK, xterm(cfg::Key::key_b, 3)},
      {KEY_A, GDK_MOD4_MASK, ""},  // Super on X11 types nothing
      {KEY_S, GDK_MOD4_MASK | GDK_SHIFT_MASK, ""},
      {KEY_D, GDK_SUPER_MASK | GDK_MOD4_MASK, ""},
  };
  halvane::testing::PtySurface s(testing::kHexReader);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  std::string want;
  for (const auto& k : keys) {
    std::string text;
    const KeyFacts facts = us.key(k.evdev, k.state);
    halvane_surface_key(s.surface, key_event_of(facts, HALVANE_ACTION_PRESS, nullptr, text));
    halvane_surface_key(s.surface, key_event_of(facts, HALVANE_ACTION_RELEASE, nullptr, text));
    want += k.bytes;
  }
  // A typed marker after the last key: once it arrived, every key's bytes did.
  halvane_surface_key(s.surface, typed_text_event("END"));
  want += "END";
  ASSERT_TRUE(s.eventually([&] { return testing::read_so_far(s).ends_with(testing::hex("END")); })) << s.screen();
  EXPECT_EQ(testing::read_so_far(s), testing::hex(want));
}

TEST(HostClipboards, KindsMapToXSelectionsAndOnlyPlainTextIsWritten) {
  EXPECT_EQ(selection_atom(HALVANE_CLIPBOARD_STANDARD), GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(selection_atom(HALVANE_CLIPBOARD_SELECTION), GDK_SELECTION_PRIMARY);
  EXPECT_EQ(selection_atom(HALVANE_CLIPBOARD_PRIMARY), GDK_SELECTION_PRIMARY);
  EXPECT_TRUE(kHostCallbacks.has_selection_clipboard);

  const halvane_clipboard_item html_first[] = {{"text/html", "<b>x</b>"}, {"text/plain", "x"}};
  const halvane_clipboard_item html_only[] = {{"text/html", "<b>x</b>"}};
  const halvane_clipboard_item broken[] = {{nullptr, "a"}, {"text/plain", nullptr}, {"text/plain", "b"}};
  EXPECT_STREQ(plain_text_of(html_first, 2), "x");
  EXPECT_EQ(plain_text_of(html_only, 1), nullptr);
  EXPECT_STREQ(plain_text_of(broken, 3), "b");
  EXPECT_EQ(plain_text_of(html_first, 0), nullptr);
  EXPECT_EQ(plain_text_of(nullptr, 2), nullptr);
}

}  // namespace
}  // namespace kavel::host
