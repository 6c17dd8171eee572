/*
 * Drives Renderer::update_frame through a fixture and inspects what it leaves behind: the
 * snapshot, rebuilt row counts, image placements, uniforms and scrollbar posts. Tests change the
 * terminal under the fixture's mutex and release it before updating, because update_frame takes
 * the same mutex itself. The link and cursor rules are also called directly, and a last test
 * checks the projection and padding arithmetic.
 */
#include <gtest/gtest.h>

#include "config/linux_conventions.h"
#include "kitty/apc.h"
#include "kitty/testing/encoders.h"
#include "renderer/generic.h"
#include "renderer/image_state.h"
#include "renderer/testing/renderer_fixture.h"
#include "terminal/modes.h"

namespace halvane::renderer::generic {
namespace {

using terminal::render::RenderState;
using testing::RendererFixture;
namespace tm = terminal::modes;

// Gives one char per cell, with a space for an empty one, so string positions equal columns. The
// cast to char suits the ASCII text used here.
std::string row_text(const RenderState& s, uint16_t y) {
  std::string out;
  for (const auto& c : s.row_data[y].cells)
    out += c.raw.holds_codepoint() && c.raw.codepoint() ? char(c.raw.codepoint()) : ' ';
  return out;
}

// One kitty graphics command as the stream would hand it over.
void kitty_command(kitty::Graphics& graphics, terminal::Terminal& t, const std::string& control,
                   const std::string& payload = {}) {
  const std::string framed = kitty::testing::apc(control, payload);  // ESC _ ... ESC backslash
  kitty::apc::Handler handler;
  handler.start();
  // Skips the two introducer bytes and stops before the two terminator bytes, so the handler is
  // fed only the command's body.
  for (size_t i = 2; i + 2 < framed.size(); ++i) handler.feed(static_cast<uint8_t>(framed[i]));
  auto command = handler.end();
  ASSERT_TRUE(command && command->kind == kitty::apc::Command::Kind::kitty);
  (void)graphics.execute(t, command->kitty);
}

TEST(FrameUpdate, KittyPlacementsFollowTheTextTheyArePinnedTo) {
  RendererFixture f(20, 6);
  kitty::Graphics kitty;
  image::State images;
  f.api.images = &images;
  f.state.kitty = &kitty;
  {
    std::lock_guard lock(f.mutex);
    // Twenty columns by six rows at these sizes make each cell 8 by 16 pixels.
    f.terminal.t.width_px = 20 * 8;
    f.terminal.t.height_px = 6 * 16;
    f.terminal.t.set_cursor_pos(3, 2);
    // Sends a single 24-bit RGB pixel, three bytes of data, and shows it two columns wide and one
    // row high. The cursor position counts from 1, so row 3, column 2 becomes row 2, column 1
    // below, and two columns of 8 pixels give the width of 16.
    kitty_command(kitty, f.terminal.t, "a=T,f=24,s=1,v=1,i=4,c=2,r=1,q=2", kitty::testing::base64(std::string("\x10\x20\x30")));
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  ASSERT_EQ(images.placements.size(), 1u);
  EXPECT_EQ(images.placements[0].row, 2);
  EXPECT_EQ(images.placements[0].column, 1);
  EXPECT_EQ(images.placements[0].width, 16u);

  // Output scrolls the screen: the storage is unchanged, the image moves up.
  {
    std::lock_guard lock(f.mutex);
    // On the bottom row each index() scrolls the screen by one line, so two of them carry the
    // image from row 2 to row 0.
    f.terminal.t.set_cursor_pos(6, 1);
    ASSERT_TRUE(f.terminal.t.index());
    ASSERT_TRUE(f.terminal.t.index());
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  ASSERT_EQ(images.placements.size(), 1u);
  EXPECT_EQ(images.placements[0].row, 0);

  // The user scrolls back: nothing in the terminal changed but the viewport.
  {
    std::lock_guard lock(f.mutex);
    // Going back two rows undoes the scroll, and the image is expected in row 2 again.
    f.terminal.t.screen().page_list.scroll(terminal::PageList::Scroll::delta_rows(-2));
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  ASSERT_EQ(images.placements.size(), 1u);
  EXPECT_EQ(images.placements[0].row, 2);

  // Deleted in the terminal: the image is released with its placement.
  {
    std::lock_guard lock(f.mutex);
    kitty_command(kitty, f.terminal.t, "a=d,d=I,i=4,q=2");
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_TRUE(images.placements.empty());
  // The image's entry is still present after this update, marked for unloading, while its
  // placement is already gone.
  ASSERT_EQ(images.images.size(), 1u);
  EXPECT_TRUE(images.images.begin()->second.image.unloading());
  std::lock_guard lock(f.mutex);
  kitty.deinit(f.terminal.t);
}

TEST(FrameUpdate, CustomShadersHearOfTerminalChangesOnly) {
  RendererFixture f(20, 6);
  f.api.custom_shaders = 1;
  f.print("a");
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.api.terminal_changes.load(), 1u);
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.api.terminal_changes.load(), 1u) << "nothing changed";
  // The terminal does change below, so the steady count shows that the number of shaders is
  // checked as well.
  f.api.custom_shaders = 0;
  f.print("b");
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.api.terminal_changes.load(), 1u) << "no custom shaders";
}

TEST(FrameUpdate, OnlyChangedRowsAreRebuilt) {
  RendererFixture f(20, 6);
  for (int y = 0; y < 6; ++y) {
    f.print("abcdefghijklmnopqrst");
    // No line feed follows the sixth row, as it would scroll the first one off the screen.
    if (y < 5) {
      std::lock_guard lock(f.mutex);
      f.terminal.t.carriage_return();
      ASSERT_TRUE(f.terminal.t.index());
    }
  }
  {
    std::lock_guard lock(f.mutex);
    // Places the cursor before the first update, so the print below touches a single row. Row 3,
    // column 5 is row 2, column 4 counted from zero, where the X replaces the e.
    f.terminal.t.set_cursor_pos(3, 5);
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.renderer->cells.rows_rebuilt, 6u);

  {
    std::lock_guard lock(f.mutex);
    ASSERT_TRUE(f.terminal.t.print('X'));
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.renderer->cells.rows_rebuilt, 1u);
  EXPECT_EQ(row_text(f.renderer->snapshot, 2), "abcdXfghijklmnopqrst");

  // Nothing changed: nothing is rebuilt.
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.renderer->cells.rows_rebuilt, 0u);
}

TEST(FrameUpdate, TheSnapshotStartsAnewAfterItsRenewalCount) {
  RendererFixture f(20, 6);
  f.print("hello");
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.renderer->update_counter, 2u);
  EXPECT_EQ(f.renderer->cells.rows_rebuilt, 0u);
  // Sets the counter to its limit directly instead of running that many updates.
  f.renderer->update_counter = Renderer::kSnapshotRenewal;
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_EQ(f.renderer->update_counter, 1u);
  // All six rows are rebuilt although the terminal has not changed, because the new snapshot
  // starts empty.
  EXPECT_EQ(f.renderer->cells.rows_rebuilt, 6u);
}

TEST(FrameUpdate, SynchronizedOutputKeepsTheLastWholeFrame) {
  RendererFixture f(20, 6);
  f.print("old");
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  {
    std::lock_guard lock(f.mutex);
    f.terminal.t.modes.set(tm::mode::synchronized_output, true);
    f.terminal.t.set_cursor_pos(1, 1);
    ASSERT_TRUE(f.terminal.t.print_string("new"));
  }
  // The update reports success although it copies nothing, so callers can't tell a held frame from
  // a new one by the status.
  ASSERT_TRUE(f.renderer->update_frame(f.state, false));
  EXPECT_EQ(row_text(f.renderer->snapshot, 0).substr(0, 3), "old");
  {
    std::lock_guard lock(f.mutex);
    f.terminal.t.modes.set(tm::mode::synchronized_output, false);
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, false));
  EXPECT_EQ(row_text(f.renderer->snapshot, 0).substr(0, 3), "new");
}

