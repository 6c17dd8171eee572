#include <gtest/gtest.h>

#include <mutex>

#include "config/xkb_keyboard.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"
#include "termio/termio.h"

namespace halvane {
namespace {

using testing::PtySurface;

std::string selection_text(Surface& s) {
  auto text = s.selection_control.text();
  EXPECT_TRUE(text);
  return text && *text ? **text : std::string("<none>");
}

// The program turns on button tracking with SGR reports, then echoes what it
// reads in visible form.
constexpr const char* kSgrReader =
    "printf '\\033[?1000h\\033[?1006h'; stty raw -echo; echo READY; exec cat -v";

TEST(SurfaceMouseTest, SgrReportsReachTheChild) {
  PtySurface s(kSgrReader);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));

  // A mark typed after the clicks ends each wait: what came before it is
  // what the clicks sent.
  s.move_to(2, 1);
  EXPECT_TRUE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_RIGHT, 0));
  EXPECT_TRUE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_RIGHT, 0));
  halvane_surface_text(s.surface, "#", 1);
  ASSERT_TRUE(s.screen_contains("#")) << s.screen();
  EXPECT_NE(s.screen().find("^[[<2;3;2M^[[<2;3;2m#"), std::string::npos) << s.screen();

  // Shift bypasses the program: the click selects instead of reporting.
  s.move_to(5, 1);
  EXPECT_FALSE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, HALVANE_MODS_SHIFT));
  EXPECT_FALSE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, HALVANE_MODS_SHIFT));
  s.click(0, 0, HALVANE_MOUSE_LEFT, HALVANE_MODS_CTRL);
  halvane_surface_text(s.surface, "%", 1);
  ASSERT_TRUE(s.screen_contains("%")) << s.screen();
  EXPECT_NE(s.screen().find("#^[[<16;1;1M^[[<16;1;1m%"), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find("^[[<0;6;2"), std::string::npos) << "the shift-click was not reported";
}

constexpr const char* kText = "printf 'alpha beta-gamma delta\\nsecond line here\\n'; exec cat";

TEST(SurfaceMouseTest, ClickDragAndMultiClickSelect) {
  PtySurface s(kText);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("second line here"));
  Surface& core = s.core();

  // Press in the left part of "a", drag to the right part of the last "a".
  const auto& size = core.size;
  halvane_surface_mouse_pos(s.surface, size.padding.left + 1, s.cell_y(0), 0);
  EXPECT_FALSE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, 0));
  halvane_surface_mouse_pos(s.surface, size.padding.left + 5 * size.cell.width - 1, s.cell_y(0), 0);
  halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, 0);
  EXPECT_EQ(selection_text(core), "alpha");

  s.click(8, 0);
  EXPECT_EQ(selection_text(core), "<none>") << "a single click clears the selection";
  s.click(8, 0);
  EXPECT_EQ(selection_text(core), "beta-gamma");
  s.click(8, 0);
  EXPECT_EQ(selection_text(core), "alpha beta-gamma delta");
  s.click(8, 0);
  EXPECT_EQ(selection_text(core), "alpha beta-gamma delta") << "a fourth click repeats the third";

  // A new series elsewhere; a double click and a drag to the next line
  // extends by words.
  s.click(1, 1);
  halvane_surface_mouse_pos(s.surface, s.cell_x(1) + 3, s.cell_y(1), 0);  // still inside the cell
  halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, 0);
  EXPECT_EQ(selection_text(core), "second");
  s.move_to(9, 1);
  EXPECT_EQ(selection_text(core), "second line");
  halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, 0);
  EXPECT_EQ(selection_text(core), "second line");
}

