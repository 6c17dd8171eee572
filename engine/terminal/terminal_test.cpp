/*
 * Runs whole terminals through their public operations and checks the state left behind: start-up
 * defaults, the stored title, colour conversion, saved cursors, switches between the two screens,
 * and a full reset. Tests with special options initialise a `Terminal` directly; the others go
 * through `TestTerminal`. Printed text is read back with `frame_text` or `screen_text`, which trim
 * trailing blanks, so an empty string means nothing visible rather than no rows. `set_cursor_pos`
 * takes row then column counted from 1, while `cursor.x` and `cursor.y` count from 0.
 */
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include "terminal/testing/test_terminal.h"

namespace halvane::terminal {
namespace {

using testing::frame_text;
using testing::load;
using testing::screen_text;
using testing::TestTerminal;
namespace m = modes::mode;

TEST(TerminalTest, NewTerminal) {
  TestTerminal t(80, 24);
  EXPECT_EQ(t->flags, 0x800u);
  EXPECT_EQ(t->modes.saved, modes::kDefaultSet);
  EXPECT_TRUE(t->modes.get(m::wraparound));
  EXPECT_EQ(t->scrolling_region.bottom, 23);
  EXPECT_EQ(t->scrolling_region.right, 79);
  // Stops fall on 8, 16, ... 72. Column 0 is a multiple of 8 too but gets none.
  for (uint64_t c = 0; c < 80; ++c) EXPECT_EQ(t->tabstops.get(c), c % 8 == 0 && c != 0 && c < 79) << c;
  // Column 8 is the only candidate here, and as the last column it gets no stop either.
  TestTerminal narrow(9, 2);
  for (uint64_t c = 0; c < 9; ++c) EXPECT_FALSE(narrow->tabstops.get(c));
  // At 600 columns the stops move to heap storage, and the pattern must carry on there: 512 and
  // 592 are multiples of 8, 599 is not.
  TestTerminal wide(600, 2);
  EXPECT_TRUE(wide->tabstops.uses_heap());
  EXPECT_TRUE(wide->tabstops.get(592));
  EXPECT_TRUE(wide->tabstops.get(512));
  EXPECT_FALSE(wide->tabstops.get(599));
}

TEST(TerminalTest, OptionsModesDoNotChangeTheSavedSet) {
  Terminal::Options o;
  o.default_modes = 0;
  Terminal t;
  ASSERT_TRUE(t.init(heap_allocator(), mmap_page_allocator(), o));
  // The option replaces the current values only; the saved set still starts from the built-in
  // defaults.
  EXPECT_EQ(t.modes.values, 0u);
  EXPECT_EQ(t.modes.saved, modes::kDefaultSet);
}

TEST(TerminalTest, TitleIsStoredWithATerminatingZero) {
  TestTerminal t;
  ASSERT_TRUE(t->set_title("abc"));
  // Three bytes and the zero make 4. An empty title stores nothing at all, not even the zero, so
  // its size is 0.
  ASSERT_EQ(t->title.size(), 4u);
  EXPECT_EQ(t->title[3], '\0');
  ASSERT_TRUE(t->set_title(""));
  EXPECT_EQ(t->title.size(), 0u);
  ASSERT_TRUE(t->set_pwd("/tmp"));
  EXPECT_EQ(t->pwd.size(), 5u);
}

TEST(TerminalTest, LabRoundTrips) {
  for (const RGB c : {RGB{0, 0, 0}, RGB{255, 255, 255}, RGB{12, 200, 99}, RGB{250, 1, 128}, RGB{77, 77, 77}}) {
    const RGB back = color::LAB::from_rgb(c).to_rgb();
    // Each channel may be off by one, since the trip through floating point ends in rounding back
    // to whole values.
    EXPECT_LE(std::abs(back.r - c.r), 1);
    EXPECT_LE(std::abs(back.g - c.g), 1);
    EXPECT_LE(std::abs(back.b - c.b), 1);
  }
  EXPECT_NEAR(color::LAB::from_rgb(RGB{255, 255, 255}).l, 100.0f, 0.01f);
  EXPECT_NEAR(color::LAB::from_rgb(RGB{0, 0, 0}).l, 0.0f, 0.01f);
}

TEST(TerminalTest, RestoreWithoutSaveHomesAndResets) {
  TestTerminal t;
  t->set_cursor_pos(3, 4);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::bold)));
  t->modes.set(m::origin, true);
  t->screen().charset_state.g[0] = charsets::Charset::dec_special;
  // With no earlier save, a restore falls back to defaults, so each piece of state changed above
  // has to be undone: position, style, origin mode and charsets.
  t->restore_cursor();
  EXPECT_EQ(t->screen().cursor.x, 0);
  EXPECT_EQ(t->screen().cursor.y, 0);
  EXPECT_TRUE(t->screen().cursor.style.is_default());
  EXPECT_FALSE(t->modes.get(m::origin));
  EXPECT_EQ(t->screen().charset_state, charsets::State{});
}

