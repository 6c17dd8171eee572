/*
 * Checks DerivedConfig::init by changing a copy of the default configuration and reading the
 * snapshot it returns. The cases cover the default link, clamping and rounding of opacities, the
 * style switches, failure on a bad pattern, and independence from the source record.
 */
#include "renderer/derived_config.h"

#include <gtest/gtest.h>

#include "config/linux_conventions.h"
#include <cmath>

namespace halvane::renderer::generic {
namespace {

class DerivedConfigTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since init compiles link patterns in each of
  // them.
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }
  config::Config base() { return config::clone(config::default_config()); }
};

TEST_F(DerivedConfigTest, DefaultsCompileTheUrlLink) {
  auto d = DerivedConfig::init(base());
  ASSERT_TRUE(d);
  ASSERT_EQ(d->links.size(), 1u);
  EXPECT_EQ(d->links[0].highlight, Link::Highlight::hover_mods);
  EXPECT_EQ(d->links[0].mods.bits, config::linux_conventions::kLinkMods);
  EXPECT_TRUE(d->links[0].regex.search("see https://example.org/x now"));
  EXPECT_EQ(d->faint_opacity, 128);
  EXPECT_TRUE(d->font_shaping_break_cursor);
  EXPECT_EQ(d->background, (config::Color{0x28, 0x2c, 0x34}));
}

TEST_F(DerivedConfigTest, OpacitiesAreClampedToTheUnitRange) {
  struct Case {
    double in;
    double out;
  };
  // The NaN case expects 1, not 0: an opacity that is no number leaves things opaque.
  for (const Case c : {Case{2, 1}, Case{-1, 0}, Case{0.25, 0.25}, Case{std::nan(""), 1}}) {
    config::Config cfg = base();
    cfg.cursor_opacity = c.in;
    cfg.background_opacity = c.in;
    auto d = DerivedConfig::init(cfg);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cursor_opacity, c.out) << c.in;
    EXPECT_EQ(d->background_opacity, c.out) << c.in;
  }
}

TEST_F(DerivedConfigTest, FaintOpacityRoundsUpToAByte) {
  struct Case {
    double in;
    uint8_t out;
  };
  // 0.1 * 255 is 25.5, so 26 tells rounding up from truncation, which would give 25.
  for (const Case c : {Case{0.5, 128}, Case{1, 255}, Case{0, 0}, Case{0.1, 26}}) {
    config::Config cfg = base();
    cfg.faint_opacity = c.in;
    auto d = DerivedConfig::init(cfg);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->faint_opacity, c.out) << c.in;
  }
}

TEST_F(DerivedConfigTest, OnlyAFalseStyleKeyTurnsAFaceOff) {
  config::Config cfg = base();
  cfg.font_style.tag = config::FontStyle::Tag::false_;
  cfg.font_style_italic.tag = config::FontStyle::Tag::false_;
  cfg.font_style_bold.tag = config::FontStyle::Tag::name;
  cfg.font_style_bold.name = "Heavy";
  auto d = DerivedConfig::init(cfg);
  ASSERT_TRUE(d);
  // The order is regular, bold, italic, bold italic. Regular is still true although its key was
  // set to false above, and a named bold face counts as on.
  EXPECT_EQ(d->font_styles, (DerivedConfig::FontStyles{true, true, false, true}));
}

TEST_F(DerivedConfigTest, LinksAreAllOrNothing) {
  config::Config empty = base();
  empty.link.links.clear();
  auto none = DerivedConfig::init(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->links.empty());

  config::Config bad = base();
  // The unclosed group comes after the default link, so the failure happens when one pattern has
  // already compiled, and the result must still be an error.
  bad.link.links.push_back(config::Link{"(unclosed", 0, 0, {}});
  EXPECT_FALSE(DerivedConfig::init(bad));
}

TEST_F(DerivedConfigTest, OwnsItsCopiesOfPathsAndFeatures) {
  config::Config cfg = base();
  cfg.background_image = config::Path{config::Path::Tag::optional, "/tmp/bg.png"};
  cfg.font_feature.list = {"-calt", "ss01"};
  cfg.custom_shader.list = {config::Path{config::Path::Tag::required, "/tmp/a.glsl"}};
  auto d = DerivedConfig::init(cfg);
  // Overwrites the source record before the checks, so a snapshot that only referred to its
  // strings would no longer hold the expected values.
  cfg = base();
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->background_image);
  EXPECT_STREQ(d->background_image->path.c_str(), "/tmp/bg.png");
  EXPECT_EQ(d->background_image->tag, config::Path::Tag::optional);
  EXPECT_EQ(d->font_features, (std::vector<std::string>{"-calt", "ss01"}));
  ASSERT_EQ(d->custom_shaders.size(), 1u);
}

}  // namespace
}  // namespace halvane::renderer::generic