TEST(FrameUpdate, AChangedScrollbarIsPostedByTheNextDrawUntilItGoesThrough) {
  RendererFixture f(20, 3);
  // The cursor starts in the top row of three: two of the five line feeds move it to the bottom
  // and the other three scroll. That makes 3 + 3 = 6 rows in total, and the active screen starts
  // at offset 6 - 3 = 3.
  for (int i = 0; i < 5; ++i) {
    std::lock_guard lock(f.mutex);
    f.terminal.t.carriage_return();
    ASSERT_TRUE(f.terminal.t.index());
  }
  std::vector<Renderer::Scrollbar> posted;
  bool room = false;
  f.renderer->post_scrollbar = [&](const Renderer::Scrollbar& bar) {
    posted.push_back(bar);
    // Returning false stands for a full mailbox, which must leave the change pending for the next
    // draw.
    return room;
  };
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  ASSERT_TRUE(f.renderer->draw_frame(false));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].total, 6u);
  EXPECT_EQ(posted[0].offset, 3u);
  EXPECT_EQ(posted[0].length, 3u);
  room = true;  // the surface's mailbox was full; now it has room
  // No update runs in between, so this second post comes from the flag that the refused one left
  // set.
  ASSERT_TRUE(f.renderer->draw_frame(false));
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_FALSE(f.renderer->scrollbar_changed);
  ASSERT_TRUE(f.renderer->draw_frame(false));
  EXPECT_EQ(posted.size(), 2u) << "nothing new to post";
}

