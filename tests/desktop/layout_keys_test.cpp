// The keys for a text on an XKB layout, as libxkbcommon compiles it: the
// layout's own key for each character with the Shift or AltGr its level
// takes, and no keys at all for a text the layout cannot type.

#include "layout_keys.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

TEST(LayoutKeys, EachCharacterIsItsLayoutsKeyWithTheModifiersItsLevelTakes) {
  const Typed cases[] = {
      {"a A", "us", {{kA, 0}, {kSpace, 0}, {kA, kShift}}},
      {"@", "us", {{k2, kShift}}},
      {"zy", "de", {{kY, 0}, {kZ, 0}}},
      {"ß", "de", {{kMinus, 0}}},
      {"@€", "de", {{kQ, kLevel3}, {kE, kLevel3}}},
      {"", "us", {}},
  };
  for (const auto& c : cases) {
    const auto keys = LayoutKeys(c.layout).text(c.text);
    ASSERT_TRUE(keys.has_value()) << c.text << " on " << c.layout;
    std::vector<std::pair<uint32_t, unsigned>> got;
    for (const auto& k : *keys) got.emplace_back(k.code, k.modifiers);
    EXPECT_EQ(got, c.keys) << c.text << " on " << c.layout;
  }
}

TEST(LayoutKeys, ATextTheLayoutCannotTypeHasNoKeys) {
  EXPECT_FALSE(LayoutKeys("us").text("ä"));      // no key makes it
  EXPECT_FALSE(LayoutKeys("de").text("^"));      // only a dead key
  EXPECT_FALSE(LayoutKeys("us").text("a\xC3"));  // not UTF-8
  EXPECT_THROW(LayoutKeys("no-such-layout"), std::runtime_error);
}

TEST(LayoutKeys, AKeysymIsFoundByItsName) {
  const LayoutKeys german("de");
  const auto ret = german.keysym("Return");
  ASSERT_TRUE(ret);
  EXPECT_EQ(ret->code, kReturn);
  const auto at = german.keysym("at");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->code, kQ);
  EXPECT_EQ(at->modifiers, kLevel3);
  EXPECT_FALSE(LayoutKeys("us").keysym("NoSuchKeysym"));
}

}  // namespace
}  // namespace desktop_test
