// Reflow keeps logical lines, as a property: random lines of narrow, wide
// and combined characters, resized through random widths and heights (the
// last column taken by a wide character's wrap included), read back with
// soft wraps joined, are the lines that were printed, in order, none split,
// joined or changed.
//
// HALVANE_REFLOW_LINES_SEEDS sets the number of seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "terminal/testing/screen_text.h"
#include "terminal/testing/text_screen.h"

namespace halvane::terminal {
namespace {

using testing::TextScreen;

// Everything from the top of the history down, soft wraps joined.
std::string logical_lines(Screen& s) { return testing::frame_text(s, Point::Tag::screen, true); }

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

TEST(ReflowLines, RandomContentThroughRandomWidthsKeepsEveryLogicalLine) {
  const std::vector<std::string> pieces = {
      "a", "b", "x", ".", "-", "e\xcc\x81", "\xe4\xb8\x80", "\xf0\x9f\x98\x80", "\xe2\x9d\xa4\xef\xb8\x8f"};
  const int seeds = setting("HALVANE_REFLOW_LINES_SEEDS", 80);
  for (int seed = 0; seed < seeds; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint16_t cols0 = static_cast<uint16_t>(n(2, 60));
    TextScreen t(cols0, static_cast<uint16_t>(n(2, 12)), 100'000'000);
    std::string expected;
    for (int line = n(1, 40); line > 0; --line) {
      std::string text;
      // Short lines, lines of about one row and lines of many rows.
      const int len = n(0, 3) == 0 ? n(0, 4) : n(0, 3) == 0 ? n(cols0 - 2, cols0 + 2) : n(0, 200);
      for (int i = 0; i < len; ++i) text += pieces[static_cast<size_t>(n(0, static_cast<int>(pieces.size()) - 1))];
      ASSERT_TRUE(t.print_string(text + "\n"));
      expected += text + "\n";
    }
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    ASSERT_EQ(logical_lines(t.screen()), expected) << "seed " << seed << " as printed";
    std::string widths;
    for (int k = n(1, 8); k > 0; --k) {
      const uint16_t cols = static_cast<uint16_t>(n(0, 4) == 0 ? n(2, 4) : n(2, 120));
      const uint16_t rows = static_cast<uint16_t>(n(1, 14));
      widths += " " + std::to_string(cols) + "x" + std::to_string(rows);
      ASSERT_TRUE(t.resize(cols, rows));
      ASSERT_EQ(logical_lines(t.screen()), expected)
          << "seed " << seed << " from " << cols0 << " columns through" << widths;
    }
  }
}

}  // namespace
}  // namespace halvane::terminal
