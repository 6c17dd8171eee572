// The pointer's rules as tables through a real surface on a real pty: who
// gets a click (the program that tracks the mouse, or the surface that
// selects), links under a drag and under the pointer, and what each way of
// selecting copies.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/enum_table.h"
#include "config/xkb_keyboard.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {
namespace {

using config::Key;
using testing::ChildReads;
using testing::PtySurface;

std::string selection_text(Surface& s) {
  auto text = s.selection_control.text();
  EXPECT_TRUE(text);
  return text && *text ? **text : std::string("<none>");
}

// No selection and no click series: the next press starts one.
void forget_clicks(Surface& s) {
  std::lock_guard lock(*s.mutex);
  ASSERT_TRUE(s.selection_control.set(std::nullopt));
  s.mouse.click.reset(s.io->terminal.screens);
}

// Columns 6-15 of row 0 hold "beta-gamma".
constexpr const char* kText = "printf 'alpha beta-gamma delta\\r\\nsecond line here\\r\\n'; ";

enum class Gesture { click, double_click, triple_click, drag };

struct Press {
  int32_t button;
  Gesture gesture;
  const char* name;
};

// What a program that tracks the mouse in SGR form reads for one button
// change at column 6 or 8 of row 0.
std::string report(int code, int column, bool press) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column + 1) + ";1" + (press ? "M" : "m");
}

// Shift × capture × button × click count: the program gets the clicks
// while it tracks the mouse, unless shift is held and not captured for it;
// shift is captured when the setting says always, never when it says never,
// else as the program asked (XTSHIFTESCAPE), else as the setting says. What
// the program does not get the surface uses: it selects by the click count
// (a drag by characters), the middle button asks for a paste, the right one
// selects the word for the context menu.
TEST(SurfacePointerRules, ShiftCaptureAndTrackingDecideWhoGetsEachClick) {
  struct Program {
    const char* name;
    const char* modes;
    bool tracking;
    std::optional<bool> request;
  };
  const Program programs[] = {
      {"no tracking", "", false, std::nullopt},
      {"tracking", "printf '\\033[?1000h\\033[?1006h'; ", true, std::nullopt},
      {"tracking, asks for shift", "printf '\\033[?1000h\\033[?1006h\\033[>1s'; ", true, true},
      {"tracking, leaves shift", "printf '\\033[?1000h\\033[?1006h\\033[>0s'; ", true, false},
  };
  using Capture = config::MouseShiftCapture;
  const Capture settings[] = {Capture::false_, Capture::true_, Capture::always, Capture::never};
  const Press presses[] = {
      {HALVANE_MOUSE_LEFT, Gesture::click, "left click"},
      {HALVANE_MOUSE_LEFT, Gesture::double_click, "left double click"},
      {HALVANE_MOUSE_LEFT, Gesture::triple_click, "left triple click"},
      {HALVANE_MOUSE_LEFT, Gesture::drag, "left drag"},
      {HALVANE_MOUSE_MIDDLE, Gesture::click, "middle click"},
      {HALVANE_MOUSE_MIDDLE, Gesture::double_click, "middle double click"},
      {HALVANE_MOUSE_RIGHT, Gesture::click, "right click"},
      {HALVANE_MOUSE_RIGHT, Gesture::double_click, "right double click"},
  };
  for (const Program& program : programs) {
    ChildReads child;
    PtySurface s(child.command(std::string(kText) + program.modes).c_str());
    ASSERT_TRUE(s.surface);
    ASSERT_TRUE(s.screen_contains("READY"));
    Surface& core = s.core();
    s.read_answer = false;
    ASSERT_EQ(child.next(s), "");
    for (Capture setting : settings) {
      core.config.mouse_shift_capture = setting;
      for (bool shift : {false, true}) {
        for (const Press& p : presses) {
          SCOPED_TRACE(std::string(program.name) + ", mouse-shift-capture " +
                       std::string(config::enum_name(setting)) + (shift ? ", shift, " : ", ") + p.name);
          forget_clicks(core);
          s.reads.clear();
          const int32_t mods = shift ? HALVANE_MODS_SHIFT : 0;
          const bool captured = setting == Capture::always   ? true
                                : setting == Capture::never  ? false
                                : program.request            ? *program.request
                                                             : setting == Capture::true_;
          const bool reported = program.tracking && (!shift || captured);

          // The gesture, and whether the surface said it used each change.
          const auto& size = core.size;
          std::vector<bool> used;
          const auto change = [&](int32_t state) {
            used.push_back(halvane_surface_mouse_button(s.surface, state, p.button, mods));
          };
          int clicks = 1;
          if (p.gesture == Gesture::drag) {
            halvane_surface_mouse_pos(s.surface, size.padding.left + 6 * size.cell.width + 1, s.cell_y(0), mods);
            change(HALVANE_MOUSE_PRESS);
            halvane_surface_mouse_pos(s.surface, size.padding.left + 10 * size.cell.width - 1, s.cell_y(0), mods);
            change(HALVANE_MOUSE_RELEASE);
          } else {
            clicks = p.gesture == Gesture::click ? 1 : p.gesture == Gesture::double_click ? 2 : 3;
            s.move_to(8, 0, mods);
            for (int i = 0; i < clicks; ++i) {
              change(HALVANE_MOUSE_PRESS);
              change(HALVANE_MOUSE_RELEASE);
            }
          }

          std::string expected_reports, expected_selection = "<none>";
          size_t expected_reads = 0;
          if (reported) {
            const int code = (p.button == HALVANE_MOUSE_LEFT ? 0 : p.button == HALVANE_MOUSE_MIDDLE ? 1 : 2) +
                             (shift ? 4 : 0);
            if (p.gesture == Gesture::drag) {
              expected_reports = report(code, 6, true) + report(code, 9, false);
            } else {
              for (int i = 0; i < clicks; ++i) expected_reports += report(code, 8, true) + report(code, 8, false);
            }
          } else if (p.button == HALVANE_MOUSE_LEFT) {
            const char* by_gesture[] = {"<none>", "beta-gamma", "alpha beta-gamma delta", "beta"};
            expected_selection = by_gesture[int(p.gesture)];
          } else if (p.button == HALVANE_MOUSE_MIDDLE) {
            expected_reads = size_t(clicks);
          } else {
            expected_selection = "beta-gamma";
          }
          EXPECT_EQ(used, std::vector<bool>(used.size(), reported));
          EXPECT_EQ(selection_text(core), expected_selection);
          EXPECT_EQ(s.reads.size(), expected_reads) << "paste requests";
          EXPECT_EQ(child.next(s), expected_reports);
        }
      }
    }
  }
}

