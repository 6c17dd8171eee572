#include "font/face.h"

#include <gtest/gtest.h>

#include <cstring>

#include "font/embedded.h"
#include "font/metrics.h"
#include "font/testing/font_files.h"
#include "platform/testing/process_state.h"

namespace halvane::font {
namespace {

using halvane::testing::LogCapture;
using testing::read_file;

Face load(std::span<const uint8_t> bytes, FaceSize size) {
  auto face = Face::init(bytes, size);
  EXPECT_TRUE(face.ok()) << error_name(face.error());
  return std::move(face.value());
}

// JetBrains Mono Regular's tables, read once from the file by hand: head
// unitsPerEm 1000; hhea 1020/-300/0; OS/2 version 4 with USE_TYPO_METRICS,
// typo 1020/-300/0, strikeout 50 at 320, x height 550, cap height 730; post
// underline 50 thick at -155; every printable ASCII advance 600; no 水.
// At p pixels per em each length is units × p / 1000.
struct MetricsCase {
  FaceSize size;
  double px;
  Metrics grid;  // worked out from the figures above with the rounding rules
};

TEST(FaceMetrics, JetBrainsMonoAtTheReferenceSizes) {
  const std::vector<MetricsCase> cases = {
      // 13 px: height 13.26 + 3.9 = 17.16 → 17; baseline round(3.9 + 0.08) = 4;
      // underline 13 + 2.015 → 15; strikethrough 13 − 4.16 → 9; width 7.8 → 8.
      {{13, 72, 72}, 13, {8, 17, 4, 15, 1, 9, 1, 0, 1, 1, 1, 17, 17.16, (17.16 + 2 * 9.49) / 3, 7.8, 17.16, 0.1}},
      // 26 px: 34.32 → 34; baseline round(7.8 + 0.16) = 8; thickness ceil(1.3) = 2;
      // underline 26 + 4.03 → 30; strikethrough 26 − 8.32 → 18; width 15.6 → 16.
      {{13, 144, 144}, 26, {16, 34, 8, 30, 2, 18, 2, 0, 2, 2, 1, 34, 34.32, (34.32 + 2 * 18.98) / 3, 15.6, 34.32, 0.2}},
      // 16 px: 21.12 → 21; baseline round(4.8 + 0.06) = 5; underline 16 + 2.48 → 18;
      // strikethrough 16 − 5.12 → 11; width 9.6 → 10.
      {{12, 96, 96}, 16, {10, 21, 5, 18, 1, 11, 1, 0, 1, 1, 1, 21, 21.12, (21.12 + 2 * 11.68) / 3, 9.6, 21.12, 0.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.px);
    Face face = load(embedded::jetbrains_mono_regular(), c.size);
    const FaceMeasurements m = face.get_metrics();
    const double u = c.px / 1000;
    EXPECT_DOUBLE_EQ(m.px_per_em, c.px);
    EXPECT_NEAR(m.cell_width, 600 * u, 1e-9);
    EXPECT_NEAR(m.ascent, 1020 * u, 1e-9);
    EXPECT_NEAR(m.descent, -300 * u, 1e-9);
    EXPECT_EQ(m.line_gap, 0);
    EXPECT_NEAR(*m.underline_position, -155 * u, 1e-9);
    EXPECT_NEAR(*m.underline_thickness, 50 * u, 1e-9);
    EXPECT_NEAR(*m.strikethrough_position, 320 * u, 1e-9);
    EXPECT_NEAR(*m.strikethrough_thickness, 50 * u, 1e-9);
    EXPECT_NEAR(*m.cap_height, 730 * u, 1e-9);
    EXPECT_NEAR(*m.ex_height, 550 * u, 1e-9);
    EXPECT_FALSE(m.ic_width.has_value());
    // The ASCII box reaches above the cap height and below the baseline.
    ASSERT_TRUE(m.ascii_height.has_value());
    EXPECT_GT(*m.ascii_height, 730 * u);
    EXPECT_LT(*m.ascii_height, (1020 + 300) * u * 1.2);

    const Metrics grid = Metrics::calc(m);
    EXPECT_EQ(grid.cell_width, c.grid.cell_width);
    EXPECT_EQ(grid.cell_height, c.grid.cell_height);
    EXPECT_EQ(grid.cell_baseline, c.grid.cell_baseline);
    EXPECT_EQ(grid.underline_position, c.grid.underline_position);
    EXPECT_EQ(grid.underline_thickness, c.grid.underline_thickness);
    EXPECT_EQ(grid.strikethrough_position, c.grid.strikethrough_position);
    EXPECT_EQ(grid.strikethrough_thickness, c.grid.strikethrough_thickness);
    EXPECT_EQ(grid.box_thickness, c.grid.box_thickness);
    EXPECT_EQ(grid.cursor_height, c.grid.cursor_height);
    EXPECT_NEAR(grid.face_height, c.grid.face_height, 1e-9);
    EXPECT_NEAR(grid.face_width, c.grid.face_width, 1e-9);
    EXPECT_NEAR(grid.face_y, c.grid.face_y, 1e-9);
    EXPECT_NEAR(grid.icon_height_single, c.grid.icon_height_single, 1e-9);
  }
}

TEST(FaceMetrics, AdvancesAgreeWithFreeTypeScaledAdvances) {
  // FreeType's own scaled advance of "M" (16.16 pixels) matches the measured cell width.
  Face face = load(embedded::jetbrains_mono_regular(), {13, 72, 72});
  ASSERT_EQ(FT_Load_Char(face.ft(), 'M', FT_LOAD_NO_HINTING), 0);
  EXPECT_NEAR(face.ft()->glyph->linearHoriAdvance / 65536.0, face.get_metrics().cell_width, 1e-3);
}

TEST(FaceMetrics, TheBuiltInFontsAreTheInstalledFiles) {
  const std::pair<std::span<const uint8_t>, const char*> fonts[] = {
      {embedded::jetbrains_mono_regular(), testing::kJetBrainsRegular},
      {embedded::jetbrains_mono_bold(), testing::kJetBrainsBold},
      {embedded::emoji(), testing::kNotoEmoji},
  };
  for (auto [bytes, path] : fonts) {
    const auto file = read_file(path);
    ASSERT_EQ(bytes.size(), file.size()) << path;
    EXPECT_EQ(std::memcmp(bytes.data(), file.data(), file.size()), 0) << path;
  }
  for (auto bytes : {embedded::jetbrains_mono_italic(), embedded::jetbrains_mono_bold_italic(), embedded::symbols()}) {
    EXPECT_TRUE(Face::init(bytes, {}).ok());
  }
  char buffer[256];
  EXPECT_EQ(load(embedded::jetbrains_mono_bold(), {}).name(buffer).value(), "JetBrains Mono");
  EXPECT_EQ(load(embedded::symbols(), {}).name(buffer).value(), "FontAwesome");
  EXPECT_TRUE(load(embedded::symbols(), {}).has_glyph(0xF015));  // the home icon
}

TEST(FaceInit, EmptyOrDamagedBytesFail) {
  const std::vector<uint8_t> empty;
  EXPECT_EQ(Face::init(empty, {}).error(), Error::FontInitFailure);
  const std::vector<uint8_t> garbage(4096, 0x5A);
  EXPECT_EQ(Face::init(garbage, {}).error(), Error::FontInitFailure);
  // The table directory of a real font without the tables it points at.
  auto cut = read_file(testing::kJetBrainsRegular);
  cut.resize(300);
  EXPECT_EQ(Face::init(cut, {}).error(), Error::FontInitFailure);
}

TEST(FaceColor, EmojiFontHasColourBitmapsAndTextFontHasNone) {
  Face emoji = load(embedded::emoji(), {13, 72, 72});
  ASSERT_TRUE(emoji.color.has_value());
  EXPECT_TRUE(emoji.color->cbdt);
  EXPECT_FALSE(emoji.color->sbix);
  EXPECT_FALSE(emoji.color->svg.has_value());
  EXPECT_TRUE(emoji.is_color_glyph(emoji.glyph_index(0x1F600)));
  // Bitmap-only faces are measured from their tables too: hhea 1900/-500, 2048 units per em.
  const auto m = emoji.get_metrics();
  EXPECT_NEAR(m.ascent, 1900 * 13.0 / 2048, 1e-9);
  EXPECT_NEAR(m.descent, -500 * 13.0 / 2048, 1e-9);

  Face text = load(embedded::jetbrains_mono_regular(), {});
  EXPECT_FALSE(text.color.has_value());
  EXPECT_FALSE(text.is_color_glyph(text.glyph_index('A')));
}

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Each case edits JetBrains Mono's tables in place and names the expected
// ascent, descent and line gap in font units.
struct VerticalCase {
  const char* what;
  void (*hhea)(uint8_t*, size_t);
  void (*os2)(uint8_t*, size_t);
  double ascent, descent, gap;
};

TEST(FaceMetrics, VerticalMetricsFallBackInOrder) {
  const VerticalCase cases[] = {
      {"typo metrics flagged win over hhea",
       [](uint8_t* t, size_t) { put_u16(t + 4, 900), put_u16(t + 6, uint16_t(-200)), put_u16(t + 8, 40); }, nullptr,
       1020, -300, 0},
      {"hhea without the typo flag",
       [](uint8_t* t, size_t) { put_u16(t + 4, 900), put_u16(t + 6, uint16_t(-200)), put_u16(t + 8, 40); },
       [](uint8_t* t, size_t) { put_u16(t + 62, 0); }, 900, -200, 40},
      {"typo when hhea is zero", [](uint8_t* t, size_t) { put_u16(t + 4, 0), put_u16(t + 6, 0); },
       [](uint8_t* t, size_t) { put_u16(t + 62, 0), put_u16(t + 68, 990), put_u16(t + 72, 30); }, 990, -300, 30},
      {"win when hhea and typo are zero", [](uint8_t* t, size_t) { put_u16(t + 4, 0), put_u16(t + 6, 0); },
       [](uint8_t* t, size_t) {
         put_u16(t + 62, 0), put_u16(t + 68, 0), put_u16(t + 70, 0), put_u16(t + 72, 77);
         put_u16(t + 74, 1100), put_u16(t + 76, 400);
       },
       1100, -400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = read_file(testing::kJetBrainsRegular);
    if (c.hhea) {
      ASSERT_TRUE(testing::edit_table(bytes, "hhea", c.hhea));
    }
    if (c.os2) {
      ASSERT_TRUE(testing::edit_table(bytes, "OS/2", c.os2));
    }
    Face face = load(bytes, {10, 72, 72});  // 0.01 px per unit
    const auto m = face.get_metrics();
    EXPECT_NEAR(m.ascent, c.ascent / 100, 1e-9);
    EXPECT_NEAR(m.descent, c.descent / 100, 1e-9);
    EXPECT_NEAR(m.line_gap, c.gap / 100, 1e-9);
  }
}

TEST(FaceMetrics, UnderlineWithoutThicknessKeepsItsPosition) {
  auto bytes = read_file(testing::kJetBrainsRegular);
  ASSERT_TRUE(testing::edit_table(bytes, "post", [](uint8_t* t, size_t) { put_u16(t + 10, 0); }));
  auto m = load(bytes, {10, 72, 72}).get_metrics();
  EXPECT_NEAR(*m.underline_position, -1.55, 1e-9);
  EXPECT_FALSE(m.underline_thickness.has_value());

  ASSERT_TRUE(testing::edit_table(bytes, "post", [](uint8_t* t, size_t) { put_u16(t + 8, 0); }));
  m = load(bytes, {10, 72, 72}).get_metrics();
  EXPECT_FALSE(m.underline_position.has_value());
  EXPECT_FALSE(m.underline_thickness.has_value());
  // The grid then puts a line of 0.15 × x height one thickness below the baseline.
  const Metrics grid = Metrics::calc(m);
  EXPECT_EQ(grid.underline_thickness, 1u);
}

// The strikethrough and the underline each from their own table: the font
// edited so that no length of one equals a length of the other.
TEST(FaceMetrics, StrikethroughAndUnderlineTakeTheirOwnLengths) {
  auto bytes = read_file(testing::kJetBrainsRegular);
  ASSERT_TRUE(
      testing::edit_table(bytes, "OS/2", [](uint8_t* t, size_t) { put_u16(t + 26, 80), put_u16(t + 28, 300); }));
  ASSERT_TRUE(testing::edit_table(bytes, "post",
                                  [](uint8_t* t, size_t) { put_u16(t + 8, uint16_t(-100)), put_u16(t + 10, 30); }));
  const auto m = load(bytes, {100, 72, 72}).get_metrics();  // 0.1 px per unit
  EXPECT_NEAR(*m.underline_thickness, 3, 1e-9);
  EXPECT_NEAR(*m.underline_position, -10, 1e-9);
  EXPECT_NEAR(*m.strikethrough_thickness, 8, 1e-9);
  EXPECT_NEAR(*m.strikethrough_position, 30, 1e-9);
  // Height 132, baseline 30: the underline 102 + 10, the strikethrough 102 − 30.
  const Metrics grid = Metrics::calc(m);
  EXPECT_EQ(grid.underline_thickness, 3u);
  EXPECT_EQ(grid.strikethrough_thickness, 8u);
  EXPECT_EQ(grid.underline_position, 112u);
  EXPECT_EQ(grid.strikethrough_position, 72u);
}

TEST(FaceMetrics, UnsupportedOs2VersionIsLoggedAndIgnored) {
  auto bytes = read_file(testing::kJetBrainsRegular);
  ASSERT_TRUE(testing::edit_table(bytes, "OS/2", [](uint8_t* t, size_t) { put_u16(t, 6); }));
  LogCapture log;
  const auto m = load(bytes, {10, 72, 72}).get_metrics();
  EXPECT_TRUE(log.has("font_face: error parsing OS/2 table: error.OS2VersionNotSupported"));
  EXPECT_FALSE(m.strikethrough_position.has_value());
  EXPECT_FALSE(m.strikethrough_thickness.has_value());
  // hhea alone then gives the vertical metrics, and the glyphs the heights.
  EXPECT_NEAR(m.ascent, 10.2, 1e-9);
  ASSERT_TRUE(m.cap_height.has_value());
  EXPECT_GT(*m.cap_height, 0);
}

TEST(FaceVariations, EmptyListChangesNothingAndOthersResetSyntheticBold) {
  Face face = load(embedded::jetbrains_mono_regular(), {});
  face.synthetic_bold = 2.0;
  ASSERT_TRUE(face.set_variations({}).ok());
  EXPECT_EQ(face.synthetic_bold, 2.0);
  const FontVariation weight[] = {{0x77676874, 700}};  // "wght"
  ASSERT_TRUE(face.set_variations(weight).ok());
  EXPECT_FALSE(face.synthetic_bold.has_value());
}

TEST(FaceSize, ResizingChangesTheMeasurements) {
  Face face = load(embedded::jetbrains_mono_regular(), {10, 72, 72});
  ASSERT_TRUE(face.set_size({20, 72, 72}).ok());
  EXPECT_EQ(face.size, (FaceSize{20, 72, 72}));
  EXPECT_NEAR(face.get_metrics().cell_width, 12, 1e-9);
}

// The SVG document index: version, offset, count and 12-byte records.
std::string svg_table(uint16_t version, uint32_t offset, std::vector<std::pair<uint16_t, uint16_t>> ranges,
                      size_t cut = 0) {
  std::string t;
  auto u16 = [&](uint16_t v) { t.push_back(char(v >> 8)), t.push_back(char(v)); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); };
  u16(version);
  u32(offset);
  u32(0);
  t.resize(offset, '\0');
  u16(uint16_t(ranges.size()));
  for (auto [first, last] : ranges) u16(first), u16(last), u32(0), u32(0);
  t.resize(t.size() - cut);
  return t;
}

TEST(FaceColor, SvgIndexIsCheckedAndSearched) {
  EXPECT_EQ(parse_svg_index(svg_table(1, 10, {{5, 9}})).error(), Error::InvalidSVGTable);
  std::string beyond = svg_table(0, 10, {{5, 9}});
  beyond[5] = 100;  // the index offset now lies past the end
  EXPECT_EQ(parse_svg_index(beyond).error(), Error::InvalidSVGTable);
  EXPECT_EQ(parse_svg_index(svg_table(0, 10, {{5, 9}, {12, 14}}, 1)).error(), Error::InvalidSVGTable);
  EXPECT_FALSE(parse_svg_index(svg_table(0, 10, {})).value().has_value());

  ColorGlyphs color;
  color.svg_data = svg_table(0, 10, {{5, 9}, {12, 14}, {20, 20}});
  auto index = parse_svg_index(color.svg_data);
  ASSERT_TRUE(index.ok() && index.value());
  color.svg = *index.value();
  EXPECT_EQ(color.svg->first_glyph, 5);
  EXPECT_EQ(color.svg->last_glyph, 20);
  for (uint32_t g : {5u, 7u, 9u, 12u, 14u, 20u}) EXPECT_TRUE(color.svg_has_glyph(g)) << g;
  for (uint32_t g : {4u, 10u, 11u, 15u, 19u, 21u}) EXPECT_FALSE(color.svg_has_glyph(g)) << g;
}

}  // namespace
}  // namespace halvane::font
