/*
 * Checks the hover decision against a small test terminal whose first row holds a URL, an OSC 8
 * link and plain text. The cases vary the column, the modifiers, the preview setting and the
 * earlier hover state, then compare the returned change and preview, and in places the screen's
 * dirty bits.
 */
#include "surface/link_hover.h"

#include <gtest/gtest.h>

#include "config/linux_conventions.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::surface {
namespace {

using terminal::testing::TestTerminal;
using Change = LinkHover::Change;

class LinkHoverTest : public ::testing::Test {
 protected:
  // The regex library has to be initialized before SetUp compiles the links.
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }

  void SetUp() override {
    auto compiled = compile_links(config::RepeatableLink::defaults().links);  // wants the link modifier held
    ASSERT_TRUE(compiled);
    links = std::move(*compiled);
    // Columns 0-18 a URL, 20-26 an OSC 8 link, 28-31 plain text.
    terminal::testing::load(t.t, "https://a.example/x ");
    ASSERT_TRUE(t.screen().start_hyperlink("https://osc8.example/", std::nullopt));
    ASSERT_TRUE(t->print_string("docs.md"));
    // Ended before the next print, so that the plain text carries no hyperlink.
    t.screen().end_hyperlink();
    ASSERT_TRUE(t->print_string(" text"));
    // Cleared so that a bit seen by a test was set by the hover call, not by loading the text.
    t.screen().dirty = 0;
  }

  // Places the pointer in the top row, taking a column as 10 pixels wide: column 5 gives x = 50.
  // The code under test looks only at the sign of the pixels; `cell` is what picks the link.
  LinkHover hover(uint16_t column, config::Mods mods, config::LinkPreviews previews = config::LinkPreviews::true_,
                  bool was_over = false) {
    LinkHoverInput input;
    input.x = column * 10.0f;
    input.y = 5;
    input.cell = {column, 0};
    input.mods = mods;
    input.previews = previews;
    input.was_over_link = was_over;
    auto result = refresh_link_hover(t.screen(), links, input);
    EXPECT_TRUE(result);
    return *result;
  }

  TestTerminal t{60, 5};
  std::vector<ConfiguredLink> links;
};

const config::Mods kNone{};
const config::Mods kLink{config::linux_conventions::kLinkMods};

TEST_F(LinkHoverTest, OverAConfiguredLinkWithItsModifiersPreviewsItsText) {
  const LinkHover over = hover(5, kLink);
  EXPECT_EQ(over.change, Change::over_link);
  EXPECT_EQ(over.preview, "https://a.example/x");
  EXPECT_EQ(over.cell, (GridCell{5, 0}));
  EXPECT_TRUE(t.screen().dirty & terminal::Screen::kDirtyHoveredLink);

  // Previews limited to OSC 8: the shape changes, no preview is sent.
  const LinkHover quiet = hover(5, kLink, config::LinkPreviews::osc8);
  EXPECT_EQ(quiet.change, Change::over_link);
  EXPECT_EQ(quiet.preview, std::nullopt);
}

TEST_F(LinkHoverTest, LinkModifierOverAnOsc8LinkPreviewsItsUri) {
  const LinkHover over = hover(22, kLink, config::LinkPreviews::osc8);
  EXPECT_EQ(over.change, Change::over_link);
  EXPECT_EQ(over.preview, "https://osc8.example/");
  // The pointer is still over the link here; `false_` takes away just the preview.
  EXPECT_EQ(hover(22, kLink, config::LinkPreviews::false_).preview, std::nullopt);
  // Without the link modifier neither the OSC 8 link nor the default link applies.
  EXPECT_EQ(hover(22, kNone).change, Change::none);
}

TEST_F(LinkHoverTest, LeavingALinkResetsOnceAndDraggingIsNeverOverALink) {
  // Column 30 lies in the plain text, so the earlier hover state alone decides between these two
  // results.
  EXPECT_EQ(hover(30, kLink, config::LinkPreviews::true_, true).change, Change::left_link);
  EXPECT_EQ(hover(30, kLink, config::LinkPreviews::true_, false).change, Change::none);
  // Neither call was over a link, and leaving one does not mark the screen.
  EXPECT_EQ(t.screen().dirty, 0);

  // Built by hand because the helper has no drag setting. Column 5 with these modifiers is a link
  // in the first test, so it is the drag that turns the result into `left_link`.
  LinkHoverInput drag;
  drag.x = 50;
  drag.y = 5;
  drag.cell = {5, 0};
  drag.mods = kLink;
  drag.dragging = true;
  drag.was_over_link = true;
  auto dragged = refresh_link_hover(t.screen(), links, drag);
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->change, Change::left_link);
}

TEST_F(LinkHoverTest, APointerOffTheSurfaceChecksNothing) {
  LinkHoverInput input;
  // One negative coordinate is enough to return before the lookup.
  input.x = -1;
  input.y = 5;
  input.mods = kLink;
  auto result = refresh_link_hover(t.screen(), links, input);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->checked);
  EXPECT_EQ(result->change, Change::none);
}

}  // namespace
}  // namespace halvane::surface