// Row 0 a URL the configured link finds, row 1 an OSC 8 link and another
// one after it, row 2 plain text; links want Ctrl on Linux.
constexpr const char* kLinks =
    "printf 'https://example.org/plain\\n"
    "\\033]8;;https://example.org/osc8\\033\\\\osc8-link\\033]8;;\\033\\\\ "
    "\\033]8;;https://example.org/other\\033\\\\other-link\\033]8;;\\033\\\\\\n"
    "plain words here\\n'; exec cat";
constexpr int32_t kLinkMods = HALVANE_MODS_CTRL;

struct LinkRow {
  uint16_t row;
  const char* url;
};
const LinkRow kLinkRows[] = {{0, "https://example.org/plain"}, {1, "https://example.org/osc8"}};

// A press on a link opens it at the release only when the pointer never
// left the pressed cell in between.
TEST(SurfacePointerRules, OnlyAReleaseOnThePressedCellOpensTheLink) {
  PtySurface s(kLinks);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("plain words here"));
  struct Cell {
    uint16_t column;
    int16_t row;  // -1: the link's row
  };
  struct Row {
    const char* name;
    Cell press;
    std::vector<Cell> moves;  // with the button held, the last one where it is let go
    bool opens;
  };
  // Moves go a little left of a cell's middle: back in the pressed cell,
  // that selects nothing (further right it would select the cell, and a
  // selection made is a drag).
  const Row rows[] = {
      {"click", {3, -1}, {}, true},
      {"a move inside the pressed cell", {3, -1}, {{3, -1}}, true},
      {"drag along the link", {3, -1}, {{6, -1}}, false},
      {"drag away and back to the pressed cell", {3, -1}, {{6, -1}, {3, -1}}, false},
      {"drag from plain text onto the link", {3, 2}, {{3, -1}}, false},
      {"drag from the link onto the second OSC 8 link", {3, -1}, {{12, 1}}, false},
  };
  for (const LinkRow& link : kLinkRows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(link.url) + ": " + r.name);
      forget_clicks(s.core());
      const auto row_of = [&](const Cell& c) { return uint16_t(c.row < 0 ? link.row : c.row); };
      const size_t opened = s.actions_of(HALVANE_ACTION_OPEN_URL).size();
      s.move_to(30, 5, kLinkMods);
      s.move_to(r.press.column, row_of(r.press), kLinkMods);
      halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, kLinkMods);
      for (const Cell& c : r.moves) {
        halvane_surface_mouse_pos(s.surface, s.cell_x(c.column) - 2, s.cell_y(row_of(c)), kLinkMods);
      }
      const bool used = halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, kLinkMods);
      const auto opens = s.actions_of(HALVANE_ACTION_OPEN_URL);
      EXPECT_EQ(opens.size(), opened + (r.opens ? 1 : 0));
      EXPECT_EQ(used, r.opens);
      if (r.opens && opens.size() > opened) {
        EXPECT_EQ(opens.back().text, link.url);
      }
    }
  }
}

