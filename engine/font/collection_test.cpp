/*
 * Exercises a collection from placing faces through sizing, lazy loading and style completion to
 * lookup by index. The embedded fonts have known measures, so scale factors and stroke widths can
 * be compared with hand-worked numbers, while font files on disk feed the deferred path. Load
 * options are set before deferred faces are added, since adding one is refused without them. Faces
 * are added before styles are completed, because completion needs a usable regular face to work
 * from. Where log lines are checked, the LogCapture is made before the call under test.
 */
#include "font/collection.h"

#include <gtest/gtest.h>

#include "font/embedded.h"
#include "font/testing/font_files.h"
#include "platform/testing/process_state.h"

namespace halvane::font {
namespace {

using Index = Collection::Index;
using halvane::testing::LogCapture;

// Twelve points lies below the 14 at which a synthetic bold stroke starts to grow, so tests at
// this size see the one-pixel minimum.
constexpr FaceSize kSize{12, 72, 72};

// The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be used
// in a function that returns a Face. The face is moved out, so the caller owns it and can pass it
// straight to add.
Face face(std::span<const uint8_t> bytes, FaceSize size = kSize) {
  auto f = Face::init(bytes, size);
  EXPECT_TRUE(f.ok());
  return std::move(f.value());
}

// Nothing is loaded here. The options give the size for faces added later, and their presence is
// what lets add_deferred accept a face.
Collection with_load_options() {
  Collection c;
  c.load_options = Collection::FaceLoadOptions{kSize};
  return c;
}

// A file that cannot be opened leaves font null but still yields a DeferredFace with path and
// name, so the failure surfaces when the collection loads it and not during test setup.
DeferredFace deferred_from_file(const std::string& path) {
  DeferredFace d;
  d.source.path = path;
  if (auto opened = freetype::open(d.source)) d.font.reset(opened.value());
  d.display_name = path;
  return d;
}

// The first face is made at 30 points, so finding 12 afterwards proves that add resized it.
// Positions count per style: the first italic is position 0 and packs to 2, the second regular is
// position 1 and packs to 8.
TEST(Collection, AddResizesToTheLoadSizeAndReturnsPackedIndices) {
  Collection c = with_load_options();
  auto regular = c.add(face(embedded::jetbrains_mono_regular(), {30, 72, 72}), {FaceStyle::regular});
  ASSERT_TRUE(regular.ok());
  EXPECT_EQ(regular->raw, 0);
  auto italic = c.add(face(embedded::jetbrains_mono_italic()), {FaceStyle::italic});
  EXPECT_EQ(italic->raw, (0 << 3) | 2);
  auto second = c.add(face(embedded::symbols()), {FaceStyle::regular, SizeMatch::none, true});
  EXPECT_EQ(second->raw, (1 << 3) | 0);
  Face* f = c.get_face(regular.value()).value();
  EXPECT_EQ(f->size, kSize);
  // A loaded face holds a computed factor even when nothing is matched; std::get would throw if
  // the pending SizeMatch were still there.
  EXPECT_EQ(std::get<double>(c.get_entry(regular.value()).value()->scale), 1.0);
}

// The primary face has to be added first, as the fallback is measured against it. The factor comes
// to about 0.7869, which takes the emoji face from 12 points down to about 9.44.
TEST(Collection, FallbackScalesToThePrimaryFacesMeasure) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  // Neither font has 水 and the emoji font's x height is 0, so both are
  // matched by cap height as a fraction of the em: 730/1000 against 1900/2048.
  auto index = c.add(face(embedded::emoji()), {FaceStyle::regular, SizeMatch::ic_width, true});
  ASSERT_TRUE(index.ok());
  const double expected = (730.0 / 1000) / (1900.0 / 2048);
  EXPECT_NEAR(std::get<double>(c.get_entry(index.value()).value()->scale), expected, 1e-9);
  EXPECT_NEAR(c.get_face(index.value()).value()->size.points, 12 * expected, 1e-4);
  ASSERT_TRUE(c.primary_metrics.has_value());
}

// The emoji face is measured but not added, so there is no primary face to compare with. No
// measurement may be left behind either, since scale_factor works from what is stored there, as
// the next test shows.
TEST(Collection, ScaleFactorWithoutAPrimaryFaceIsOne) {
  Collection c = with_load_options();
  EXPECT_EQ(c.scale_factor(face(embedded::emoji()).get_metrics(), SizeMatch::cap_height), 1.0);
  EXPECT_FALSE(c.primary_metrics.has_value());
}

// A primary face without an ideograph stands in its width with the smaller
// of two cells and its ASCII height, that with 1.5 cap heights, and a
// missing cap height with 0.75 of the ascent.
TEST(Collection, PrimaryIdeographWidthEstimates) {
  struct Case {
    const char* name;
    std::optional<double> ic_width, ascii_height, cap_height;
    double cell_width, ascent, factor;
  };
  // The fallback's ideograph is one em wide, so the factor is the primary's estimate divided by
  // 10. In order: 7 is used as it is; min(2 * 4, 20) = 8; min(2 * 20, 6) = 6; 1.5 * 4 = 6; and
  // with the cap height taken as 0.75 * 8 = 6, 1.5 * 6 = 9.
  const Case cases[] = {
      {"own ideograph", 7.0, 20.0, 5.0, 4, 8, 0.7},
      {"two cells", std::nullopt, 20.0, 5.0, 4, 8, 0.8},
      {"ASCII height", std::nullopt, 6.0, 5.0, 20, 8, 0.6},
      {"cap heights", std::nullopt, std::nullopt, 4.0, 20, 8, 0.6},
      {"ascent", std::nullopt, std::nullopt, std::nullopt, 20, 8, 0.9},
  };
  for (const Case& k : cases) {
    Collection c;
    FaceMeasurements primary;
    primary.px_per_em = 10;
    primary.ic_width = k.ic_width;
    primary.ascii_height = k.ascii_height;
    primary.cap_height = k.cap_height;
    primary.cell_width = k.cell_width;
    primary.ascent = k.ascent;
    // Preset measurements take the place of a primary face: the collection is empty, yet the
    // factor is computed from them and does not fall back to 1.
    c.primary_metrics = primary;
    FaceMeasurements fallback;
    fallback.px_per_em = 10;
    fallback.ic_width = 10;  // one em
    EXPECT_NEAR(c.scale_factor(fallback, SizeMatch::ic_width), k.factor, 1e-12) << k.name;
  }
}

// Synthetic bold widens strokes by a pixel up to 14 points, then with the size.
TEST(Collection, SyntheticBoldStrokeIsAPixelPer14Points) {
  // The stroke is points / 14 with a floor of 1: 7 points would give 0.5 and is raised to 1, 28
  // gives 2 and 42 gives 3.
  for (auto [points, stroke] : {std::pair{7.0f, 1.0}, {14.0f, 1.0}, {28.0f, 2.0}, {42.0f, 3.0}}) {
    const FaceSize size{points, 72, 72};
    Collection c;
    c.load_options = Collection::FaceLoadOptions{size};
    ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular(), size), {FaceStyle::regular}).ok());
    ASSERT_TRUE(c.fill_missing_styles(0b111).ok());
    auto bold = c.get_face(Index::of(FaceStyle::bold, 0));
    ASSERT_TRUE(bold.ok());
    // value_or(0) turns a face without synthetic bold into an ordinary mismatch, as 0 is not among
    // the expected strokes.
    EXPECT_DOUBLE_EQ(bold.value()->synthetic_bold.value_or(0), stroke) << points << " points";
  }
}

