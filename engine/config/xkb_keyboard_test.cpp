/*
 * Checks the mappings between evdev codes and keys, then sends key events through keyboards built
 * from xkbcommon keymaps and compares the key, text, modifiers and characters that come out. The
 * fixture builds a keyboard by layout name and feeds it one event at a time. A keyboard remembers
 * held and locked modifiers between events, so the expectations in a test depend on the calls
 * before them: a press or release that is moved or dropped changes later results. No keyboard is
 * shared between tests.
 */
#include "config/xkb_keyboard.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace halvane::config {
namespace {

TEST(EvdevKeys, CodesNameThePhysicalKeys) {
  struct Case {
    uint32_t code;
    Key key;
  } cases[] = {
      {KEY_A, Key::key_a},          {KEY_Z, Key::key_z},
      {KEY_0, Key::digit_0},        {KEY_GRAVE, Key::backquote},
      {KEY_102ND, Key::intl_backslash}, {KEY_ENTER, Key::enter},
      {KEY_KPENTER, Key::numpad_enter}, {KEY_LEFTSHIFT, Key::shift_left},
      {KEY_RIGHTMETA, Key::meta_right}, {KEY_COMPOSE, Key::context_menu},
      {KEY_MENU, Key::context_menu}, {KEY_F24, Key::f24},
      {KEY_SYSRQ, Key::print_screen}, {KEY_UP, Key::arrow_up},
      {KEY_KP7, Key::numpad_7},     {KEY_PLAYPAUSE, Key::media_play_pause},
      {0, Key::unidentified},       {KEY_MAX, Key::unidentified},
      {0xFFFFFFFFu, Key::unidentified},
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_evdev(c.code), c.key) << c.code;
}

// Starts from the keys and not from the codes, because two codes can name one key: KEY_COMPOSE and
// KEY_MENU both give context_menu, and only one of them can come back.
TEST(EvdevKeys, EveryKeyWithACodeComesBack) {
  // Counted so that the loop cannot pass by skipping every key as having no code.
  int mapped = 0;
  for (size_t i = 1; i < kKeyCount; ++i) {
    Key key = Key(i);
    std::optional<uint32_t> code = evdev_from_key(key);
    if (!code) continue;
    ++mapped;
    EXPECT_EQ(key_from_evdev(*code), key) << key_name(key);
  }
  // Every key of a PC keyboard and its media keys has a code; the rest
  // (numpad memory keys, F25 and the like) have none on Linux.
  EXPECT_GE(mapped, 150);
  EXPECT_FALSE(evdev_from_key(Key::unidentified));
}

struct Typed {
  KeyInput event;
  std::string text;
};

class XkbKeyboardTest : public ::testing::Test {
 protected:
  // Rules and model stay fixed, so tests differ only in the layout. The result is null on a
  // machine without XKB data too, which is why tests assert on it before use.
  std::unique_ptr<XkbKeyboard> layout(const char* name) {
    return XkbKeyboard::from_names({"evdev", "pc105", name, "", ""});
  }
  // A press stays in effect until its release is sent, so some calls are made only for their
  // effect on `kb` and drop the result.
  static Typed key(XkbKeyboard& kb, uint32_t code, KeyAction action = KeyAction::press) {
    Typed t;
    kb.translate(code, action, t.event, t.text);
    return t;
  }
};

TEST_F(XkbKeyboardTest, PlainAndShiftedLetters) {
  auto kb = layout("us");
  ASSERT_NE(kb, nullptr);
  Typed a = key(*kb, KEY_A);
  EXPECT_EQ(a.event.key, Key::key_a);
  EXPECT_EQ(a.text, "a");
  EXPECT_EQ(a.event.utf8, "a");
  EXPECT_EQ(a.event.unshifted_codepoint, uint32_t('a'));
  EXPECT_EQ(a.event.mods.bits, 0);
  EXPECT_TRUE(key(*kb, KEY_A, KeyAction::release).text.empty());

  Typed shift = key(*kb, KEY_LEFTSHIFT);
  EXPECT_EQ(shift.event.mods.bits, Mods::shift);  // its own press counts
  Typed upper = key(*kb, KEY_A);
  EXPECT_EQ(upper.text, "A");
  EXPECT_EQ(upper.event.mods.bits, Mods::shift);
  EXPECT_EQ(upper.event.consumed_mods.bits, Mods::shift);
  EXPECT_EQ(upper.event.unshifted_codepoint, uint32_t('a'));
  Typed digit = key(*kb, KEY_1);
  EXPECT_EQ(digit.text, "!");
  EXPECT_EQ(digit.event.unshifted_codepoint, uint32_t('1'));
  // A release reports the modifiers as they are after it, so Shift's own bit is already gone.
  EXPECT_EQ(key(*kb, KEY_LEFTSHIFT, KeyAction::release).event.mods.bits, 0);
  EXPECT_EQ(key(*kb, KEY_A).text, "a");
}

TEST_F(XkbKeyboardTest, SideBitsFollowTheHeldKeys) {
  auto kb = layout("us");
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(key(*kb, KEY_RIGHTCTRL).event.mods.bits, Mods::ctrl | Mods::ctrl_right);
  Typed c = key(*kb, KEY_C);
  EXPECT_EQ(c.event.mods.bits, Mods::ctrl | Mods::ctrl_right);
  // Ctrl plays no part in choosing the character here, unlike Shift for "A", so it is not
  // consumed.
  EXPECT_EQ(c.event.consumed_mods.bits, 0);
  EXPECT_EQ(c.event.unshifted_codepoint, uint32_t('c'));
  // Both sides down: the side is unknown, which reads as left.
  EXPECT_EQ(key(*kb, KEY_LEFTCTRL).event.mods.bits, Mods::ctrl);
  key(*kb, KEY_LEFTCTRL, KeyAction::release);
  EXPECT_EQ(key(*kb, KEY_C, KeyAction::repeat).event.mods.bits, Mods::ctrl | Mods::ctrl_right);
  EXPECT_EQ(key(*kb, KEY_RIGHTCTRL, KeyAction::release).event.mods.bits, 0);
  EXPECT_EQ(key(*kb, KEY_RIGHTALT).event.mods.bits, Mods::alt | Mods::alt_right);
}

TEST_F(XkbKeyboardTest, CapsLockLocksUntilPressedAgain) {
  auto kb = layout("us");
  ASSERT_NE(kb, nullptr);
  key(*kb, KEY_CAPSLOCK);
  key(*kb, KEY_CAPSLOCK, KeyAction::release);
  Typed a = key(*kb, KEY_A);
  EXPECT_EQ(a.text, "A");
  EXPECT_EQ(a.event.mods.bits & Mods::caps_lock, Mods::caps_lock);
  // In XKB the second press leaves the lock on and its release clears it, so "a" is expected only
  // after both.
  key(*kb, KEY_CAPSLOCK);
  key(*kb, KEY_CAPSLOCK, KeyAction::release);
  EXPECT_EQ(key(*kb, KEY_A).text, "a");
}

TEST_F(XkbKeyboardTest, LayoutDecidesTheTextAndTheKeyTheCodeOnlyItsPlace) {
  auto kb = layout("de");
  ASSERT_NE(kb, nullptr);
  Typed z = key(*kb, KEY_Z);  // the key in the US "z" place types "y" in German
  EXPECT_EQ(z.event.key, Key::key_y);
  EXPECT_EQ(z.event.physical_key, Key::key_z);
  EXPECT_EQ(z.text, "y");
  EXPECT_EQ(z.event.unshifted_codepoint, uint32_t('y'));
  Typed umlaut = key(*kb, KEY_SEMICOLON);
  EXPECT_EQ(umlaut.text, "\xC3\xB6");  // ö
  // A code point, not the text's bytes: 0xF6 splits into 00011 and 110110, which UTF-8 stores as
  // 0xC3 0xB6.
  EXPECT_EQ(umlaut.event.unshifted_codepoint, 0xF6u);
}

// A letter the keymap names by no key of ours (Cyrillic) is the key at its
// place, so that Ctrl+C stays Ctrl+C; its text is the layout's.
TEST_F(XkbKeyboardTest, ANonLatinLetterIsTheKeyAtItsPlace) {
  auto kb = layout("ru");
  ASSERT_NE(kb, nullptr);
  Typed c = key(*kb, KEY_C);
  EXPECT_EQ(c.event.key, Key::key_c);
  EXPECT_EQ(c.text, "\xD1\x81");  // с
  EXPECT_EQ(logical_key(0x6d3 /* Cyrillic_es */, Key::tab), Key::unidentified);  // never a named key
}

TEST_F(XkbKeyboardTest, ModifierEventsFromTheWindowSystem) {
  auto kb = layout("us");
  ASSERT_NE(kb, nullptr);
  // No Shift key passes through translate, so the mask alone must produce "B", and no side bit is
  // expected.
  kb->update_mask(1u /* Shift */, 0, 0, 0);
  Typed b = key(*kb, KEY_B);
  EXPECT_EQ(b.text, "B");
  EXPECT_EQ(b.event.mods.bits, Mods::shift);
}

TEST_F(XkbKeyboardTest, BadKeymapsAreRefused) {
  EXPECT_EQ(layout("no-such-layout"), nullptr);
  EXPECT_EQ(XkbKeyboard::from_keymap_text("xkb_keymap { garbage"), nullptr);
  EXPECT_EQ(XkbKeyboard::from_keymap_text(""), nullptr);
}

TEST_F(XkbKeyboardTest, CodesWithoutAKeyStillCarryTheirText) {
  auto kb = layout("us");
  ASSERT_NE(kb, nullptr);
  Typed t = key(*kb, 0x2ff);  // beyond every key: no keysym, no key
  EXPECT_EQ(t.event.key, Key::unidentified);
  EXPECT_TRUE(t.text.empty());
  EXPECT_EQ(t.event.unshifted_codepoint, 0u);
}

}  // namespace
}  // namespace halvane::config
