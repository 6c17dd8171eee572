/*
 * Tests the atlas through its public interface, mostly by comparing the whole node list after a
 * known series of reservations. The small cases pin down where a rectangle goes, how the skyline
 * is cut and merged, and which rows a lagging copy must refresh. The larger ones fill an atlas,
 * grow it and check pixels against a copy kept by the test. Sizes are chosen so the expected
 * coordinates can be worked out by hand from the one-pixel border.
 */
#include "font/atlas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace halvane::font {
namespace {

using Region = Atlas::Region;
using Node = Atlas::Node;

std::unique_ptr<Atlas> make(uint32_t size, Atlas::Format format = Atlas::Format::grayscale) {
  auto atlas = Atlas::create(size, format);
  // EXPECT is used because the ASSERT macros return without a value and so need a void function.
  EXPECT_TRUE(atlas.ok());
  return std::move(atlas.value());
}

TEST(Atlas, FreshAtlasPlacesFirstGlyphInsideTheBorder) {
  auto atlas = make(512);
  EXPECT_EQ(atlas->modified(), 1u);
  auto region = atlas->reserve(10, 20);
  ASSERT_TRUE(region.ok());
  EXPECT_EQ(region.value(), (Region{1, 1, 10, 20}));
  // Of the 510 usable columns the glyph takes 10, which leaves a node of 500 starting at column
  // 11.
  EXPECT_EQ(atlas->nodes(), (std::vector<Node>{{1, 21, 10}, {11, 1, 500}}));
}

TEST(Atlas, EmptyReservationTouchesNothing) {
  auto atlas = make(512);
  auto region = atlas->reserve(0, 0);
  ASSERT_TRUE(region.ok());
  EXPECT_EQ(region.value(), Region{});
  EXPECT_EQ(atlas->nodes(), (std::vector<Node>{{1, 1, 510}}));
}

TEST(Atlas, WidthLimitIsTheUsableArea) {
  EXPECT_TRUE(make(512)->reserve(510, 1).ok());
  // 511 columns from x = 1 would end at 512, past the limit of 511 that keeps the last column
  // empty; the same holds for rows.
  EXPECT_EQ(make(512)->reserve(511, 1).error(), Error::AtlasFull);
  EXPECT_EQ(make(512)->reserve(1, 511).error(), Error::AtlasFull);
}

// Reserves each {width, height} in turn, expecting each to succeed.
void reserve_all(Atlas& atlas, std::vector<std::pair<uint32_t, uint32_t>> sizes) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the callers check the
  // resulting nodes themselves.
  for (auto [w, h] : sizes) ASSERT_TRUE(atlas.reserve(w, h).ok()) << w << "x" << h;
}

TEST(Atlas, EqualLowerEdgePrefersTheNarrowerNodeThenTheLeftmost) {
  auto narrower = make(64);
  // The 15 and 20 pixel tall pieces act as walls that stop the nodes at height 11 from merging. A
  // 3 x 3 rectangle would then end at row 14 on the nodes 10, 8 and 34 wide, and the one 8 wide
  // wins.
  reserve_all(*narrower, {{10, 10}, {5, 15}, {8, 10}, {5, 20}, {34, 10}});
  ASSERT_EQ(narrower->nodes(),
            (std::vector<Node>{{1, 11, 10}, {11, 16, 5}, {16, 11, 8}, {24, 21, 5}, {29, 11, 34}}));
  EXPECT_EQ(narrower->reserve(3, 3).value(), (Region{16, 11, 3, 3}));

  auto same = make(64);
  // Here the two narrowest nodes at height 11 are both 10 wide, so the tie goes to the one at x =
  // 1.
  reserve_all(*same, {{10, 10}, {5, 15}, {10, 10}, {5, 20}, {32, 10}});
  ASSERT_EQ(same->nodes(),
            (std::vector<Node>{{1, 11, 10}, {11, 16, 5}, {16, 11, 10}, {26, 21, 5}, {31, 11, 32}}));
  EXPECT_EQ(same->reserve(3, 3).value(), (Region{1, 11, 3, 3}));
}

TEST(Atlas, SpanningRectangleSitsOnTheHighestNodeAndCutsThem) {
  auto atlas = make(64);
  reserve_all(*atlas, {{10, 10}, {10, 4}});
  ASSERT_EQ(atlas->nodes(), (std::vector<Node>{{1, 11, 10}, {11, 5, 10}, {21, 1, 42}}));
  // At x = 1 the rectangle would rest on row 11 and end at 13; at x = 11 it rests on row 5 and
  // ends at 7. At x = 21 it would end at column 71, beyond the limit of 63.
  EXPECT_EQ(atlas->reserve(50, 2).value(), (Region{11, 5, 50, 2}));
  EXPECT_EQ(atlas->nodes(), (std::vector<Node>{{1, 11, 10}, {11, 7, 50}, {61, 1, 2}}));
}