TEST(Collection, DeferredFaceLoadsOnFirstUseWithItsFactor) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  auto index =
      c.add_deferred(deferred_from_file(testing::kNotoEmoji), {FaceStyle::regular, SizeMatch::cap_height, true});
  ASSERT_TRUE(index.ok());
  // The pointer is taken before loading and used again after it. Loading changes this same entry
  // in place: the face goes from deferred to loaded, and the scale from a measure to a factor.
  auto* entry = c.get_entry(index.value()).value();
  EXPECT_FALSE(entry->loaded());
  EXPECT_TRUE(std::holds_alternative<SizeMatch>(entry->scale));
  Face* loaded = c.get_face(index.value()).value();
  EXPECT_TRUE(entry->loaded());
  const double expected = (730.0 / 1000) / (1900.0 / 2048);
  EXPECT_NEAR(std::get<double>(entry->scale), expected, 1e-9);
  EXPECT_NEAR(loaded->size.points, 12 * expected, 1e-4);
}

// Damaged here means cut off after 300 bytes. Adding both files succeeds because add_deferred does
// not load them. The good face comes last, at position 2, so lookup and style completion have to
// get past two failures.
TEST(Collection, DamagedOrEmptyFontFileFailsAndLeavesTheCollectionUsable) {
  halvane::testing::ScratchDir dir;
  auto bytes = testing::read_file(testing::kJetBrainsRegular);
  dir.write("damaged.ttf", std::string(bytes.begin(), bytes.begin() + 300));
  dir.write("empty.ttf", "");

  Collection c = with_load_options();
  ASSERT_TRUE(c.add_deferred(deferred_from_file(dir.path().string() + "/damaged.ttf"), {FaceStyle::regular}).ok());
  ASSERT_TRUE(c.add_deferred(deferred_from_file(dir.path().string() + "/empty.ttf"), {FaceStyle::regular}).ok());
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());

  for (size_t position : {0, 1}) {
    EXPECT_EQ(c.get_face(Index::of(FaceStyle::regular, position)).error(), Error::FontInitFailure);
    // A failed load leaves the entry deferred and in its place, so the indices of the faces behind
    // it stay valid.
    EXPECT_FALSE(c.get_entry(Index::of(FaceStyle::regular, position)).value()->loaded());
  }
  EXPECT_TRUE(c.get_face(Index::of(FaceStyle::regular, 2)).ok());

  // The style completion passes over the broken faces to the good one.
  LogCapture log;
  ASSERT_TRUE(c.fill_missing_styles(0).ok());
  EXPECT_TRUE(log.has("font_collection: error loading regular entry=0 err=error.FontInitFailure"));
  EXPECT_TRUE(log.has("font_collection: error loading regular entry=1 err=error.FontInitFailure"));
  // No synthetic styles were asked for, so bold is an alias and both lookups must give the very
  // same Face object.
  EXPECT_EQ(c.get_face(Index::of(FaceStyle::bold, 0)).value(), c.get_face(Index::of(FaceStyle::regular, 2)).value());
  // Face loading of a damaged file from bytes fails the same way.
  EXPECT_EQ(Face::init(std::span(bytes.data(), 300), kSize).error(), Error::FontInitFailure);
}