// The hovered link, told to the renderer (the cell it underlines the link
// at, and the modifiers it underlines for) and the host (the pointer shape
// and the preview), through entering, leaving and entering again, a drag
// and after it, Ctrl let go and pressed again, and the pointer leaving the
// surface.
TEST(SurfacePointerRules, TheHoveredLinkFollowsThePointerThroughLeavesAndDrags) {
  PtySurface s(kLinks);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("plain words here"));
  Surface& core = s.core();
  halvane_key_event ctrl{};
  ctrl.native_keycode = config::evdev_from_key(Key::control_left).value();
  enum class Step { move, press, release, ctrl_up, ctrl_down, leave_surface };
  struct Row {
    const char* name;
    Step step;
    uint16_t column;  // on the link's row, or row 3 where no link is for column 40
    bool over;        // the link is underlined at the pointer, the shape is the hand
  };
  const Row rows[] = {
      {"enter", Step::move, 3, true},
      {"along the link", Step::move, 6, true},
      {"leave", Step::move, 40, false},
      {"enter again", Step::move, 4, true},
      {"press", Step::press, 4, true},
      {"drag along the link", Step::move, 7, false},
      {"drag further", Step::move, 8, false},
      {"release", Step::release, 8, false},
      {"after the drag", Step::move, 5, true},
      {"ctrl let go", Step::ctrl_up, 5, false},
      {"ctrl again", Step::ctrl_down, 5, true},
      {"off the surface", Step::leave_surface, 5, false},
      {"back on the link", Step::move, 6, true},
  };
  for (const LinkRow& link : kLinkRows) {
    forget_clicks(core);
    s.move_to(40, 3, kLinkMods);
    int32_t mods = kLinkMods;
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(link.url) + ": " + r.name);
      const uint16_t row = r.column == 40 ? 3 : link.row;
      switch (r.step) {
        case Step::move: s.move_to(r.column, row, mods); break;
        case Step::press: halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, mods); break;
        case Step::release:
          halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, mods);
          break;
        case Step::ctrl_up:
        case Step::ctrl_down:
          mods = r.step == Step::ctrl_up ? 0 : kLinkMods;
          ctrl.action = r.step == Step::ctrl_up ? HALVANE_ACTION_RELEASE : HALVANE_ACTION_PRESS;
          ctrl.mods = mods;
          halvane_surface_key(s.surface, ctrl);
          break;
        case Step::leave_surface: halvane_surface_mouse_pos(s.surface, -1, -1, mods); break;
      }
      std::optional<terminal::Point::Coordinate> underlined;
      {
        std::lock_guard lock(*core.mutex);
        const auto& mouse = core.renderer_state.mouse;
        if (mouse.point && mouse.mods.binding().bits == kLinkMods) underlined = *mouse.point;
      }
      const auto at = r.over ? std::optional(terminal::Point::Coordinate{r.column, row}) : std::nullopt;
      EXPECT_EQ(underlined.has_value(), at.has_value());
      if (underlined && at) {
        EXPECT_EQ(*underlined, *at);
      }
      EXPECT_EQ(core.mouse.over_link, r.over);
      const auto shapes = s.actions_of(HALVANE_ACTION_MOUSE_SHAPE);
      const auto previews = s.actions_of(HALVANE_ACTION_MOUSE_OVER_LINK);
      ASSERT_FALSE(shapes.empty());
      ASSERT_FALSE(previews.empty());
      EXPECT_EQ(shapes.back().value, r.over ? HALVANE_MOUSE_SHAPE_POINTER : HALVANE_MOUSE_SHAPE_TEXT);
      EXPECT_EQ(previews.back().text, r.over ? link.url : "");
    }
    EXPECT_TRUE(s.actions_of(HALVANE_ACTION_OPEN_URL).empty()) << "the drag opened the link";
  }
}