TEST(Atlas, SideBySideRectanglesMerge) {
  auto atlas = make(64);
  ASSERT_TRUE(atlas->reserve(10, 5).ok());
  ASSERT_TRUE(atlas->reserve(10, 5).ok());
  EXPECT_EQ(atlas->nodes(), (std::vector<Node>{{1, 6, 20}, {21, 1, 42}}));
}

TEST(Atlas, WritingCopiesRowsAndCountsModifications) {
  auto atlas = make(16, Atlas::Format::bgra);
  auto region = atlas->reserve(2, 2).value();
  const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  atlas->set(region, pixels);
  EXPECT_EQ(atlas->modified(), 2u);
  const auto& data = atlas->data();
  // The region starts at (1, 1) and a pixel has 4 bytes, so these look at the first byte of the
  // first pixel, the last byte of the second, and the first byte of the second row.
  EXPECT_EQ(data[(1 * 16 + 1) * 4], 1);
  EXPECT_EQ(data[(1 * 16 + 2) * 4 + 3], 8);
  EXPECT_EQ(data[(2 * 16 + 1) * 4], 9);
  // An empty region must not count as a change, or copies would be refreshed for nothing.
  atlas->set(Region{}, pixels);
  EXPECT_EQ(atlas->modified(), 2u);
}

// A copy some changes behind learns the rows those changes wrote; one the
// log no longer reaches back to, or one older than any change, copies all.
TEST(Atlas, RowsChangedSinceACopyCoverEveryLaterWrite) {
  auto atlas = make(64);
  const size_t fresh = atlas->modified();
  EXPECT_EQ(atlas->rows_changed_since(0), std::nullopt) << "before the first change";
  EXPECT_EQ(atlas->rows_changed_since(fresh), (std::pair<uint32_t, uint32_t>{0, 0})) << "nothing changed";
  const std::vector<uint8_t> pixels(4 * 4, 0xFF);
  atlas->set({1, 10, 4, 4}, pixels.data());
  const size_t one = atlas->modified();
  atlas->set({8, 3, 4, 2}, pixels.data());
  // The two writes cover rows 10 to 13 and 3 to 4. The answer is one range spanning both,
  // including the untouched rows between them.
  EXPECT_EQ(atlas->rows_changed_since(fresh), (std::pair<uint32_t, uint32_t>{3, 14}));
  EXPECT_EQ(atlas->rows_changed_since(one), (std::pair<uint32_t, uint32_t>{3, 5}));
  EXPECT_EQ(atlas->rows_changed_since(atlas->modified() + 1), std::nullopt) << "a count from elsewhere";
  ASSERT_TRUE(atlas->grow(128).ok());
  EXPECT_EQ(atlas->rows_changed_since(one), (std::pair<uint32_t, uint32_t>{0, 128})) << "growing moves every row";
  const size_t grown = atlas->modified();
  // 600 writes exceed the 512 entries of the log, so the oldest of them have been overwritten.
  for (int i = 0; i < 600; ++i) atlas->set({1, 20, 4, 4}, pixels.data());
  EXPECT_EQ(atlas->rows_changed_since(grown), std::nullopt) << "past the log";
  EXPECT_EQ(atlas->rows_changed_since(atlas->modified() - 3), (std::pair<uint32_t, uint32_t>{20, 24}));
}

TEST(Atlas, FillingThenGrowingKeepsPixelsAndMakesRoom) {
  auto atlas = make(512);
  std::vector<uint8_t> glyph(10 * 20, 0);
  int placed = 0;
  std::vector<Region> regions;
  for (;;) {
    auto region = atlas->reserve(10, 20);
    if (!region.ok()) {
      EXPECT_EQ(region.error(), Error::AtlasFull);
      break;
    }
    // Values run from 1 to 250 and are not 0, so glyph pixels stay distinct from empty ones.
    std::fill(glyph.begin(), glyph.end(), uint8_t(1 + placed % 250));
    atlas->set(region.value(), glyph.data());
    regions.push_back(region.value());
    ++placed;
  }
  // The usable 510 x 510 area holds 51 columns of width 10 and 25 rows of height 20, with 10 rows
  // left over.
  EXPECT_EQ(placed, 51 * 25);
  const auto before = atlas->data();
  const auto nodes = atlas->nodes();
  const size_t modified = atlas->modified();

  ASSERT_TRUE(atlas->grow(1024).ok());
  EXPECT_EQ(atlas->size(), 1024u);
  EXPECT_EQ(atlas->resized(), 1u);
  EXPECT_GT(atlas->modified(), modified);
  for (uint32_t y = 1; y < 511; ++y)
    for (uint32_t x = 0; x < 512; ++x) ASSERT_EQ(atlas->data()[y * 1024 + x], before[y * 512 + x]);
  auto grown = nodes;
  // The new node starts at the old right border, column 511, and its 512 columns end at 1022, just
  // before the new border.
  grown.push_back({511, 1, 512});
  EXPECT_EQ(atlas->nodes(), grown);
  EXPECT_TRUE(atlas->reserve(10, 20).ok());
  EXPECT_EQ(atlas->reserve(1023, 1).error(), Error::AtlasFull);
}

