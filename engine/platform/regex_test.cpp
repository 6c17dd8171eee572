/*
 * Runs link and group patterns through the real library and checks either the byte offsets in the
 * returned region or the error code. Finding nothing and running out of backtracking budget must
 * both come back as Mismatch, while a bad start offset or a broken pattern has its own code. The
 * fixture starts the library before the first test, so a new test here belongs in TEST_F.
 */
#include "platform/regex.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace halvane::regex {
namespace {

// The engine's default link pattern (configuration default).
const char* kLinkPattern =
    R"((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[:0-9a-fA-F]+(?:[:0-9a-fA-F]*)+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%]+(?:[\(\[]\w*[\)\]])?)+(?<![,.])|(?:\.\.\/|\.\/|(?<!\w)~\/|(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/))(?:(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*(?<!:)(?: +(?= *$))?|(?![\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]+)*(?<!:)(?: +(?= *$))?)|(?=[\w\-.~:\/?#@!$&*+;=%]*\.)(?<!\$\d*)(?<!\w)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+(?<!:)(?: +(?= *$))?)";

class RegexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(initialize_library().ok()); }
};

TEST_F(RegexTest, FindsTheLinkAndItsOffsets) {
  auto regex = Regex::compile(kLinkPattern);
  ASSERT_TRUE(regex.ok()) << error_name(regex.error());
  std::string text = "see https://example.com/a?b=c, then";
  auto region = regex->search(text);
  ASSERT_TRUE(region.ok()) << error_name(region.error());
  // The link covers bytes 4 to 29, end excluded. The pattern's character run also accepts the
  // comma at byte 29, and its closing look-behind makes the match give that comma back.
  EXPECT_EQ(text.substr(region->begin(0), region->end(0) - region->begin(0)), "https://example.com/a?b=c");
}

TEST_F(RegexTest, CaptureGroupsAndGroupsThatTookNoPart) {
  auto regex = Regex::compile(R"(%(\w+)(?: (x))?)", kOptionCaptureGroup);
  ASSERT_TRUE(regex.ok());
  auto region = regex->search("a %begin 12");
  ASSERT_TRUE(region.ok());
  // Count is the whole match plus both groups, even though group 2 is skipped because " 12"
  // follows instead of " x".
  ASSERT_EQ(region->count(), 3);
  EXPECT_EQ(region->begin(1), 3);
  EXPECT_EQ(region->end(1), 8);
  EXPECT_EQ(region->begin(2), kNoPosition);
}

TEST_F(RegexTest, SearchFromAnOffsetStillSeesTheTextBeforeIt) {
  auto regex = Regex::compile(R"(\bfoo)");
  ASSERT_TRUE(regex.ok());
  auto region = regex->search("xfoo foo", 1, kRetryLimitInSearch);
  ASSERT_TRUE(region.ok());
  // The "foo" at byte 1 is refused because \b still sees the x at byte 0, so the match is the one
  // at byte 5.
  EXPECT_EQ(region->begin(0), 5);
  EXPECT_EQ(regex->search("xfoo foo", 6, kRetryLimitInSearch).error(), Error::Mismatch);
  // A start of 4 lies past the 3 bytes of text, which is a caller's mistake and not a failed
  // search.
  EXPECT_EQ(regex->search("foo", 4, kRetryLimitInSearch).error(), Error::InvalidArgument);
}

TEST_F(RegexTest, NoMatchIsMismatch) {
  auto regex = Regex::compile("needle");
  ASSERT_TRUE(regex.ok());
  auto region = regex->search("haystack");
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error(), Error::Mismatch);
  EXPECT_EQ(regex->search("").error(), Error::Mismatch);
}

TEST_F(RegexTest, CompileErrorsByName) {
  EXPECT_EQ(Regex::compile("a)").error(), Error::UnmatchedCloseParenthesis);
  EXPECT_EQ(Regex::compile("a\\").error(), Error::EndPatternAtEscape);
  EXPECT_EQ(Regex::compile("(a").error(), Error::EndPatternWithUnmatchedParenthesis);
}

TEST_F(RegexTest, HostileLineGivesUpAsNoMatch) {
  auto regex = Regex::compile(kLinkPattern);
  ASSERT_TRUE(regex.ok());
  // About a million letters with no dot: the pattern's last branch looks ahead for one from each
  // start, so the work can grow with the square of the length.
  const std::string line(1 << 20, 'a');
  auto started = std::chrono::steady_clock::now();
  auto region = regex->search(line);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error(), Error::Mismatch);
  EXPECT_LT(took, test_wait::kHangLimit);
}

TEST_F(RegexTest, CatastrophicBacktrackingGivesUp) {
  // Exponential without a budget: 2^40 ways to split the run of letters.
  auto regex = Regex::compile(R"((\w+\s?)+$)");
  ASSERT_TRUE(regex.ok());
  // The "!" keeps $ from matching after the letters, which forces the search to try other splits.
  auto region = regex->search(std::string(40, 'a') + "!");
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error(), Error::Mismatch);
}

}  // namespace
}  // namespace halvane::regex