// The sprite index must be recognised before it is unpacked: read as an ordinary index, 0xFFF8
// would mean regular, position 8191. Bold position 0 is out of bounds because that list stays
// empty until styles are completed.
TEST(Collection, SpecialAndMissingIndices) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  EXPECT_EQ(c.get_face(Index::sprite()).error(), Error::SpecialHasNoFace);
  EXPECT_EQ(c.get_face(Index::of(FaceStyle::regular, 1)).error(), Error::IndexOutOfBounds);
  EXPECT_EQ(c.get_face(Index::of(FaceStyle::bold, 0)).error(), Error::IndexOutOfBounds);
}

// The last position in the highest style packs to 8189 * 8 + 3 = 65515, below the sprite index
// 65528. Position 8191 of the regular style would collide with it, as 8191 * 8 = 65528.
TEST(Collection, AStyleHoldsAtMost8190Faces) {
  Collection c = with_load_options();
  // Empty deferred faces are enough here, since adding does not try to open them.
  for (size_t i = 0; i < 8190; ++i) ASSERT_TRUE(c.add_deferred(DeferredFace{}, {FaceStyle::italic}).ok());
  EXPECT_EQ(c.add_deferred(DeferredFace{}, {FaceStyle::italic}).error(), Error::CollectionFull);
  EXPECT_LT(Index::of(FaceStyle::bold_italic, 8189).raw, kSpriteFaceIndex);
  Collection without;
  EXPECT_EQ(without.add_deferred(DeferredFace{}, {}).error(), Error::DeferredLoadingUnavailable);
}