TEST(Atlas, GrowingKeepsEveryUsableRowAndColumn) {
  auto atlas = make(8);
  // The whole usable area of an 8-pixel atlas: rows and columns 1 to 6.
  auto region = atlas->reserve(6, 6);
  ASSERT_TRUE(region.ok());
  ASSERT_EQ(region.value(), (Region{1, 1, 6, 6}));
  // Each of the 36 pixels gets its own value, so a shifted or dropped row or column shows up.
  std::vector<uint8_t> ink(36);
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = uint8_t(1 + i);
  atlas->set(region.value(), ink.data());
  ASSERT_TRUE(atlas->grow(16).ok());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const bool inked = x >= 1 && x <= 6 && y >= 1 && y <= 6;
      EXPECT_EQ(atlas->data()[y * 16 + x], inked ? ink[(y - 1) * 6 + (x - 1)] : 0) << x << "," << y;
    }
}

// Random reservations painted with their own number: a pixel painted twice means overlap.
TEST(Atlas, RandomReservationsNeverOverlap) {
  // The fixed seed makes each run draw the same sizes.
  std::mt19937 random(1234);
  auto atlas = make(256);
  std::vector<uint16_t> owner(256 * 256, 0);
  uint16_t id = 0;
  for (int n = 0; n < 4000; ++n) {
    const uint32_t w = random() % 24 + 1, h = random() % 24 + 1;
    auto region = atlas->reserve(w, h);
    if (!region.ok()) {
      ASSERT_EQ(region.error(), Error::AtlasFull);
      // The atlas doubles from 256 to 512 to 1024, and the loop ends when that is full too.
      if (atlas->size() >= 1024) break;
      const uint32_t old_size = atlas->size(), new_size = old_size * 2;
      std::vector<uint16_t> bigger(size_t(new_size) * new_size, 0);
      // The owner map must be laid out anew exactly as the atlas is, or the overlap check would
      // look at the wrong pixels.
      for (uint32_t y = 0; y < old_size; ++y)
        std::copy_n(&owner[y * old_size], old_size, &bigger[y * new_size]);
      owner.swap(bigger);
      ASSERT_TRUE(atlas->grow(new_size).ok());
      continue;
    }
    ++id;
    const Region r = region.value();
    const uint32_t size = atlas->size();
    ASSERT_GE(r.x, 1u);
    ASSERT_GE(r.y, 1u);
    ASSERT_LE(r.x + r.width, size - 1);
    ASSERT_LE(r.y + r.height, size - 1);
    for (uint32_t y = r.y; y < r.y + r.height; ++y)
      for (uint32_t x = r.x; x < r.x + r.width; ++x) {
        // 0 marks a free pixel, which is why id is raised before the first painting.
        ASSERT_EQ(owner[y * size + x], 0) << "region " << id << " overlaps " << owner[y * size + x];
        owner[y * size + x] = id;
      }
  }
  EXPECT_GT(id, 1000);
}

}  // namespace
// An atlas holds no pixels until a glyph is placed in it, also after growing;
// then all of them, zero.
TEST(Atlas, PixelsComeWithTheFirstPlacement) {
  auto atlas = make(16, Atlas::Format::bgra);
  EXPECT_TRUE(atlas->data().empty());
  // Growing without pixels changes only the size and the nodes; the first reservation then
  // allocates for the size of 32.
  ASSERT_TRUE(atlas->grow(32).ok());
  EXPECT_TRUE(atlas->data().empty());
  ASSERT_TRUE(atlas->reserve(2, 2).ok());
  ASSERT_EQ(atlas->data().size(), 32u * 32u * 4u);
  EXPECT_TRUE(std::all_of(atlas->data().begin(), atlas->data().end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace halvane::font