TEST(FrameUpdate, CursorStyleFollowsItsRules) {
  using S = CursorStyle;
  using V = terminal::Screen::VisualStyle;
  struct Case {
    const char* name;
    bool in_view, preedit, password, visible, focused, blinking, blink_visible;
    V style;
    std::optional<S> expected;
  };
  // Several cases also set flags that a later rule would act on, to show that the earlier rule
  // wins. The preedit case, for instance, is also a password prompt, hidden, unfocused and blinked
  // away, and still expects a block.
  const Case cases[] = {
      {"outside the viewport", false, true, true, true, true, false, true, V::bar, std::nullopt},
      {"preedit shows a block", true, true, true, false, false, true, false, V::bar, S::block},
      {"password input shows the lock", true, false, true, false, true, false, true, V::bar, S::lock},
      {"hidden cursor", true, false, false, false, true, false, true, V::bar, std::nullopt},
      {"unfocused is hollow whatever the style", true, false, false, true, false, true, false, V::bar,
       S::block_hollow},
      {"blinked away", true, false, false, true, true, true, false, V::block, std::nullopt},
      {"blinking and shown", true, false, false, true, true, true, true, V::underline, S::underline},
      {"bar", true, false, false, true, true, false, false, V::bar, S::bar},
      {"hollow block", true, false, false, true, true, false, true, V::block_hollow, S::block_hollow},
  };
  for (const Case& c : cases) {
    RenderState s;
    // A default position is enough, since cursor_style only asks whether there is one.
    if (c.in_view) s.cursor.viewport = RenderState::Cursor::Viewport{};
    s.cursor.password_input = c.password;
    s.cursor.visible = c.visible;
    s.cursor.blinking = c.blinking;
    s.cursor.visual_style = c.style;
    EXPECT_EQ(cursor_style(s, c.preedit, c.focused, c.blink_visible), c.expected) << c.name;
  }
}