TEST(TerminalTest, SaveAndRestoreCursor) {
  TestTerminal t;
  t->set_cursor_pos(2, 9);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::fg_256, 9)));
  t->save_cursor();
  t->set_cursor_pos(5, 1);
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
  t->restore_cursor();
  // The second restore shows that the first does not use up the save; without one the cursor would
  // go home instead of to x 8, y 1.
  t->restore_cursor();
  EXPECT_EQ(t->screen().cursor.x, 8);
  EXPECT_EQ(t->screen().cursor.y, 1);
  EXPECT_EQ(t->screen().cursor.style.fg_color.palette_index(), 9);
  EXPECT_NE(t->screen().cursor.style_id, 0);
}

TEST(TerminalTest, AlternateScreenLeavesThePrimaryExactlyAsItWas) {
  TestTerminal t(10, 3);
  // Four lines on three rows push "one" into scrollback, so comparing the whole screen also covers
  // history.
  load(t.t, "one\ntwo\nthree\nfour");
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::italic)));
  const std::string primary = frame_text(t.screen(), Point::Tag::screen);
  // Kept to show later that leaving returns to the very same Screen object, not a rebuilt copy.
  const Screen* p = &t.screen();
  const uint16_t x = p->cursor.x, y = p->cursor.y;

  t->modes.set(m::alt_screen_save_cursor_clear_enter, true);
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_save_cursor_clear_enter, true));
  EXPECT_EQ(t->screens.active_key, ScreenKey::alternate);
  EXPECT_EQ(screen_text(t.t), "");
  EXPECT_EQ(t.screen().cursor.x, x) << "1049 carries the cursor in";
  ASSERT_TRUE(t->print_string("alt\nalt\nalt\nalt\nalt"));
  EXPECT_EQ(frame_text(t.screen(), Point::Tag::screen), "alt\nalt\nalt") << "no scrollback on the alternate screen";
  // Moves the alternate cursor away, so the position checked after leaving can only match if the
  // primary's own cursor came back.
  t->set_cursor_pos(1, 1);

  t->modes.set(m::alt_screen_save_cursor_clear_enter, false);
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_save_cursor_clear_enter, false));
  EXPECT_EQ(&t.screen(), p);
  EXPECT_EQ(frame_text(t.screen(), Point::Tag::screen), primary);
  EXPECT_EQ(t.screen().cursor.x, x);
  EXPECT_EQ(t.screen().cursor.y, y);
  EXPECT_TRUE(t.screen().cursor.style.flags & Style::kItalic);
  EXPECT_TRUE(t->flags & Terminal::kDirtyClear);
}

TEST(TerminalTest, Mode47KeepsTheAlternateContents) {
  TestTerminal t(10, 3);
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, true));
  ASSERT_TRUE(t->print_string("kept"));
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, false));
  // The primary was never printed on, so it is blank, yet its cursor takes x 4 from the end of
  // "kept".
  EXPECT_EQ(screen_text(t.t), "");
  EXPECT_EQ(t.screen().cursor.x, 4) << "47 carries the cursor both ways";
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, true));
  EXPECT_EQ(screen_text(t.t), "kept");
  // 1047 clears the alternate screen when leaving it.
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen, false));
  // The screen was entered with 47 and left with 1047, so "kept" must be gone on this return.
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen, true));
  EXPECT_EQ(screen_text(t.t), "");
}

