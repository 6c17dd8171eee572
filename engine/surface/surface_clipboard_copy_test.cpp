/*
 * Runs real text through a small test terminal and compares the clipboard contents made from a
 * selection, then checks the clipboard choices as plain functions. The copy tests print text,
 * select by column and row counted from 0, and call format_selection directly, so no surface or
 * host is involved.
 */
#include "surface/surface_clipboard_copy.h"

#include <gtest/gtest.h>

#include "terminal/testing/test_terminal.h"

namespace halvane::surface {
namespace {

using terminal::testing::pin_at;
using terminal::testing::TestTerminal;

TEST(CopySelectionTest, MixedIsPlainTextThenHtml) {
  // Twenty columns hold both lines without wrapping, so the line break in the result comes from
  // the printed text.
  TestTerminal t(20, 3);
  ASSERT_TRUE(t->print_string("one two   \nthree"));
  const auto& s = t.screen();
  // Made backwards, from the end of "three" to the start of "two".
  const auto selection = terminal::Selection::untracked(pin_at(s, 4, 1), pin_at(s, 4, 0));
  // Empty braces give the default CopySettings, where trimming is on: the three spaces after "two"
  // disappear.
  auto items = format_selection(t.t, selection, CopyFormat::mixed, {});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].mime, "text/plain");
  EXPECT_EQ((*items)[0].data, "two\nthree") << "trailing spaces trimmed";
  EXPECT_EQ((*items)[1].mime, "text/html");
  // Looks only for the word, so the markup around it can change without breaking the test.
  EXPECT_NE((*items)[1].data.find("three"), std::string::npos);

  auto plain =
      format_selection(t.t, selection, CopyFormat::plain, {.trim_trailing_spaces = false, .codepoint_map = {}});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  // The same selection with trimming off keeps the three printed spaces.
  EXPECT_EQ((*plain)[0].data, "two   \nthree");
}

TEST(CopySelectionTest, CodepointMapReplacesCopiedText) {
  TestTerminal t(20, 3);
  ASSERT_TRUE(t->print_string("a-b"));
  config::RepeatableClipboardCodepointMap map;
  // Both ends are the same character, so the range covers just the hyphen.
  map.ranges.push_back({'-', '-'});
  config::ClipboardReplacement r;
  r.tag = config::ClipboardReplacement::Tag::text;
  r.text = "--";
  map.replacements.push_back(r);
  CopySettings settings;
  settings.codepoint_map = copy_codepoint_map(map);
  const auto& s = t.screen();
  // Columns 0 to 2 with both ends included cover "a-b"; one character becoming two shows that a
  // replacement may change the length.
  auto items = format_selection(t.t, terminal::Selection::untracked(pin_at(s, 0, 0), pin_at(s, 2, 0)),
                                CopyFormat::plain, settings);
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].data, "a--b");
}

TEST(CopyTargetsTest, CopyOnSelectAndMiddleClick) {
  using C = config::CopyOnSelect;
  using V = std::vector<halvane_clipboard_e>;
  EXPECT_EQ(copy_on_select_targets(C::false_, true), V{});
  EXPECT_EQ(copy_on_select_targets(C::true_, true), V{HALVANE_CLIPBOARD_SELECTION});
  EXPECT_EQ(copy_on_select_targets(C::true_, false), V{HALVANE_CLIPBOARD_STANDARD});
  // Both clipboards are expected although the host has no selection clipboard. The extra
  // parentheses stop the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(copy_on_select_targets(C::clipboard, false), (V{HALVANE_CLIPBOARD_STANDARD, HALVANE_CLIPBOARD_SELECTION}));
  EXPECT_EQ(middle_click_clipboard(C::clipboard, true), HALVANE_CLIPBOARD_STANDARD);
  EXPECT_EQ(middle_click_clipboard(C::true_, true), HALVANE_CLIPBOARD_SELECTION);
  EXPECT_EQ(middle_click_clipboard(C::true_, false), HALVANE_CLIPBOARD_STANDARD);
}

}  // namespace
}  // namespace halvane::surface
