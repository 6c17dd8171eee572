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

}  // namespace
}  // namespace kavel
