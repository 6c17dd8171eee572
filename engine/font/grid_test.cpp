/*
 * Tests the path from a codepoint to a rendered glyph: the resolver picks a face index from a
 * collection, a sprite face or a fontconfig search, the face draws into an atlas, the shared grid
 * caches both steps, and the grid set hands out one grid per distinct settings. Most tests start
 * from the same small collection, whose order of faces fixes the indexes they expect. A fixture
 * narrows fontconfig to a short list of fonts, so that what a search finds does not depend on the
 * machine. Counters for misses, searches and atlas changes show when work was done and when a
 * cached answer served.
 */
#include <gtest/gtest.h>

#include <thread>
#include <unordered_map>

#include "font/codepoint_resolver.h"
#include "font/embedded.h"
#include "font/shared_grid.h"
#include "font/shared_grid_set.h"
#include "font/testing/font_files.h"
#include "font/testing/own_fonts.h"
#include "platform/testing/process_state.h"

namespace halvane::font {
namespace {

using Index = Collection::Index;
using halvane::testing::LogCapture;

constexpr FaceSize kSize{13, 72, 72};

// Moves the value out of a result; for an error the error's name goes into the test's failure
// message first.
template <typename T>
T take(Result<T> result) {
  EXPECT_TRUE(result.ok()) << error_name(result.error());
  return std::move(result.value());
}

// Draws U+2500 to U+2502 and keeps what it was asked: the drawing itself is
// the sprite face's (raster/sprite), tested there.
class TestSprites : public SpriteFace {
 public:
  // One call to render_glyph. The cell width is kept because it tells whose metrics the caller
  // passed on.
  struct Ask {
    uint32_t codepoint;
    std::optional<uint8_t> cells;
    uint32_t cell_width;
  };
  bool has_draw_fn(uint32_t cp) const override { return cp >= 0x2500 && cp <= 0x2502; }
  // Reserves a single pixel without writing to it, and places it in the cell's bottom left corner:
  // offset_y is 1 because it measures up to the bitmap's top edge. An atlas error is passed on.
  Result<Glyph> render_glyph(Atlas& atlas, uint32_t cp, std::optional<uint8_t> cells, const Metrics& m) const override {
    asked.push_back({cp, cells, m.cell_width});
    auto region = atlas.reserve(1, 1);
    if (!region) return region.error();
    return Glyph{1, 1, 0, 1, region->x, region->y};
  }
  // Filled in call order, and mutable because the overridden method is const.
  mutable std::vector<Ask> asked;
};
// Shared by nearly all tests, so its record mixes their calls; the test that reads the record
// makes a TestSprites of its own.
const TestSprites kSprites;

// The order of the adds matters: text is regular 0 and emoji regular 1, as kText and kEmoji
// assume. Bold has one face, italic and bold italic none, and the trailing true marks the emoji
// face as a fallback.
Collection text_and_emoji() {
  Collection c;
  c.load_options = Collection::FaceLoadOptions{kSize};
  EXPECT_TRUE(c.add(take(Face::init(embedded::jetbrains_mono_regular(), kSize)), {FaceStyle::regular}).ok());
  EXPECT_TRUE(c.add(take(Face::init(embedded::jetbrains_mono_bold(), kSize)), {FaceStyle::bold}).ok());
  EXPECT_TRUE(c.add(take(Face::init(embedded::emoji(), kSize)), {FaceStyle::regular, SizeMatch::none, true}).ok());
  return c;
}

// With discovery off, a codepoint that neither the sprites nor the collection have gets no index,
// instead of a face found through fontconfig.
CodepointResolver resolver(bool discover = false) {
  CodepointResolver r(kSprites);
  r.collection = text_and_emoji();
  r.discover = discover;
  return r;
}

// The fonts these tests find through fontconfig, and no others: the machine's
// other fonts (a symbols font with ♔, one with ideographs) are out of sight.
std::vector<std::string> grid_fonts() {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  return {testing::kJetBrainsRegular,     testing::kJetBrainsBold,        testing::kNotoEmoji,
          dejavu + "DejaVuSans.ttf",      dejavu + "DejaVuSerif.ttf",     dejavu + "DejaVuSansMono.ttf",
          dejavu + "DejaVuMathTeXGyre.ttf"};
}

// The font list is a member, so it is in place before each test body runs and goes after it. The
// aliases below let every suite use this one fixture. Two of them hide the classes SharedGrid and
// SharedGridSet, which is why the tests spell those as font::SharedGrid and font::SharedGridSet.
class GridFonts : public ::testing::Test {
  testing::OwnFonts fonts_{grid_fonts()};
};
using Resolver = GridFonts;
using Render = GridFonts;
using Constraint = GridFonts;
using SharedGrid = GridFonts;
using Discovery = GridFonts;
using SharedGridSet = GridFonts;

// These two follow the order in which text_and_emoji adds its faces; change one and the other has
// to follow.
const Index kText = Index::of(FaceStyle::regular, 0);
const Index kEmoji = Index::of(FaceStyle::regular, 1);

TEST_F(Resolver, DefaultPresentationComesFromTheUnicodeData) {
  EXPECT_TRUE(emoji_presentation(0x1F600));
  // The watch, far below the emoji blocks yet emoji by default: the answer is a property of each
  // codepoint, not of its range.
  EXPECT_TRUE(emoji_presentation(0x231A));
  EXPECT_FALSE(emoji_presentation('A'));
  EXPECT_FALSE(emoji_presentation(0x2764));  // the heart is text unless asked
}

TEST_F(Resolver, FacesAreSearchedInOrderWithPresentation) {
  auto r = resolver();
  EXPECT_EQ(r.get_index('A', FaceStyle::regular, std::nullopt), kText);
  EXPECT_EQ(r.get_index(0x1F600, FaceStyle::regular, std::nullopt), kEmoji);
  EXPECT_EQ(r.get_index('A', FaceStyle::bold, std::nullopt), Index::of(FaceStyle::bold, 0));
  // Bold has no emoji: the regular search answers.
  EXPECT_EQ(r.get_index(0x1F600, FaceStyle::bold, std::nullopt), kEmoji);
  // Text asked explicitly: no text face has it, so only the last resort finds the emoji face.
  EXPECT_EQ(r.get_index(0x1F600, FaceStyle::regular, Presentation::text), kEmoji);
  // A private use codepoint that none of the faces has; with discovery off the search ends without
  // an index.
  EXPECT_FALSE(r.get_index(0x10FFFD, FaceStyle::regular, std::nullopt).has_value());
}

// Two collections with the same faces in the same order, differing only in the fallback flag of
// the first one. That flag alone moves the answer for U+1F600 from position 0 to position 1.
TEST_F(Resolver, ConfiguredTextFaceKeepsItsEmojiButFallbacksMustBeColour) {
  // DejaVu Sans draws 😀 in black and white.
  discovery::Descriptor d;
  d.family = "DejaVu Sans";
  d.style = "Book";
  // Searches anew on every call, since each collection takes over the deferred face it is given.
  // Family and style are both named so that the first match is the upright regular face.
  auto dejavu = [&] { return std::move(*discovery::discover(d)->next().value()); };
  CodepointResolver configured(kSprites);
  configured.discover = false;
  configured.collection.load_options = Collection::FaceLoadOptions{kSize};
  ASSERT_TRUE(configured.collection.add_deferred(dejavu(), {FaceStyle::regular, SizeMatch::none, false}).ok());
  ASSERT_TRUE(configured.collection.add(take(Face::init(embedded::emoji(), kSize)), {FaceStyle::regular, SizeMatch::none, true}).ok());
  EXPECT_EQ(configured.get_index(0x1F600, FaceStyle::regular, std::nullopt), kText);

  CodepointResolver fallback(kSprites);
  fallback.discover = false;
  fallback.collection.load_options = Collection::FaceLoadOptions{kSize};
  // The same DejaVu face as above, now flagged as a fallback: having the codepoint is no longer
  // enough, because U+1F600 is emoji by default and this face has no colour glyph for it.
  ASSERT_TRUE(fallback.collection.add_deferred(dejavu(), {FaceStyle::regular, SizeMatch::none, true}).ok());
  ASSERT_TRUE(fallback.collection.add(take(Face::init(embedded::emoji(), kSize)), {FaceStyle::regular, SizeMatch::none, true}).ok());
  EXPECT_EQ(fallback.get_index(0x1F600, FaceStyle::regular, std::nullopt), kEmoji);
}

// Over every codepoint the emoji font has, with a black-and-white fallback
// (DejaVu Sans) searched before it: a codepoint shown as emoji by default,
// or asked for as emoji, gets the colour face; one asked for as text gets
// the black-and-white face when it has the codepoint, and shown as text by
// default, too.
TEST_F(Resolver, FallbackFacesKeepEachCodepointsPresentation) {
  // Both DejaVu faces below borrow these bytes, so the vector is declared ahead of them and
  // outlives them.
  const std::vector<uint8_t> dejavu_bytes = testing::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const Face dejavu = take(Face::init(dejavu_bytes, kSize));
  const Face emoji = take(Face::init(embedded::emoji(), kSize));
  CodepointResolver r(kSprites);
  r.discover = false;
  r.collection.load_options = Collection::FaceLoadOptions{kSize};
  ASSERT_TRUE(r.collection.add(take(Face::init(dejavu_bytes, kSize)), {FaceStyle::regular, SizeMatch::none, true}).ok());
  ASSERT_TRUE(r.collection.add(take(Face::init(embedded::emoji(), kSize)), {FaceStyle::regular, SizeMatch::none, true}).ok());
  // The black-and-white face is searched first, so the colour face can win only through the
  // presentation rule or because the first face lacks the codepoint.
  const Index bw = Index::of(FaceStyle::regular, 0), colour = Index::of(FaceStyle::regular, 1);
  size_t both = 0, checked = 0;
  for (uint32_t cp = 0x20; cp < 0x1FB00; ++cp) {
    if (!emoji.has_glyph(cp) || !emoji.is_color_glyph(emoji.glyph_index(cp))) continue;
    ++checked;
    const bool in_bw = dejavu.has_glyph(cp);
    both += in_bw;
    // The condition groups as (emoji by default, or missing in black and white). U+1F600 is
    // expected in colour although DejaVu Sans has it; U+2764, text by default, is expected from
    // DejaVu Sans if that has it, else in colour.
    const Index by_default = emoji_presentation(cp) || !in_bw ? colour : bw;
    ASSERT_EQ(r.get_index(cp, FaceStyle::regular, std::nullopt), by_default) << std::hex << "U+" << cp;
    ASSERT_EQ(r.get_index(cp, FaceStyle::regular, Presentation::emoji), colour) << std::hex << "U+" << cp;
    // Text asked: the colour face only as the last resort.
    ASSERT_EQ(r.get_index(cp, FaceStyle::regular, Presentation::text), in_bw ? bw : colour) << std::hex << "U+" << cp;
  }
  // Lower bounds, so that the loop cannot pass by skipping nearly everything.
  EXPECT_GT(checked, 1000u);
  EXPECT_GT(both, 50u);  // the codepoints both faces have, where the choice shows
}

TEST_F(Resolver, DisabledStyleAnswersAsRegular) {
  auto r = resolver();
  // The collection still holds a bold face with an A; the switch alone sends the request to
  // regular.
  r.styles[size_t(FaceStyle::bold)] = false;
  EXPECT_EQ(r.get_index('A', FaceStyle::bold, std::nullopt), kText);
}

TEST_F(Resolver, DrawnGlyphsWinOverFontGlyphs) {
  auto r = resolver();
  // Makes sure the text face has its own glyph for U+2500, so that the sprite index below is a
  // real choice between two candidates.
  ASSERT_TRUE(take(Face::init(embedded::jetbrains_mono_regular(), kSize)).has_glyph(0x2500));
  EXPECT_EQ(r.get_index(0x2500, FaceStyle::regular, std::nullopt), Index::sprite());
  EXPECT_EQ(Index::sprite().raw, 0xFFF8);
}

// The request is for italic, yet the found face joins the regular list, where later requests in
// any style can reach it.
TEST_F(Resolver, FallbackDiscoveryAddsToRegular) {
  auto r = resolver(true);
  LogCapture log;
  // ♔ is in DejaVu Sans, not in the collection.
  auto index = r.get_index(0x2654, FaceStyle::italic, std::nullopt);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->style(), FaceStyle::regular);
  // Positions 0 and 1 are the text and emoji faces, so the discovered one comes next.
  EXPECT_EQ(index->position(), 2u);
  EXPECT_TRUE(r.collection.faces(FaceStyle::italic).empty());
  bool logged = false;
  // A search for the prefix at position 0 only, that is, a starts-with test: the rest of the line
  // names the face and is left open.
  for (const auto& line : log.lines()) logged |= line.rfind("font_codepoint_resolver: found codepoint 0x2654 in fallback face=", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(Resolver, CodepointMapOverridesAndRemembersMisses) {
  auto r = resolver(true);
  CodepointMap map;
  auto entry = [&](uint32_t first, uint32_t last, const char* family) {
    map.list.push_back({first, last, {}});
    map.list.back().descriptor.family = family;
  };
  entry(0x2654, 0x2654, "No Such Font Family 42");
  // A lies in this range and in the next entry, B only in this one, so the two lookups below tell
  // overlap from plain membership.
  entry('A', 'Z', "DejaVu Serif");
  entry('A', 'A', "DejaVu Sans Mono");
  r.codepoint_map = &map;
  LogCapture log;
  // Resolves a codepoint and names the family that answered. A face found through the map may
  // still be deferred, in which case the name comes from the deferred font; otherwise it comes
  // from the loaded FreeType face.
  auto family = [&](uint32_t cp) {
    auto index = r.get_index(cp, FaceStyle::regular, std::nullopt);
    if (!index) return std::string("none");
    EXPECT_EQ(index->style(), FaceStyle::regular);
    const auto& face = r.collection.get_entry(*index).value()->face;
    if (const auto* deferred = std::get_if<DeferredFace>(&face)) return std::string(deferred->font->family_name);
    return std::string(std::get<Face>(face).ft()->family_name);
  };
  // Where entries overlap the later one wins; each found face joins regular.
  EXPECT_EQ(family('A'), "DejaVu Sans Mono");
  EXPECT_EQ(family('B'), "DejaVu Serif");
  // The two faces the collection started with, plus one for each of the two mapped fonts looked up
  // so far.
  EXPECT_EQ(r.collection.faces(FaceStyle::regular).size(), 4u);
  // The missing font is searched once; its range then resolves as usual.
  r.get_index(0x2654, FaceStyle::regular, std::nullopt);
  r.get_index(0x2654, FaceStyle::regular, std::nullopt);
  size_t warnings = 0;
  // The log writes the codepoint in decimal: 9812 is 0x2654. Two lookups but one equal line show
  // that the failed search was remembered.
  for (const auto& line : log.lines())
    warnings += line == "font_codepoint_resolver: font lookup for codepoint map failed codepoint=9812 err=FontNotFound";
  EXPECT_EQ(warnings, 1u);
}

// Everything but the metrics stays at its default: no constraint, one cell, no thickening.
Glyph::RenderOptions options(const Metrics& m) {
  Glyph::RenderOptions o;
  o.grid_metrics = m;
  return o;
}

// Metrics of the regular text face, at kSize a cell of 8 by 17 with the baseline 4 px above its
// bottom.
Metrics grid_metrics(CodepointResolver& r) {
  return Metrics::calc(r.collection.get_face(kText).value()->get_metrics());
}

// freetype-load-flags: the light hinting of the default moves a glyph's
// horizontal edges onto whole pixels, none leaves the outline where it is,
// and monochrome draws without grey.
TEST_F(Render, LoadFlagsDecideHowOutlinesAreHinted) {
  auto r = resolver();
  const Metrics m = grid_metrics(r);
  const uint32_t glyph = r.collection.get_face(kText).value()->glyph_index('H');
  // Renders with the given flags and copies the glyph's pixels out row by row. Each call has a
  // fresh atlas, so no earlier drawing can show; 128 is that atlas's side and thus the row stride,
  // at one byte per pixel.
  auto bitmap = [&](uint8_t flags) {
    r.load_flags.bits = flags;
    auto atlas = take(Atlas::create(128, Atlas::Format::grayscale));
    const Glyph g = r.render_glyph(*atlas, kText, glyph, options(m)).value();
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < g.height; ++y)
      for (uint32_t x = 0; x < g.width; ++x) pixels.push_back(atlas->data()[(g.atlas_y + y) * 128 + g.atlas_x + x]);
    return pixels;
  };
  // Pixels neither off nor fully on: edges off the pixel grid.
  auto grey_pixels = [](const std::vector<uint8_t>& px) {
    return std::count_if(px.begin(), px.end(), [](uint8_t v) { return v > 0 && v < 255; });
  };
  using F = config::FreetypeLoadFlags;
  const std::vector<uint8_t> hinted = bitmap(F::kDefault);
  const std::vector<uint8_t> unhinted = bitmap(0);
  // Spells out the default, because the comparisons below vary its single bits.
  EXPECT_EQ(F::kDefault, (1 << F::hinting) | (1 << F::autohint) | (1 << F::light));
  EXPECT_NE(hinted, unhinted);
  EXPECT_LT(grey_pixels(hinted), grey_pixels(unhinted)) << "hinting left as much grey as none";
  // Without hinting the other flags change nothing.
  EXPECT_EQ(bitmap((1 << F::monochrome) | (1 << F::force_autohint)), unhinted);
  const std::vector<uint8_t> mono = bitmap((1 << F::hinting) | (1 << F::monochrome) | (1 << F::autohint));
  EXPECT_EQ(grey_pixels(mono), 0);
  // A blank bitmap would also have no grey pixels, so some fully lit ones are required.
  EXPECT_GT(std::count(mono.begin(), mono.end(), uint8_t(255)), 10);
  // The full-strength hinter of force-autohint draws the glyph differently again.
  EXPECT_NE(bitmap((1 << F::hinting) | (1 << F::force_autohint) | (1 << F::autohint)), hinted);
}

TEST_F(Render, TextGlyphsLandInTheGrayscaleAtlas) {
  auto r = resolver();
  const Metrics m = grid_metrics(r);
  auto atlas = take(Atlas::create(512, Atlas::Format::grayscale));
  Face* face = r.collection.get_face(kText).value();

  // A space has no outline: it gives an all-zero glyph and takes no atlas room, so the change
  // count is still 1 and only the M after it makes it 2.
  auto space = r.render_glyph(*atlas, kText, face->glyph_index(' '), options(m));
  ASSERT_TRUE(space.ok());
  EXPECT_EQ(space.value(), Glyph{});
  EXPECT_EQ(atlas->modified(), 1u);

  auto g = r.render_glyph(*atlas, kText, face->glyph_index('M'), options(m));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(atlas->modified(), 2u);
  // M sits on the baseline and fills most of the cap height (730 units of 13 px em).
  EXPECT_GE(g->width, 6u);
  EXPECT_LE(g->width, m.cell_width + 1);
  // 730 units at 13 px per em are 9.49 px; the tolerance allows for whole pixels and hinting.
  EXPECT_NEAR(double(g->height), 9.49, 1.5);
  // Subtracting the height from the top offset gives the bitmap's lower edge, measured from the
  // cell's bottom. For M that is the baseline, at 4.
  EXPECT_NEAR(double(g->offset_y - int32_t(g->height)), double(m.cell_baseline), 1.0);
  uint32_t ink = 0;
  for (uint32_t y = 0; y < g->height; ++y)
    for (uint32_t x = 0; x < g->width; ++x) ink += atlas->data()[(g->atlas_y + y) * 512 + g->atlas_x + x] > 128;
  // More than two solid pixels per column on average, which a faint or nearly empty bitmap would
  // not reach.
  EXPECT_GT(ink, g->width * 2);

  Glyph::RenderOptions thick = options(m);
  thick.thicken = true;
  auto t = r.render_glyph(*atlas, kText, face->glyph_index('M'), thick);
  // Thickening adds one pixel on every side: two to each dimension, with the left edge one further
  // left and the top one higher.
  EXPECT_EQ(t->width, g->width + 2);
  EXPECT_EQ(t->height, g->height + 2);
  EXPECT_EQ(t->offset_x, g->offset_x - 1);
  EXPECT_EQ(t->offset_y, g->offset_y + 1);  // one lower, one taller
}

TEST_F(Render, SyntheticBoldGrowsByTheStroke) {
  auto r = resolver();
  const Metrics m = grid_metrics(r);
  auto atlas = take(Atlas::create(512, Atlas::Format::grayscale));
  // Derives a bold face from the regular one and files it under italic, which is empty here, so
  // neither the text nor the real bold face is disturbed.
  auto index =
      r.collection.add(take(r.collection.synthetic_bold(*r.collection.get_entry(kText).value())), {FaceStyle::italic});
  // A known stroke width for the check. Both faces come from the same font, so one glyph index
  // serves for both renderings.
  r.collection.get_face(index.value()).value()->synthetic_bold = 2.0;
  const uint32_t glyph = r.collection.get_face(kText).value()->glyph_index('l');
  // Plain and heavy share an atlas but get their own regions; only their sizes are compared.
  auto plain = r.render_glyph(*atlas, kText, glyph, options(m)).value();
  auto heavy = r.render_glyph(*atlas, index.value(), glyph, options(m)).value();
  EXPECT_GE(heavy.width, plain.width + 1);
  EXPECT_GE(heavy.height, plain.height + 1);
}

TEST_F(Render, ColourGlyphNeedsTheColourAtlas) {
  auto r = resolver();
  const Metrics m = grid_metrics(r);
  Face* emoji = r.collection.get_face(kEmoji).value();
  const uint32_t glyph = emoji->glyph_index(0x1F600);
  auto gray = take(Atlas::create(64, Atlas::Format::grayscale));
  LogCapture log;
  // The format is checked before anything is stored, so the gray atlas keeps its change count of
  // 1. The depths in the log are bytes per pixel, 1 for gray and 4 for colour.
  EXPECT_EQ(r.render_glyph(*gray, kEmoji, glyph, options(m)).error(), Error::InvalidAtlasFormat);
  EXPECT_TRUE(log.has("font_face: font atlas color depth doesn't equal font color depth atlas=1 font=4"));
  EXPECT_EQ(gray->modified(), 1u);

  auto color = take(Atlas::create(512, Atlas::Format::bgra));
  Glyph::RenderOptions o = options(m);
  o.constraint = emoji_constraint();
  // Two cells of 8 px give the emoji 16 by 17 px to fill, so the width checks below accept 14 to
  // 16.
  o.constraint_width = 2;
  auto g = r.render_glyph(*color, kEmoji, glyph, o);
  ASSERT_TRUE(g.ok());
  // Covered into two cells of height, whole pixels, opaque in the middle.
  // The emoji is wider than tall, so two cells' width (less the pads) limit it.
  EXPECT_LE(g->height, m.cell_height);
  EXPECT_LE(g->width, 2 * m.cell_width);
  EXPECT_GE(g->width, 2 * m.cell_width - 2);
  // The centre pixel's byte offset, at 512 pixels per row and four bytes per pixel. In BGRA order
  // the alpha byte is the fourth, hence the + 3.
  const size_t mid = ((g->atlas_y + g->height / 2) * 512 + g->atlas_x + g->width / 2) * 4;
  EXPECT_GT(color->data()[mid + 3], 200);
}

TEST_F(Render, DrawnGlyphsGoToTheSpriteFaceWithTheirCellsAndTheGridsCell) {
  // A recorder of its own, so that the number and order of the calls are known exactly.
  TestSprites sprites;
  CodepointResolver r(sprites);
  r.collection = text_and_emoji();
  r.discover = false;
  auto atlas = take(Atlas::create(128, Atlas::Format::grayscale));
  Metrics m;
  // Any width other than the real grid's 8 will do: the second half tells the two apart by it.
  m.cell_width = 10;
  m.cell_height = 20;
  Glyph::RenderOptions o = options(m);
  o.cell_width = 2;
  // For the sprite index the glyph argument is the codepoint itself, as no font's glyph numbers
  // are involved.
  EXPECT_EQ(r.render_glyph(*atlas, Index::sprite(), 0x2501, o).value().width, 1u);
  ASSERT_EQ(sprites.asked.size(), 1u);
  EXPECT_EQ(sprites.asked[0].codepoint, 0x2501u);
  EXPECT_EQ(sprites.asked[0].cells, std::optional<uint8_t>(2));
  EXPECT_EQ(sprites.asked[0].cell_width, 10u);

  // A grid draws its sprites for its own cell, whatever the caller passed.
  auto grid = take(font::SharedGrid::init(text_and_emoji(), {}, sprites));
  // If the widths were equal, the last check could not tell whose metrics reached the sprite face.
  ASSERT_NE(grid->metrics.cell_width, 10u);
  ASSERT_TRUE(grid->render_glyph(Index::sprite(), 0x2500, o).ok());
  ASSERT_EQ(sprites.asked.size(), 2u);
  EXPECT_EQ(sprites.asked[1].cell_width, grid->metrics.cell_width);
}

// The cell and the face are both 10 by 20 with no offset, so each result can be worked out by
// hand. Boxes are written as width, height, x, y.
TEST_F(Constraint, SizesAndAlignments) {
  Metrics m;
  m.cell_width = 10;
  m.cell_height = 20;
  m.face_width = 10;
  m.face_height = 20;
  m.face_y = 0;
  m.icon_height = m.icon_height_single = 20;
  using C = Glyph::Constraint;
  C fit;
  fit.size = C::Size::fit;
  // A 4 by 4 box is already inside the cell, and fit shrinks but does not enlarge, so the size
  // stays.
  auto small = fit.constrain_inner({4, 4, 3, 8}, m, 1);
  EXPECT_DOUBLE_EQ(small.width, 4);
  EXPECT_DOUBLE_EQ(small.height, 4);

  C cover;
  cover.size = C::Size::cover;
  // The scale is the smaller of 10 / 4 and 20 / 4, so 2.5, and the box becomes 10 by 10.
  auto grown = cover.constrain_inner({4, 4, 3, 8}, m, 1);
  EXPECT_DOUBLE_EQ(grown.width, 10);  // width meets the cell first

  C fc1;
  fc1.size = C::Size::fit_cover1;
  EXPECT_DOUBLE_EQ(fc1.constrain_inner({4, 4, 3, 8}, m, 2).width, 10);    // grows only to one cell
  // Here 40 by 10 has to shrink: two cells are 20 wide, so the scale is 0.5.
  EXPECT_DOUBLE_EQ(fc1.constrain_inner({40, 10, 0, 5}, m, 2).width, 20);  // shrinks to two cells

  C stretch;
  stretch.size = C::Size::stretch;
  Metrics wide = m;
  // The limit is 0.9 × 20 = 18. At 19 the box is stretched over one face width even though two
  // cells are offered.
  wide.face_width = 19;  // more than 0.9 of the height: one cell
  EXPECT_DOUBLE_EQ(stretch.constrain_inner({5, 5, 0, 0}, wide, 2).width, 19);

  C centre1;
  centre1.align_horizontal = C::Align::center1;
  // (10 − 4) / 2 = 3. Centring over both cells would give 8 instead.
  EXPECT_DOUBLE_EQ(centre1.constrain_inner({4, 4, 0, 8}, m, 2).x, 3);  // centred in the first cell
}

TEST_F(SharedGrid, RepeatedLookupsHitTheCache) {
  auto grid = take(font::SharedGrid::init(text_and_emoji(), {}, kSprites));
  grid->resolver.discover = false;
  EXPECT_EQ(grid->get_index('A', FaceStyle::regular, std::nullopt).value(), kText);
  EXPECT_EQ(grid->get_index('A', FaceStyle::regular, std::nullopt).value(), kText);
  EXPECT_EQ(grid->codepoint_misses(), 1u);
  // The absence of a face is cached as well: the second request for the same codepoint adds no
  // miss.
  EXPECT_FALSE(grid->get_index(0x10FFFD, FaceStyle::regular, std::nullopt).value().has_value());
  EXPECT_FALSE(grid->get_index(0x10FFFD, FaceStyle::regular, std::nullopt).value().has_value());
  EXPECT_EQ(grid->codepoint_misses(), 2u);
}

// Runs every mix of codepoint, style and presentation twice. The first pass bounds the number of
// searches, the second must repeat all the answers from the caches.
TEST_F(SharedGrid, EachCodepointIsSearchedForOncePerPresentationWhateverTheStyle) {
  auto grid = take(font::SharedGrid::init(text_and_emoji(), {}, kSprites));
  std::unordered_map<uint32_t, size_t> searches;
  // Stands in for the resolver's fallback search: counts the codepoint, then forwards to the real
  // search, so the answers are those of normal use.
  grid->resolver.fallback_search = [&](Collection& c, const discovery::Descriptor& q) {
    ++searches[q.codepoint];
    return discovery::discover_fallback(c, q);
  };
  // In DejaVu Sans only; in no installed font; an ideograph; in the text face.
  const uint32_t codepoints[] = {0x2654, 0x10FFFD, 0x4E00, 'A'};
  const std::optional<Presentation> presentations[] = {std::nullopt, Presentation::text, Presentation::emoji};
  // The answers come in a fixed order, codepoint, then style, then presentation, so two passes can
  // be compared as whole vectors.
  auto resolve_all = [&] {
    std::vector<std::optional<Index>> answers;
    for (uint32_t cp : codepoints)
      for (size_t s = 0; s < kFaceStyleCount; ++s)
        for (auto p : presentations) answers.push_back(grid->get_index(cp, FaceStyle(s), p).value());
    return answers;
  };
  const auto first = resolve_all();
  // One search per presentation mode at most: the other styles ask regular.
  for (uint32_t cp : codepoints) EXPECT_LE(searches[cp], 3u) << std::hex << cp;
  EXPECT_EQ(searches['A'], 1u);  // only as emoji: the text face has it as text
  // No mode ever succeeds for this codepoint, so each of the three presentations costs one search,
  // and the failure is then remembered for every style.
  EXPECT_EQ(searches[0x10FFFD], 3u);
  const auto before = searches;
  const size_t misses = grid->codepoint_misses();
  // Even the codepoints without a face must not be searched for again, so both counters have to
  // stand still.
  EXPECT_EQ(resolve_all(), first);
  EXPECT_EQ(searches, before);
  EXPECT_EQ(grid->codepoint_misses(), misses);
}

TEST_F(Discovery, FallbackForACodepointNoFontHasIsEmptyAndOneFontHasIsFound) {
  Collection c = text_and_emoji();
  discovery::Descriptor q;
  q.size = 13;
  q.codepoint = 0x10FFFD;
  // No match is a successful result with nothing in it, not an error.
  EXPECT_EQ(take(discovery::discover_fallback(c, q)).count(), 0u);
  q.codepoint = 0x2654;
  auto found = take(discovery::discover_fallback(c, q));
  // Stops the test if nothing was found, as the next line dereferences the first match.
  ASSERT_GT(found.count(), 0u);
  EXPECT_TRUE(take(found.next())->has_glyph(0x2654));
}

// Both threads ask for the same glyph with the same options. Whichever comes first draws it, and
// the other must get that same atlas place.
TEST_F(SharedGrid, OneGlyphAskedFromTwoThreadsRendersOnce) {
  auto grid = take(font::SharedGrid::init(text_and_emoji(), {}, kSprites));
  const uint32_t glyph = grid->resolver.collection.get_face(kText).value()->glyph_index('W');
  const auto o = options(grid->metrics);
  // One slot per thread, each written only by its own thread and read after both are joined.
  font::SharedGrid::Render results[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] { results[i] = grid->render_glyph(kText, glyph, o).value(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(grid->glyph_misses(), 1u);
  EXPECT_EQ(results[0].glyph, results[1].glyph);
  EXPECT_GT(results[0].glyph.width, 0u);
  // Different constraints with the same packed options share the rendering;
  // thickening does not.
  Glyph::RenderOptions other = o;
  // The constraint's size is changed but not the packed options, so this must return the very same
  // glyph, atlas position included.
  other.constraint.size = Glyph::Constraint::Size::cover;
  EXPECT_EQ(grid->render_glyph(kText, glyph, other).value().glyph, results[0].glyph);
  other.thicken = true;
  EXPECT_NE(grid->render_glyph(kText, glyph, other).value().glyph, results[0].glyph);
  EXPECT_EQ(grid->glyph_misses(), 2u);
}

TEST_F(SharedGrid, EmojiGoToTheColourAtlasAndFullAtlasesDouble) {
  auto grid = take(font::SharedGrid::init(text_and_emoji(), {}, kSprites));
  auto emoji = grid->render_codepoint(0x1F600, std::nullopt, options(grid->metrics)).value();
  ASSERT_TRUE(emoji.has_value());
  EXPECT_EQ(emoji->presentation, Presentation::emoji);
  // A count above 1 shows that the emoji was stored in the colour atlas.
  EXPECT_GT(grid->atlas_color->modified(), 1u);
  // U+2500 resolves to the sprite index, which has no face to take a presentation from.
  EXPECT_EQ(grid->render_codepoint(0x2500, std::nullopt, options(grid->metrics)).error(), Error::SpecialHasNoFace);

  // Fill the grayscale atlas so that the next glyph needs room.
  while (grid->atlas_grayscale->reserve(510, 1).ok()) {
  }
  // Read after the loop has used up the room with strips 510 wide and 1 high. Q then does not fit,
  // and the grid doubles the atlas and draws it instead of returning the error.
  auto before = grid->atlas_grayscale->size();
  auto g = grid->render_codepoint('Q', std::nullopt, options(grid->metrics)).value();
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(grid->atlas_grayscale->size(), before * 2);
  EXPECT_EQ(grid->atlas_grayscale->resized(), 1u);
}

// A default configuration names no families, which leaves the built-in fonts.
config::Config no_families() { return config::Config{}; }

TEST_F(SharedGridSet, SameSettingsShareAGridUntilTheLastDeref) {
  font::SharedGridSet set(kSprites);
  set.discover = false;
  auto a = set.ref(no_families(), kSize).value();
  auto b = set.ref(no_families(), kSize).value();
  EXPECT_EQ(a.grid, b.grid);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(set.ref_count(a.key), 2u);
  auto bigger = set.ref(no_families(), {14, 72, 72}).value();
  EXPECT_NE(bigger.grid, a.grid);
  // The same 13 points at twice the resolution are 26 px per em, so the resolution has to be part
  // of the key.
  auto hidpi = set.ref(no_families(), {13, 144, 144}).value();
  EXPECT_NE(hidpi.grid, a.grid);
  EXPECT_EQ(set.count(), 3u);
  // Drops one of two references, so the shared grid stays; the second deref removes it and leaves
  // the 14 point and the 144 dpi grids.
  set.deref(a.key);
  EXPECT_EQ(set.count(), 3u);
  set.deref(b.key);
  EXPECT_EQ(set.count(), 2u);
  // A null key is accepted and does nothing.
  set.deref(nullptr);
}

TEST_F(SharedGridSet, SyntheticStyleSettingsGetGridsOfTheirOwnDespiteEqualHashes) {
  font::SharedGridSet set(kSprites);
  set.discover = false;
  config::Config plain, no_synthetic;
  no_synthetic.font_synthetic_style.bits = 0;
  auto a = set.ref(plain, kSize).value();
  auto b = set.ref(no_synthetic, kSize).value();
  // The hashes agree although the settings differ, so only a full comparison of the keys keeps the
  // two grids apart.
  EXPECT_EQ(a.key->hash(), b.key->hash());
  EXPECT_NE(a.grid, b.grid);
  config::Config bold_off;
  // Switching bold off in the configuration has to arrive at the resolver, which then answers bold
  // requests as regular.
  bold_off.font_style_bold.tag = config::FontStyle::Tag::false_;
  auto c = set.ref(bold_off, kSize).value();
  EXPECT_NE(c.grid, a.grid);
  EXPECT_FALSE(c.grid->resolver.styles[size_t(FaceStyle::bold)]);
  // Hinting draws other glyphs: a grid of its own, whose resolver hints so.
  config::Config unhinted;
  unhinted.freetype_load_flags.bits = 0;
  auto d = set.ref(unhinted, kSize).value();
  EXPECT_NE(d.grid, a.grid);
  EXPECT_EQ(d.grid->resolver.load_flags.bits, 0);
  EXPECT_EQ(a.grid->resolver.load_flags.bits, config::FreetypeLoadFlags::kDefault);
}

TEST_F(SharedGridSet, WithoutFamiliesTheBuiltInFontsAreTheCollection) {
  font::SharedGridSet set(kSprites);
  auto ref = set.ref(no_families(), kSize).value();
  auto& c = ref.grid->resolver.collection;
  ASSERT_EQ(c.faces(FaceStyle::regular).size(), 3u);
  char buffer[256];
  std::vector<std::string> names;
  for (size_t i = 0; i < 3; ++i)
    names.emplace_back(c.get_face(Index::of(FaceStyle::regular, i)).value()->name(buffer).value());
  // The order counts, since it is the search order: text first, then symbols, then colour emoji.
  EXPECT_EQ(names, (std::vector<std::string>{"JetBrains Mono", "FontAwesome", "Noto Color Emoji"}));
  // Each other style has a real built-in face, so nothing is synthesized and one face per style is
  // enough.
  for (auto style : {FaceStyle::bold, FaceStyle::italic, FaceStyle::bold_italic}) {
    ASSERT_EQ(c.faces(style).size(), 1u);
    Face* f = c.get_face(Index::of(style, 0)).value();
    EXPECT_FALSE(f->synthetic_bold.has_value());
    EXPECT_FALSE(f->synthetic_italic);
  }
  // FreeType's own flag from the font file: the face is bold by design, not by emboldening.
  EXPECT_TRUE(c.get_face(Index::of(FaceStyle::bold, 0)).value()->ft()->style_flags & FT_STYLE_FLAG_BOLD);
  // The grid's metrics are JetBrains Mono's at 13 px.
  EXPECT_EQ(ref.grid->metrics.cell_width, 8u);
  EXPECT_EQ(ref.grid->metrics.cell_height, 17u);
}

TEST_F(SharedGridSet, MissingFamilyIsLoggedAndTheBuiltInFontIsPrimary) {
  font::SharedGridSet set(kSprites);
  config::Config config;
  config.font_family.list = {"No Such Font Family 42"};
  LogCapture log;
  // A family that cannot be found is not fatal: the grid is still made, and position 0 falls to
  // the built-in font.
  auto ref = set.ref(config, kSize).value();
  EXPECT_TRUE(log.has("font_shared_grid_set: font-family regular not found: No Such Font Family 42"));
  char buffer[256];
  EXPECT_EQ(ref.grid->resolver.collection.get_face(kText).value()->name(buffer).value(), "JetBrains Mono");
}

TEST_F(SharedGridSet, BoldFamilyWithVariationsIsSearchedAgainWithoutTheBoldTrait) {
  font::SharedGridSet set(kSprites);
  config::Config config;
  config.font_family_bold.list = {"DejaVu Math TeX Gyre"};  // it has no bold face
  LogCapture log;
  auto without = set.ref(config, kSize).value();
  EXPECT_TRUE(log.has("font_shared_grid_set: font-family bold not found: DejaVu Math TeX Gyre"));
  // The search demanded a bold face and the family has none, so only the built-in one is left.
  EXPECT_EQ(without.grid->resolver.collection.faces(FaceStyle::bold).size(), 1u);  // JetBrains Mono only

  // A variation can make a regular face bold, so the family is now accepted without the trait. The
  // first grid is still referenced, so this setting must also change the key.
  config.font_variation_bold.list = {{0x77676874, 700}};
  auto with = set.ref(config, kSize).value();
  auto& bold = with.grid->resolver.collection.faces(FaceStyle::bold);
  ASSERT_EQ(bold.size(), 2u);
  char buffer[256];
  // The configured family stands ahead of the built-in bold and is therefore searched first.
  EXPECT_EQ(with.grid->resolver.collection.get_face(Index::of(FaceStyle::bold, 0)).value()->name(buffer).value(),
            "DejaVu Math TeX Gyre");
}

TEST_F(SharedGridSet, ConfiguredRegularFamilyGetsSyntheticStylesThenTheBuiltIns) {
  font::SharedGridSet set(kSprites);
  config::Config config;
  config.font_family.list = {"DejaVu Sans Mono"};
  config.font_family_bold.list = {};
  auto ref = set.ref(config, kSize).value();
  auto& c = ref.grid->resolver.collection;
  char buffer[256];
  EXPECT_EQ(c.get_face(kText).value()->name(buffer).value(), "DejaVu Sans Mono");
  // DejaVu Sans Mono's own bold is not configured: bold is synthetic first, JetBrains Mono after it.
  ASSERT_EQ(c.faces(FaceStyle::bold).size(), 2u);
  // Made from the configured regular face, so bold text keeps the chosen family, and the built-in
  // bold serves what that family lacks.
  EXPECT_TRUE(c.get_face(Index::of(FaceStyle::bold, 0)).value()->synthetic_bold.has_value());
  EXPECT_EQ(c.get_face(Index::of(FaceStyle::bold, 1)).value()->name(buffer).value(), "JetBrains Mono");
}

}  // namespace
}  // namespace halvane::font