TEST(FrameUpdate, TheUrlIsALinkOnlyUnderThePointerWithTheLinkModifierHeld) {
  RendererFixture f(20, 4);
  f.print("go https://a.io/xyz");  // 19 cells: the URL sits in columns 3-18
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  const auto& links = f.renderer->config.links;
  // Starts from an empty set on each call, so the size counts the cells lit by that pointer and
  // modifier alone.
  auto cells_for = [&](std::optional<terminal::Point::Coordinate> at, uint16_t mods) {
    LinkCells out;
    EXPECT_TRUE(add_regex_links(f.renderer->snapshot, links, Mouse{at, config::Mods{mods}}, out));
    return out.size();
  };
  // Columns 3 to 18 are 16 cells: the whole URL lights up, not just the cell under the pointer.
  EXPECT_EQ(cells_for(terminal::Point::Coordinate{5, 0}, config::linux_conventions::kLinkMods), 16u);
  EXPECT_EQ(cells_for(terminal::Point::Coordinate{1, 0}, config::linux_conventions::kLinkMods), 0u);
  EXPECT_EQ(cells_for(terminal::Point::Coordinate{5, 0}, 0), 0u);
  // The link modifier with shift added is a different combination and lights nothing.
  EXPECT_EQ(cells_for(terminal::Point::Coordinate{5, 0}, config::linux_conventions::kLinkMods | config::Mods::shift), 0u);
  EXPECT_EQ(cells_for(std::nullopt, config::linux_conventions::kLinkMods), 0u);
}

TEST(FrameUpdate, AHoveredHyperlinkLightsUpAllItsCells) {
  RendererFixture f(20, 4);
  {
    std::lock_guard lock(f.mutex);
    terminal::Terminal& t = f.terminal.t;
    ASSERT_TRUE(t.screen().start_hyperlink("https://one", "one"));
    ASSERT_TRUE(t.print_string("abc"));
    t.screen().end_hyperlink();
    ASSERT_TRUE(t.print_string(" plain "));
    t.set_cursor_pos(3, 1);
    // The same URI and id as the first run, in another row, make the two runs one link. Three
    // cells of "abc" and two of "de" give the five expected below.
    ASSERT_TRUE(t.screen().start_hyperlink("https://one", "one"));
    ASSERT_TRUE(t.print_string("de"));
    t.screen().end_hyperlink();
  }
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  auto hovered = [&](uint16_t x, uint16_t mods) {
    // Needed because the function reads the live pages behind the snapshot.
    std::lock_guard lock(f.mutex);
    LinkCells out;
    EXPECT_TRUE(
        add_hovered_hyperlink(f.renderer->snapshot, Mouse{terminal::Point::Coordinate{x, 0}, config::Mods{mods}}, out));
    return out;
  };
  const LinkCells on = hovered(1, config::linux_conventions::kLinkMods);
  EXPECT_EQ(on.size(), 5u);
  // Column 1 of row 2 is the "e" of the second run, so the link is followed beyond the hovered
  // row.
  EXPECT_TRUE(on.count(terminal::Point::Coordinate{1, 2}));
  EXPECT_TRUE(hovered(1, config::linux_conventions::kLinkMods | config::Mods::shift).empty());
  // Column 5 lies in " plain ", printed after the first hyperlink had ended.
  EXPECT_TRUE(hovered(5, config::linux_conventions::kLinkMods).empty());
}