TEST(TerminalTest, Setting1049TwiceSavesTheAlternateCursorAndKeepsThePrimarySave) {
  TestTerminal t(10, 3);
  t->set_cursor_pos(2, 3);
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_save_cursor_clear_enter, true));
  ASSERT_TRUE(t->print_string("x"));
  // Already on the alternate screen: it stays active and is cleared, but the primary's save must
  // not be overwritten. The cursor came in at x 2 and printing moved it to 3, so a final x of 2
  // proves the first save survived.
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_save_cursor_clear_enter, true));
  EXPECT_EQ(t->screens.active_key, ScreenKey::alternate);
  EXPECT_EQ(screen_text(t.t), "");
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_save_cursor_clear_enter, false));
  EXPECT_EQ(t.screen().cursor.x, 2);
  EXPECT_EQ(t.screen().cursor.y, 1);
}

TEST(TerminalTest, HyperlinkEndsAtASwitch) {
  TestTerminal t(10, 3);
  ASSERT_TRUE(t.screen().start_hyperlink("https://x", std::nullopt));
  // Taken before the switch, because afterwards `screen()` returns the alternate. The link must
  // end on the screen being left and must not travel with the carried cursor.
  Screen* primary = &t.screen();
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, true));
  EXPECT_EQ(primary->cursor.hyperlink, nullptr);
  EXPECT_EQ(t.screen().cursor.hyperlink, nullptr);
}

TEST(TerminalTest, FullReset) {
  Terminal::Options o;
  o.cols = 10;
  o.rows = 3;
  o.max_scrollback = 1000;
  o.image_storage_limit = 1234;
  o.image_loading_limits = ImageStorage::kLoadFile;
  Terminal t;
  ASSERT_TRUE(t.init(heap_allocator(), mmap_page_allocator(), o));
  // Five lines on three rows create history, which the later check for exactly 3 total rows shows
  // to be dropped.
  ASSERT_TRUE(t.print_string("a\nb\nc\nd\ne"));
  ASSERT_TRUE(t.switch_screen_mode(m::alt_screen_legacy, true));
  Screen* alt = &t.screen();
  (void)alt;
  // Rows 2 to 3 become top 1, bottom 2 counted from 0; after the reset the region is the full
  // height again, 0 to 2.
  t.set_top_and_bottom_margin(2, 3);
  t.save_cursor();
  ASSERT_TRUE(t.set_title("title"));
  t.modes.set(m::insert, true);
  t.full_reset();
  EXPECT_EQ(t.screens.active_key, ScreenKey::primary);
  // The alternate screen is removed, not just blanked, so a pointer to it from before the reset
  // must not be used. Its replacement count, at index 1, goes up by one.
  EXPECT_EQ(t.screens.get(ScreenKey::alternate), nullptr);
  EXPECT_EQ(t.screens.replacement_counts[1], 1u);
  EXPECT_EQ(frame_text(t.screen(), Point::Tag::screen), "");
  EXPECT_EQ(t.screen().page_list.total_rows, 3u);
  EXPECT_EQ(t.screen().cursor.x, 0);
  EXPECT_EQ(t.screen().cursor.y, 0);
  EXPECT_FALSE(t.screen().saved_cursor.has_value());
  EXPECT_FALSE(t.modes.get(m::insert));
  EXPECT_EQ(t.title.size(), 0u);
  EXPECT_EQ(t.scrolling_region.top, 0);
  EXPECT_EQ(t.scrolling_region.bottom, 2);
  // The limits the user configured stay; a reset never lifts them.
  EXPECT_EQ(t.screen().image_storage.total_limit, 1234u);
  EXPECT_EQ(t.screen().image_storage.loading_limits, ImageStorage::kLoadFile);
  EXPECT_EQ(t.screen().page_list.explicit_max_bytes, 1000u);
  // The slot is empty after the reset, so this switch has to create the alternate screen anew.
  ASSERT_TRUE(t.switch_screen_mode(m::alt_screen_legacy, true));
  EXPECT_EQ(screen_text(t), "");
}

}  // namespace
}  // namespace halvane::terminal