// Ctrl held once the pointer rests on a link, told by the Ctrl key itself or
// by a move inside the same cell: the click opens the link, a plain URL as
// an OSC 8 one, every time.
TEST(SurfaceMouseTest, CtrlClickOpensALinkHoweverCtrlCame) {
  PtySurface s("printf 'https://example.org/plain\\n\\033]8;;https://example.org/osc8\\033\\\\osc8-link"
               "\\033]8;;\\033\\\\\\n'; exec cat");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("osc8-link")) << s.screen();
  halvane_key_event ctrl{};
  ctrl.native_keycode = config::evdev_from_key(config::Key::control_left).value();
  struct Case {
    const char* name;
    uint16_t row;
    bool by_key;
  };
  const Case cases[] = {{"plain, Ctrl by a move", 0, false}, {"plain, Ctrl by its key", 0, true},
                        {"OSC 8, Ctrl by a move", 1, false}, {"OSC 8, Ctrl by its key", 1, true}};
  for (const Case& c : cases) {
    const size_t opened = s.actions_of(HALVANE_ACTION_OPEN_URL).size();
    s.move_to(30, 4);
    s.move_to(3, c.row);  // at rest on the link, Ctrl up
    if (c.by_key) {
      ctrl.action = HALVANE_ACTION_PRESS;
      ctrl.mods = HALVANE_MODS_CTRL;
      halvane_surface_key(s.surface, ctrl);
    } else {
      halvane_surface_mouse_pos(s.surface, s.cell_x(3) + 2, s.cell_y(c.row), HALVANE_MODS_CTRL);
    }
    halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, HALVANE_MODS_CTRL);
    halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, HALVANE_MODS_CTRL);
    EXPECT_EQ(s.actions_of(HALVANE_ACTION_OPEN_URL).size(), opened + 1) << c.name;
    ctrl.action = HALVANE_ACTION_RELEASE;
    ctrl.mods = 0;
    halvane_surface_key(s.surface, ctrl);
    halvane_surface_mouse_pos(s.surface, s.cell_x(3), s.cell_y(c.row), 0);
  }
}

TEST(SurfaceMouseTest, CopyOnSelectWritesTheHostClipboard) {
  PtySurface s(kText);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("second line here"));
  s.click(8, 0);
  s.writes.clear();
  s.click(8, 0);
  // No selection clipboard on this host: the standard one.
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0].clipboard, HALVANE_CLIPBOARD_STANDARD);
  ASSERT_EQ(s.writes[0].items.size(), 2u);
  EXPECT_EQ(s.writes[0].items[0], (std::pair<std::string, std::string>{"text/plain", "beta-gamma"}));
  EXPECT_EQ(s.writes[0].items[1].first, "text/html");
  EXPECT_FALSE(s.writes[0].confirm);
  EXPECT_FALSE(s.actions_of(HALVANE_ACTION_SELECTION_CHANGED).empty());
}

TEST(SurfaceMouseTest, RightClickContextMenuSelectsTheWordOrKeepsTheSelection) {
  PtySurface s(kText);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("second line here"));
  Surface& core = s.core();
  s.move_to(21, 0);
  EXPECT_FALSE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_RIGHT, 0));
  EXPECT_EQ(selection_text(core), "delta");
  s.click(8, 0);
  s.click(8, 0);  // "beta-gamma"
  s.move_to(12, 0);
  EXPECT_FALSE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_RIGHT, 0));
  EXPECT_EQ(selection_text(core), "beta-gamma") << "inside the selection it stays";
}

TEST(SurfaceMouseTest, MiddleClickPastesFromTheHostClipboard) {
  PtySurface s("stty raw -echo; echo READY; exec cat -v");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  s.move_to(3, 3);
  EXPECT_FALSE(halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_MIDDLE, 0));
  ASSERT_EQ(s.reads.size(), 1u);
  EXPECT_EQ(s.reads[0].clipboard, HALVANE_CLIPBOARD_STANDARD);
  s.answer("pasted\tword", s.reads[0].request, false);
  EXPECT_TRUE(s.eventually([&] {
    const std::string text = s.screen();
    const size_t at = text.find("pasted");
    return at != std::string::npos && text.find("word", at) != std::string::npos;
  })) << s.screen();
  EXPECT_EQ(s.core().clipboard.requests.size(), 0u);
}

}  // namespace
}  // namespace halvane