// Bold italic is built on the italic face made in the same call, so italic has to be filled first.
// It carries both synthetic marks, while the bold and italic faces carry one each.
TEST(Collection, OnlyRegularGetsSyntheticStylesBoldItalicFromItalic) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  LogCapture log;
  ASSERT_TRUE(c.fill_missing_styles(0b111).ok());
  EXPECT_TRUE(log.has("font_collection: synthetic bold italic face created from italic"));
  for (auto style : {FaceStyle::bold, FaceStyle::italic, FaceStyle::bold_italic}) {
    ASSERT_EQ(c.faces(style).size(), 1u);
    EXPECT_EQ(c.faces(style).front().index(), 0u) << "a loaded entry, not an alias";
  }
  Face* bold = c.get_face(Index::of(FaceStyle::bold, 0)).value();
  Face* italic = c.get_face(Index::of(FaceStyle::italic, 0)).value();
  Face* bold_italic = c.get_face(Index::of(FaceStyle::bold_italic, 0)).value();
  EXPECT_EQ(bold->synthetic_bold, 1.0);  // 12 points / 14, at least 1
  EXPECT_FALSE(bold->synthetic_italic);
  EXPECT_TRUE(italic->synthetic_italic);
  EXPECT_FALSE(italic->synthetic_bold.has_value());
  EXPECT_TRUE(bold_italic->synthetic_italic);
  EXPECT_TRUE(bold_italic->synthetic_bold.has_value());
  EXPECT_TRUE(log.has("font_collection: font synthetic italic created family=JetBrains Mono"));
}

// Slanting the real bold face is enough: its strokes are heavy already, so synthetic_bold stays
// empty and they are not widened a second time. The FreeType style flag shows that the source was
// the bold font and not the regular one.
TEST(Collection, BoldFacePresentGivesBoldItalicFromBold) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_bold()), {FaceStyle::bold}).ok());
  LogCapture log;
  ASSERT_TRUE(c.fill_missing_styles(0b111).ok());
  EXPECT_TRUE(log.has("font_collection: synthetic bold italic face created from bold"));
  Face* bold_italic = c.get_face(Index::of(FaceStyle::bold_italic, 0)).value();
  EXPECT_TRUE(bold_italic->synthetic_italic);
  EXPECT_FALSE(bold_italic->synthetic_bold.has_value());
  EXPECT_EQ(bold_italic->ft()->style_flags & FT_STYLE_FLAG_BOLD, FT_STYLE_FLAG_BOLD);
}

// With no flag set, each empty list gets a pointer to the regular entry. Comparing addresses shows
// that get_face follows it and that no copy was made.
TEST(Collection, DisabledSyntheticStylesAliasTheRegularFace) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  ASSERT_TRUE(c.fill_missing_styles(0).ok());
  Face* regular = c.get_face(Index::of(FaceStyle::regular, 0)).value();
  for (auto style : {FaceStyle::bold, FaceStyle::italic, FaceStyle::bold_italic}) {
    ASSERT_EQ(c.faces(style).size(), 1u);
    EXPECT_EQ(c.faces(style).front().index(), 1u) << "an alias";
    EXPECT_EQ(c.get_face(Index::of(style, 0)).value(), regular);
  }
}

// Being first in the regular list does not make a face the source. The emoji face at position 0 is
// passed over, and the italic alias leads to position 1.
TEST(Collection, ColourFontWithoutLettersIsNotTheSyntheticSource) {
  Collection c = with_load_options();
  ASSERT_TRUE(c.add(face(embedded::emoji()), {FaceStyle::regular}).ok());
  ASSERT_TRUE(c.add(face(embedded::jetbrains_mono_regular()), {FaceStyle::regular}).ok());
  ASSERT_TRUE(c.fill_missing_styles(0).ok());
  EXPECT_EQ(c.get_face(Index::of(FaceStyle::italic, 0)).value(), c.get_face(Index::of(FaceStyle::regular, 1)).value());

  Collection only_emoji = with_load_options();
  ASSERT_TRUE(only_emoji.add(face(embedded::emoji()), {FaceStyle::regular}).ok());
  // With no lettered face to work from, completion reports an error even though every synthetic
  // style is allowed.
  EXPECT_EQ(only_emoji.fill_missing_styles(0b111).error(), Error::DefaultUnavailable);
}

}  // namespace
}  // namespace halvane::font
