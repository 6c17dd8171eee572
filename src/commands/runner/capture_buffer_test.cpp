#include "commands/runner/capture_buffer.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

struct BoundCase {
  const char* name;
  std::string before;
  std::string line;
  std::string after;
};

TEST(CaptureBufferTest, TrimsToTheLastHalfMegabyteAtACharacterStart) {
  const std::string a(1'000'001, 'a');
  const std::string two_byte_at_cut = std::string(500'000, 'a') + "\xC3\xA9" + std::string(499'999, 'b');
  const BoundCase cases[] = {
      {"just over the bound", a, "x", std::string(500'000, 'a') + "x\n"},
      {"at the bound, untouched", std::string(1'000'000, 'a'), "x", std::string(1'000'000, 'a') + "x\n"},
      {"cut inside a two-byte character", two_byte_at_cut, "", std::string(499'999, 'b') + "\n"},
      {"empty line", "", "", "\n"},
      {"carriage return inside a line stays", "", "a\rb", "a\rb\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    append_bounded_line(text, c.line);
    EXPECT_EQ(text.size(), c.after.size()) << c.name;
    EXPECT_TRUE(text == c.after) << c.name;
  }
}

TEST(CaptureBufferTest, ManyLinesAtOnceEndAsLineByLine) {
  std::string lines;
  for (int i = 0; i < 40'000; ++i) lines += std::string(i % 50, 'x') + "\xC3\xA9" + std::to_string(i) + "\n";
  for (std::size_t before : {0, 900'000, 999'999, 1'000'001}) {
    std::string at_once(before, 'a'), one_by_one(before, 'a');
    append_bounded_lines(at_once, lines);
    for (std::size_t start = 0; start < lines.size();) {
      std::size_t nl = lines.find('\n', start);
      append_bounded_line(one_by_one, std::string_view(lines).substr(start, nl - start));
      start = nl + 1;
    }
    EXPECT_TRUE(at_once == one_by_one) << before;
  }
}

}  // namespace
}  // namespace kavel