// Every way of making a selection copies it as copy-on-select says, once
// the selection is made (the button let go, the binding done): nowhere, to
// the selection clipboard of a host that has one (Linux's primary), or to
// the standard clipboard and that one.
TEST(SurfacePointerRules, EveryWayOfSelectingCopiesOnSelect) {
  PtySurface s((std::string(kText) + "exec cat").c_str(), true);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("second line here"));
  Surface& core = s.core();
  const auto button = [&](int32_t state, int32_t b = HALVANE_MOUSE_LEFT, int32_t mods = 0) {
    halvane_surface_mouse_button(s.surface, state, b, mods);
  };
  const auto click = [&](uint16_t column) {
    s.move_to(column, 0);
    button(HALVANE_MOUSE_PRESS);
    button(HALVANE_MOUSE_RELEASE);
  };
  struct Way {
    const char* name;
    std::function<void()> prepare;  // what comes before the selection is made
    std::function<void()> make;
    const char* selected;
  };
  const Way ways[] = {
      {"drag",
       [&] {
         halvane_surface_mouse_pos(s.surface, core.size.padding.left + 6 * core.size.cell.width + 1, s.cell_y(0), 0);
         button(HALVANE_MOUSE_PRESS);
         halvane_surface_mouse_pos(s.surface, core.size.padding.left + 10 * core.size.cell.width - 1, s.cell_y(0), 0);
       },
       [&] { button(HALVANE_MOUSE_RELEASE); }, "beta"},
      {"double click",
       [&] {
         click(8);
         button(HALVANE_MOUSE_PRESS);
       },
       [&] { button(HALVANE_MOUSE_RELEASE); }, "beta-gamma"},
      {"triple click",
       [&] {
         click(8);
         click(8);
         button(HALVANE_MOUSE_PRESS);
       },
       [&] { button(HALVANE_MOUSE_RELEASE); }, "alpha beta-gamma delta"},
      {"shift-click after a double click",
       [&] {
         click(8);
         click(8);
         // The series has gone quiet: the next shift-click extends.
         core.config.click_repeat_interval_ns = 0;
         s.move_to(19, 0, HALVANE_MODS_SHIFT);
         button(HALVANE_MOUSE_PRESS, HALVANE_MOUSE_LEFT, HALVANE_MODS_SHIFT);
       },
       [&] {
         button(HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_LEFT, HALVANE_MODS_SHIFT);
         core.config.click_repeat_interval_ns = 60'000'000'000;
       },
       "beta-gamma delta"},
      {"select-all binding", [] {},
       [&] { EXPECT_TRUE(s.press(Key::key_a, HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT, nullptr, 'a')); },
       "alpha beta-gamma delta\nsecond line here"},
      {"right click for the context menu", [&] { s.move_to(12, 0); },
       [&] { button(HALVANE_MOUSE_PRESS, HALVANE_MOUSE_RIGHT); }, "beta-gamma"},
  };
  using Copy = config::CopyOnSelect;
  struct Setting {
    Copy copy;
    std::vector<halvane_clipboard_e> clipboards;
  };
  const Setting settings[] = {
      {Copy::false_, {}},
      {Copy::true_, {HALVANE_CLIPBOARD_SELECTION}},
      {Copy::clipboard, {HALVANE_CLIPBOARD_STANDARD, HALVANE_CLIPBOARD_SELECTION}},
  };
  for (const Setting& setting : settings) {
    core.config.copy_on_select = setting.copy;
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string("copy-on-select ") + std::string(config::enum_name(setting.copy)) + ", " + way.name);
      forget_clicks(core);
      way.prepare();
      s.writes.clear();
      way.make();
      EXPECT_EQ(selection_text(core), way.selected);
      std::vector<halvane_clipboard_e> written;
      for (const auto& write : s.writes) {
        written.push_back(write.clipboard);
        EXPECT_EQ(write.items.size(), 2u);
        if (write.items.size() == 2) {
          EXPECT_EQ(write.items[0], (std::pair<std::string, std::string>{"text/plain", way.selected}));
          EXPECT_EQ(write.items[1].first, "text/html");
        }
        EXPECT_FALSE(write.confirm);
      }
      EXPECT_EQ(written, setting.clipboards);
      button(HALVANE_MOUSE_RELEASE, HALVANE_MOUSE_RIGHT);
    }
  }
}

}  // namespace
}  // namespace halvane
