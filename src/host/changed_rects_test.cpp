// The rectangles of changed pixels: every changed pixel in one, few of them,
// and apart where one rectangle over both would draw far more.
#include "host/changed_rects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kavel::host {
namespace {

// The row loop indexes both pictures by width and height, so each changed pixel must lie inside
// them; nothing checks it.
struct Case {
  std::string name;
  uint32_t width, height;
  std::vector<std::pair<uint32_t, uint32_t>> changed;  // (x, y)
  std::vector<PixelRect> expected;                     // empty: only covered, and at most kMost
};

// A cell's pixels: 8 x 16 from (x, y).
std::vector<std::pair<uint32_t, uint32_t>> cell(uint32_t x, uint32_t y) {
  std::vector<std::pair<uint32_t, uint32_t>> pixels;
  for (uint32_t dy = 0; dy < 16; ++dy)
    for (uint32_t dx = 0; dx < 8; ++dx) pixels.emplace_back(x + dx, y + dy);
  return pixels;
}

// Parts are appended in argument order, and a pixel given twice would stay twice, which only
// whitens it again.
template <typename... Parts>
std::vector<std::pair<uint32_t, uint32_t>> joined(Parts... parts) {
  std::vector<std::pair<uint32_t, uint32_t>> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

// Builds an opaque black picture and a copy with the changed pixels white, so the colour bytes
// differ while alpha stays equal.
std::vector<PixelRect> compare(const Case& c) {
  std::vector<uint32_t> before(size_t(c.width) * c.height, 0xFF000000u), after = before;
  for (auto [x, y] : c.changed) after[size_t(y) * c.width + x] = 0xFFFFFFFFu;
  ChangedRects rects;
  // One pass from top to bottom, unchanged rows included. take() follows without end_pass(), so a
  // rectangle still reaching the last row must come out too, like the cell ending at row 599 of
  // 600.
  for (uint32_t y = 0; y < c.height; ++y)
    rects.compare_row(y, reinterpret_cast<const uint8_t*>(&before[size_t(y) * c.width]),
                      reinterpret_cast<const uint8_t*>(&after[size_t(y) * c.width]), c.width);
  return rects.take();
}

TEST(ChangedRectsTest, EveryChangedPixelLiesInAFewRectangles) {
  std::vector<std::pair<uint32_t, uint32_t>> scattered;
  // Fixed arithmetic keeps the points the same on every run: i = 1 gives (919, 329). No two of the
  // 400 share a column or a row.
  for (uint32_t i = 0; i < 400; ++i) scattered.emplace_back((i * 7919) % 1000, (i * 104729) % 600);
  // Merging is judged by area: one rectangle over the two cells in a wide row would draw 998 x 16
  // = 15968 pixels instead of 256, while two single pixels in a row cost only 988 x 1.
  const Case cases[] = {
      {"nothing changed", 64, 8, {}, {}},
      {"one pixel", 64, 8, {{10, 3}}, {{10, 3, 1, 1}}},
      {"a cell's pixels over three rows", 64, 8, {{4, 2}, {7, 3}, {5, 4}}, {{4, 2, 4, 3}}},
      {"two cells at either end of a wide row stay apart", 1000, 20, joined(cell(0, 2), cell(990, 2)),
       {{0, 2, 8, 16}, {990, 2, 8, 16}}},
      {"pixels a few apart join", 1000, 20, {{100, 5}, {110, 5}, {125, 6}}, {{100, 5, 26, 2}}},
      {"a cell at the top and one far below stay apart", 1000, 600, joined(cell(500, 0), cell(500, 584)),
       {{500, 0, 8, 16}, {500, 584, 8, 16}}},
      {"far apart but small enough to draw as one", 1000, 20, {{3, 5}, {990, 5}}, {{3, 5, 988, 1}}},
      {"the first and last pixels of a block", 64, 4, {{16, 1}, {31, 1}}, {{16, 1, 16, 1}}},
      {"in the row's last block, which 16 pixels do not fill", 1000, 4, {{992, 2}, {999, 2}}, {{992, 2, 8, 1}}},
      {"scattered all over", 1000, 600, scattered, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rects = compare(c);
    EXPECT_LE(rects.size(), ChangedRects::kMost);
    // An empty list is compared exactly only when no pixel changed; for the scattered points it
    // leaves just the limit and the coverage check.
    if (!c.expected.empty() || c.changed.empty()) {
      EXPECT_EQ(rects, c.expected);
    }
    for (auto [x, y] : c.changed)
      EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                              [&](const PixelRect& r) {
                                return int32_t(x) >= r.x && int32_t(x) < r.x + r.width && int32_t(y) >= r.y &&
                                       int32_t(y) < r.y + r.height;
                              }))
          << "(" << x << ", " << y << ") in no rectangle";
  }
}

TEST(ChangedRectsTest, RowsOfAnotherPassAndWholeRectanglesAddToWhatChanged) {
  ChangedRects rects;
  const std::vector<uint32_t> black(16, 0xFF000000u);
  std::vector<uint32_t> white = black;
  white[2] = 0xFFFFFFFFu;
  const auto* b = reinterpret_cast<const uint8_t*>(black.data());
  const auto* w = reinterpret_cast<const uint8_t*>(white.data());
  rects.compare_row(5, b, w, 16);
  // Row 4 lies above row 5, which the top-to-bottom order within one pass does not allow, so the
  // pass has to end first.
  rects.end_pass();
  // A later frame's row above the last: its own rectangle, not one reaching back down.
  rects.compare_row(4, b, w, 16);
  rects.add({0, 1000, 100, 100});
  auto got = rects.take();
  // Sorted so that the check does not depend on the order take() returns; the tops, 4 and 1000,
  // differ.
  std::sort(got.begin(), got.end(), [](const PixelRect& l, const PixelRect& r) { return l.y < r.y; });
  EXPECT_EQ(got, (std::vector<PixelRect>{{2, 4, 1, 2}, {0, 1000, 100, 100}}));
  EXPECT_TRUE(rects.empty());
}

}  // namespace
}  // namespace kavel::host