TEST(FrameUpdate, SearchMatchesAreAppliedToTheSnapshot) {
  RendererFixture f(20, 4);
  f.print("find me");
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  const auto& row = f.renderer->snapshot.row_data[0];
  // Covers one row, since the end row is exclusive, and columns 5 to 6 inclusive, the "me" of
  // "find me". The pointer is passed to the renderer and not deleted here.
  auto* selected = new terminal::highlight::Flattened{{{row.pin.node, 0, static_cast<uint16_t>(row.pin.y),
                                                         static_cast<uint16_t>(row.pin.y + 1)}},
                                                       5, 6};
  f.renderer->set_search_selected_match(selected);
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  ASSERT_EQ(f.renderer->snapshot.row_data[0].highlights.size(), 1u);
  EXPECT_EQ(f.renderer->snapshot.row_data[0].highlights[0], (RenderState::Highlight{{5, 6}, 1}));
  // The text is the same as before, so this single rebuild is due to the highlight alone.
  EXPECT_EQ(f.renderer->cells.rows_rebuilt, 1u);
  // A null pointer takes the selection away, and the next update clears the highlight it left in
  // the row.
  f.renderer->set_search_selected_match(nullptr);
  ASSERT_TRUE(f.renderer->update_frame(f.state, true));
  EXPECT_TRUE(f.renderer->snapshot.row_data[0].highlights.empty());
}

TEST(FrameUpdate, TheBackgroundUniformCarriesTheOpacity) {
  struct Case {
    double opacity;
    config::BackgroundBlur::Tag blur;
    uint8_t alpha;
  };
  // An opacity of 0.5 becomes 128 with ordinary blur but 0 with glass, so the last two cases
  // differ only in the blur tag.
  for (const Case c : {Case{1.0, config::BackgroundBlur::Tag::false_, 255}, Case{0.5, config::BackgroundBlur::Tag::true_, 128},
                       Case{0.5, config::BackgroundBlur::Tag::macos_glass_clear, 0}}) {
    config::Config cfg = config::clone(config::default_config());
    cfg.background_opacity = c.opacity;
    cfg.background_blur.tag = c.blur;
    RendererFixture f(10, 3, std::move(cfg));
    ASSERT_TRUE(f.renderer->update_frame(f.state, true));
    const auto bg = f.renderer->snapshot.colors.background;
    EXPECT_EQ(f.renderer->uniforms.bg_color, (std::array<uint8_t, 4>{bg.r, bg.g, bg.b, c.alpha})) << c.opacity;
  }
}

TEST(Resize, ProjectsTerminalSpaceOntoTheDrawableArea) {
  RendererFixture f(10, 3);
  Renderer& r = *f.renderer;
  // Padding takes 5 pixels at the left and right and 10 at the top and bottom, leaving 790 by 580,
  // exactly 79 by 29 cells of 10 by 20.
  r.size.screen = {800, 600};
  r.size.cell = {10, 20};
  r.set_padding({10, 10, 5, 5});
  // The grid's top-left corner (terminal 0,0 = surface 5,10) in clip space.
  const auto& m = r.uniforms.projection_matrix;
  EXPECT_FLOAT_EQ(m[0] * 0 + m[12], -1 + 2 * 5.0f / 800);
  EXPECT_FLOAT_EQ(m[5] * 0 + m[13], 1 - 2 * 10.0f / 600);
  // Terminal x 795 is surface x 800, the right edge, which is 1 in clip space. In the next line y
  // 590 is surface y 600, the bottom edge, which is -1.
  EXPECT_FLOAT_EQ(m[0] * 795 + m[12], 1.0f);
  EXPECT_FLOAT_EQ(m[5] * 590 + m[13], -1.0f);
  // 79 x 29 cells leave no spare pixels here.
  EXPECT_EQ(r.uniforms.grid_padding, (std::array<float, 4>{10, 5, 10, 5}));
  r.size.screen = {803, 611};
  r.set_padding({10, 10, 5, 5});
  // The order is top, right, bottom, left. The grid is still 79 by 29 cells, so the 3 spare pixels
  // across go to the right (5 + 3 = 8) and the 11 spare pixels down go to the bottom (10 + 11 =
  // 21).
  EXPECT_EQ(r.uniforms.grid_padding, (std::array<float, 4>{10, 8, 21, 5}));
  EXPECT_EQ(r.uniforms.screen_size, (std::array<float, 2>{803, 611}));
}

}  // namespace
}  // namespace halvane::renderer::generic
