// The keys for a text on an XKB layout, as libxkbcommon compiles it: the
// layout's own key for each character with the Shift or AltGr its level
// takes, and no keys at all for a text the layout cannot type.

#include "kwin_layout_keys.h"

#include <gtest/gtest.h>

#include "wayland_desktop.h"

namespace desktop_test {
namespace {

// evdev codes
constexpr uint32_t kA = 30, kQ = 16, kY = 21, kZ = 44, kE = 18, k2 = 3, kMinus = 12, kSpace = 57, kReturn = 28;

struct Typed {
  const char* text;
  const char* layout;
  std::vector<std::pair<uint32_t, unsigned>> keys;
};

TEST(KwinLayoutKeys, EachCharacterIsItsLayoutsKeyWithTheModifiersItsLevelTakes) {
  const Typed cases[] = {
      {"a A", "us", {{kA, 0}, {kSpace, 0}, {kA, kShift}}},
      {"@", "us", {{k2, kShift}}},
      {"zy", "de", {{kY, 0}, {kZ, 0}}},
      {"ß", "de", {{kMinus, 0}}},
      {"@€", "de", {{kQ, kAltGr}, {kE, kAltGr}}},
      {"", "us", {}},
  };
  for (const auto& c : cases) {
    const auto keys = keys_for(c.text, c.layout);
    ASSERT_TRUE(keys.has_value()) << c.text << " on " << c.layout;
    std::vector<std::pair<uint32_t, unsigned>> got;
    for (const auto& k : *keys) got.emplace_back(k.evdev_code, k.modifiers);
    EXPECT_EQ(got, c.keys) << c.text << " on " << c.layout;
  }
}

TEST(KwinLayoutKeys, ATextTheLayoutCannotTypeHasNoKeys) {
  EXPECT_FALSE(keys_for("ä", "us"));      // no key makes it
  EXPECT_FALSE(keys_for("^", "de"));      // only a dead key
  EXPECT_FALSE(keys_for("a\xC3", "us"));  // not UTF-8
  EXPECT_FALSE(keys_for("a", "no-such-layout"));
}

TEST(KwinLayoutKeys, AKeysymIsFoundByItsName) {
  const auto ret = key_for_keysym("Return", "de");
  ASSERT_TRUE(ret);
  EXPECT_EQ(ret->evdev_code, kReturn);
  const auto at = key_for_keysym("at", "de");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->evdev_code, kQ);
  EXPECT_EQ(at->modifiers, kAltGr);
  EXPECT_FALSE(key_for_keysym("NoSuchKeysym", "us"));
}

}  // namespace
}  // namespace desktop_test
