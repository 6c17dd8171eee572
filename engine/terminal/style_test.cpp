/*
 * Pins down how styles compare, hash and resolve their colours. The first two tests build styles
 * that differ in one chosen respect and check eql and hash, both of which work from Style::key.
 * The last two pass styles through fg and bg and compare the RGB that comes out with entries of a
 * generated palette. The tests share only that palette helper, so they can run in any order.
 */
#include "terminal/style.h"

#include <gtest/gtest.h>

#include "terminal/page.h"

namespace halvane::terminal {
namespace {

// Red rises and blue falls with the index, so no two entries are equal and a lookup at the wrong
// index shows: entry 3 is (3, 0, 252), entry 11 is (11, 0, 244).
Palette test_palette() {
  Palette p;
  for (int i = 0; i < 256; ++i) p[i] = RGB{static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)};
  return p;
}

TEST(Style, UnusedColourBytesDoNotCount) {
  Style a;
  a.fg_color = Color::palette(5);
  Style b = a;
  // A palette key keeps only the first value byte, so both colours reduce to 0x01000005 and the
  // nines drop out.
  b.fg_color.value = {5, 9, 9, 9};
  EXPECT_TRUE(a.eql(b));
  EXPECT_EQ(a.hash(), b.hash());

  Style c;
  // With tag none the mask is zero, so the whole key stays 0 and the style still counts as
  // default.
  c.bg_color.value = {1, 2, 3, 4};  // tag none
  EXPECT_TRUE(c.eql(Style{}));
  EXPECT_TRUE(c.is_default());

  Style d = a;
  // The value bytes equal those of palette index 5; only the tag separates the keys, 0x02000005
  // against 0x01000005.
  d.fg_color = Color::rgb({5, 0, 0});
  EXPECT_FALSE(a.eql(d));
  Style e = a;
  e.set_underline(Underline::curly);
  EXPECT_FALSE(a.eql(e));
  EXPECT_EQ(e.underline(), Underline::curly);
}

// Every field and every byte a tag uses tells two styles apart, and equal
// styles hash alike: the style set relies on both.
TEST(Style, EachUsedFieldTellsStylesApart) {
  // Each case starts from the same non-default style and changes one thing, so a failure points at
  // a single field.
  const auto with = [](auto&& change) {
    Style s;
    s.fg_color = Color::rgb({10, 20, 30});
    s.bg_color = Color::palette(4);
    change(s);
    return s;
  };
  const Style base = with([](Style&) {});
  // Some rows keep the value bytes and change just the tag: the underline colour palette(0) must
  // differ from none although its index is 0.
  const struct {
    const char* what;
    Style style;
  } cases[] = {
      {"fg red", with([](Style& s) {
         s.fg_color = Color::rgb({11, 20, 30});
       })},
      {"fg green", with([](Style& s) {
         s.fg_color = Color::rgb({10, 21, 30});
       })},
      {"fg blue", with([](Style& s) {
         s.fg_color = Color::rgb({10, 20, 31});
       })},
      {"fg palette of the red byte", with([](Style& s) { s.fg_color = Color::palette(10); })},
      {"fg none", with([](Style& s) { s.fg_color = Color::none(); })},
      {"bg index", with([](Style& s) { s.bg_color = Color::palette(5); })},
      {"bg rgb of the index", with([](Style& s) {
         s.bg_color = Color::rgb({4, 0, 0});
       })},
      {"underline colour", with([](Style& s) { s.underline_color = Color::palette(0); })},
      {"underline colour rgb", with([](Style& s) {
         s.underline_color = Color::rgb({0, 0, 1});
       })},
      {"bold", with([](Style& s) { s.flags |= Style::kBold; })},
      {"overline", with([](Style& s) { s.flags |= Style::kOverline; })},
      {"underline", with([](Style& s) { s.set_underline(Underline::dashed); })},
  };
  EXPECT_FALSE(base.is_default());
  for (const auto& c : cases) {
    EXPECT_FALSE(base.eql(c.style)) << c.what;
    EXPECT_FALSE(c.style.eql(base)) << c.what;
    // Unequal keys may collide in a 64-bit hash in general. This holds for the fixed values listed
    // here, so a new row could in principle need another value.
    EXPECT_NE(base.hash(), c.style.hash()) << c.what;
    // Filled field by field, so the padding after flags is not copied on purpose; equality and
    // hash must rest on the four fields alone.
    Style copy;
    copy.fg_color = c.style.fg_color;
    copy.bg_color = c.style.bg_color;
    copy.underline_color = c.style.underline_color;
    copy.flags = c.style.flags;
    EXPECT_TRUE(copy.eql(c.style)) << c.what;
    EXPECT_EQ(copy.hash(), c.style.hash()) << c.what;
  }
  // Round trip through the packed word: the factories shift the channels in, the accessors read
  // them back as single bytes.
  const Color rgb = Color::rgb({1, 2, 3});
  EXPECT_EQ(rgb.tag, ColorTag::rgb);
  EXPECT_EQ(rgb.rgb_value(), (RGB{1, 2, 3}));
  const Color index = Color::palette(200);
  EXPECT_EQ(index.tag, ColorTag::palette);
  EXPECT_EQ(index.palette_index(), 200);
}

TEST(Style, ForegroundWithBold) {
  const Palette palette = test_palette();
  // Neither this grey nor bold_rgb occurs in the test palette, whose green is 0 throughout, so an
  // expected value can't be met by a wrong source.
  const RGB default_fg{200, 200, 200};
  const RGB bold_rgb{1, 2, 3};
  // The options keep a pointer to the palette, which therefore has to outlive them.
  const Style::FgOptions none{default_fg, &palette, std::nullopt};
  const Style::FgOptions bright{default_fg, &palette, Style::BoldColor{Style::Bright{}}};
  const Style::FgOptions colour{default_fg, &palette, Style::BoldColor{bold_rgb}};

  const auto styled = [](Color fg, bool bold) {
    Style s;
    s.fg_color = fg;
    if (bold) s.flags |= Style::kBold;
    return s;
  };
  // With a bold option set, a bold palette colour below 8 is expected 8 entries higher, 3 becoming
  // 11 and 2 becoming 10, while 9 stays. A configured RGB takes over only where the style has no
  // colour or one equal to the default foreground.
  const struct {
    const char* what;
    Style style;
    const Style::FgOptions* options;
    RGB expected;
  } cases[] = {
      {"bright maps palette 3 to 11", styled(Color::palette(3), true), &bright, palette[11]},
      {"bright leaves palette 9", styled(Color::palette(9), true), &bright, palette[9]},
      {"bright leaves rgb", styled(Color::rgb({9, 9, 9}), true), &bright, RGB{9, 9, 9}},
      {"bright leaves rgb equal to default", styled(Color::rgb(default_fg), true), &bright, default_fg},
      {"bright leaves none", styled(Color::none(), true), &bright, default_fg},
      {"not bold keeps palette", styled(Color::palette(3), false), &bright, palette[3]},
      {"no option keeps palette", styled(Color::palette(3), true), &none, palette[3]},
      {"rgb option replaces none", styled(Color::none(), true), &colour, bold_rgb},
      {"rgb option replaces default rgb", styled(Color::rgb(default_fg), true), &colour, bold_rgb},
      {"rgb option keeps other rgb", styled(Color::rgb({9, 9, 9}), true), &colour, RGB{9, 9, 9}},
      {"rgb option brightens palette", styled(Color::palette(2), true), &colour, palette[10]},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.fg(*c.options), c.expected) << c.what;
}

TEST(Style, BackgroundPrefersTheCellsOwnColour) {
  const Palette palette = test_palette();
  Style s;
  s.bg_color = Color::palette(7);
  // A cell holding text has no colour of its own, so the style's background shows through.
  Cell text = Cell::with_codepoint('a');
  EXPECT_EQ(s.bg(text, palette), palette[7]);
  Cell rgb;
  // The cell's content is now a colour, which must win over the style's palette entry 7.
  rgb.set_color_rgb({10, 20, 30});
  EXPECT_EQ(s.bg(rgb, palette), (RGB{10, 20, 30}));
  Cell pal;
  pal.set_color_palette(42);
  EXPECT_EQ(s.bg(pal, palette), palette[42]);
  // No colour in the cell or the style gives nullopt rather than some default, leaving that choice
  // to the caller.
  EXPECT_EQ(Style{}.bg(text, palette), std::nullopt);
  Style r;
  r.bg_color = Color::rgb({4, 5, 6});
  EXPECT_EQ(r.bg(text, palette), (RGB{4, 5, 6}));
}

}  // namespace
}  // namespace halvane::terminal
