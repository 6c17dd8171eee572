/*
 * Tests the bounded capture text and the order string kept beside it. The first test compares
 * single appends with texts worked out by hand, and the second checks that a bulk append ends byte
 * for byte as the same lines added singly. The last writes numbered lines to both streams and
 * rebuilds their sequence from one read.
 */
#include "commands/runner/capture_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
  // This is 1,000,001 bytes, so the cut first falls at 500,001, on the second byte of the
  // character; it moves on to 500,002 and leaves the 499,999 letters b.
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
  // About 1.29 MB in all, so even the run that starts from an empty text passes the bound and
  // trims.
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

// The order read back puts every kept line in the place it was written in,
// however the two streams are trimmed, and costs about a letter a kept line:
// lines numbered across both streams come back in rising order.
TEST(CaptureBufferTest, TheOrderOfBothStreamsFollowsTheirTrims) {
  struct Case {
    const char* name;
    std::size_t out_every;  // every so many lines one goes to standard output
    std::size_t lines;
  };
  const Case cases[] = {
      {"alternating, both trimmed", 2, 600'000},
      {"one early line beside a flood on the other", 1'000'000, 600'000},
      {"mostly standard output", 50, 300'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCapture capture;
    for (std::size_t i = 0; i < c.lines; ++i) {
      const bool out = i % c.out_every == 0;
      capture.append_line(out ? OutputStream::out : OutputStream::err, std::to_string(i));
    }
    const CapturedText text = capture.read();
    auto split = [](const std::string& t) {
      std::vector<std::string> lines;
      for (std::size_t start = 0; start < t.size();) {
        const std::size_t nl = t.find('\n', start);
        lines.push_back(t.substr(start, nl - start));
        start = nl + 1;
      }
      return lines;
    };
    std::vector<std::string> out = split(text.out), err = split(text.err);
    const std::size_t kept = out.size() + err.size();
    EXPECT_LE(text.order.size(), kept + kept / 2 + 4096);
    // Each trim may cut a stream's oldest kept line short: it is left out.
    std::vector<long> merged;
    std::size_t outs = out.size(), errs = err.size();
    // Walking back from the newest letter pairs each with its stream's newest unpaired line;
    // letters left once a stream runs out stand for trimmed lines.
    for (auto letter = text.order.rbegin(); letter != text.order.rend(); ++letter) {
      auto& lines = *letter == kOrderOut ? out : err;
      std::size_t& left = *letter == kOrderOut ? outs : errs;
      if (left == 0) continue;
      --left;
      // A stream's oldest kept line counts only when its total equals the lines kept, as then
      // nothing was trimmed.
      if (left > 0 || lines.size() == (*letter == kOrderOut ? text.out_lines : text.err_lines))
        merged.push_back(std::stol(lines[left]));
    }
    EXPECT_EQ(outs + errs, 0u) << "lines kept without their letter";
    EXPECT_TRUE(std::is_sorted(merged.rbegin(), merged.rend()));
    // At most one line per stream was left out above, hence the 2.
    EXPECT_GE(merged.size() + 2, kept);
    EXPECT_EQ(text.out_lines + text.err_lines, c.lines);
  }
}

}  // namespace
}  // namespace kavel
