/*
 * Checks the layout parser against complete layout strings: accepted ones must yield the right
 * tree, sizes and pane ids, refused ones the right error. The first two tests carry literal
 * checksums, while the depth test builds its bodies in code and lets with_checksum put a matching
 * sum before them, so that only the nesting can make them fail.
 */
#include "tmux/layout.h"

#include <gtest/gtest.h>

#include "tmux/testing/outer_terminal.h"

#include <cstdio>
#include <string>

namespace halvane::vt::tmux::layout {
namespace {

using Kind = Layout::Kind;

TEST(TmuxLayout, ParsesPanesAndSplits) {
  auto one = Layout::parse_with_checksum("b25d,80x24,0,0,0");
  ASSERT_TRUE(one) << error_name(one.error());
  EXPECT_EQ(one->kind, Kind::pane);
  EXPECT_EQ(one->width, 80u);
  EXPECT_EQ(one->height, 24u);
  EXPECT_EQ(one->pane_id, 0u);

  // The split is 159 columns wide: 79 for the left pane, one for the border and 79 for the right
  // pane, whose x is therefore 80.
  auto h = Layout::parse_with_checksum("d463,159x48,0,0{79x48,0,0,0,79x48,80,0,1}");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, Kind::horizontal);
  ASSERT_EQ(h->children.size(), 2u);
  EXPECT_EQ(h->children[1].x, 80u);
  EXPECT_EQ(h->children[1].pane_id, 1u);

  auto v = Layout::parse_with_checksum("41a3,80x24,0,0[80x12,0,0,3,80x11,0,13,4]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, Kind::vertical);
  EXPECT_EQ(v->children[1].y, 13u);
  EXPECT_EQ(v->children[1].pane_id, 4u);

  auto nested = Layout::parse_with_checksum("1780,80x24,0,0{40x24,0,0,1,39x24,41,0[39x12,41,0,2,39x11,41,13,3]}");
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->children[1].kind, Kind::vertical);
  EXPECT_EQ(nested->children[1].children[1].pane_id, 3u);

  // A split may hold a single cell; it stays a split with one child and is not folded into a pane.
  auto single = Layout::parse_with_checksum("a452,80x24,0,0{80x24,0,0,1}");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->children.size(), 1u);
}

// The first row differs from an accepted string only in the case of its checksum, the second only
// in the last digit of its body; both must be reported as a mismatch, not as bad syntax.
TEST(TmuxLayout, RejectsBadStrings) {
  const struct {
    const char* text;
    Error error;
  } cases[] = {
      {"B25D,80x24,0,0,0", Error::ChecksumMismatch},
      {"b25d,80x24,0,0,1", Error::ChecksumMismatch},
      {"b25d", Error::SyntaxError},
      {"b25d;80x24,0,0,0", Error::SyntaxError},
      {"c85e,80x24,0,0", Error::SyntaxError},
      {"645b,80x24,0,0,", Error::SyntaxError},
      {"a432,80x24,0,0{80x24,0,0,1]", Error::SyntaxError},
      {"32d2,80x24,0,0{}", Error::SyntaxError},
      {"d9ab,80x24,0,0,0}", Error::SyntaxError},
      {"c39d,8a0x24,0,0,0", Error::SyntaxError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Layout::parse_with_checksum(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << error_name(r.error());
  }
}

using tmux::testing::with_checksum;

TEST(TmuxLayout, NestingDepthIsCapped) {
  // Each level one split around the next: fine up to the cap, refused past it.
  const auto nest = [](size_t depth) {
    // nest(2) gives "10x10,0,0{10x10,0,0{10x10,0,0,1}}".
    std::string body;
    for (size_t i = 0; i < depth; ++i) body += "10x10,0,0{";
    body += "10x10,0,0,1";
    for (size_t i = 0; i < depth; ++i) body += "}";
    return body;
  };
  EXPECT_TRUE(Layout::parse_with_checksum(with_checksum(nest(Layout::kMaxDepth))));
  auto deep = Layout::parse_with_checksum(with_checksum(nest(Layout::kMaxDepth + 1)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), Error::SyntaxError);
  // A hostile depth fails without exhausting the stack.
  EXPECT_FALSE(Layout::parse_with_checksum(with_checksum(nest(100000))));
}

}  // namespace
}  // namespace halvane::vt::tmux::layout
