// What the terminal's box shows in the real app under Xvfb, the page placing
// the view itself: at scale 2 the view covers the box to the device pixel
// (no dark column of the box beside it, no page pixel under it); while a
// menu covers the view the box shows the terminal's last frame, never black;
// shown again, the view shows the screen as it is now.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "terminal_fixture.h"
#include "view_edges.h"

namespace desktop_test {
namespace {

// The terminal's background, set in the engine's configuration.
constexpr uint32_t kBackground = 0x123456;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
};

// The window's pixels, as the screen shows them.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  // The bounding box of the pixels of exactly the terminal's background.
  std::optional<Rect> terminal() const {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) == kBackground) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) return std::nullopt;
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

// How an X11 desktop sets its scale.
struct Desktop {
  const char* name;
  const char* xsettings;  // an XSETTINGS manager's settings; null for none
  std::map<std::string, std::string> env;
};

// One app on a display of its own with one project.
struct FramesSession {
  XDisplay display;
  dovrin_test::TempDir dir;  // the project and the settings
  std::optional<Child> settings_manager;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int64_t project_id = 0;

  // `script`: what the terminal runs with /bin/sh; a shell when empty.
  explicit FramesSession(const Desktop& desktop, const std::string& script = "") : display(2800, 1900) {
    if (desktop.xsettings != nullptr) {
      std::ofstream(dir.path() / "xsettingsd.conf") << desktop.xsettings;
      settings_manager.emplace(
          std::vector<std::string>{"xsettingsd", "-c", (dir.path() / "xsettingsd.conf").string()},
          std::map<std::string, std::string>{{"DISPLAY", display.name()}});
      if (!eventually([&] { return display.selection_owned("_XSETTINGS_S0"); }))
        throw std::runtime_error("xsettingsd did not start");
    }
    std::filesystem::create_directories(dir.path() / "project");
    auto env = desktop.env;
    env["SHELL"] = "/bin/sh";
    dovrin = std::make_unique<DovrinDesktop>(display, env);
    // A still terminal: no blinking cursor, and the cursor in the background's colour.
    std::string command = "/bin/sh";
    if (!script.empty()) {
      std::ofstream(dir.path() / "script.sh") << script;
      command += " " + (dir.path() / "script.sh").string();
    }
    std::ofstream(dovrin->engine_config()) << "command = " << command << "\nbackground = 123456\nfont-size = 11\n"
                                              "cursor-color = 123456\ncursor-style-blink = false\n";
    main = started_main_window(display, *dovrin);
    Reply created = call("create_project",
                         nlohmann::json{{"input", {{"name", "frames"}, {"localPath", dir.path() / "project"}}}}.dump());
    if (created.status != 200) throw std::runtime_error("create_project: " + created.body);
    project_id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
  }

  Reply call(const std::string& command, const std::string& json) const {
    return dovrin->call(dovrin->main_token(), command, json);
  }
  bool hide() const { return call("hide_embedded_terminal", "{\"projectId\":" + std::to_string(project_id) + "}").status == 200; }

  Shot shot() const {
    auto [left, top] = display.position_of(main);
    auto [width, height] = display.size_of(main);
    Shot s{width, height, display.screen_pixels(left, top, width, height)};
    if (s.pixels.size() != size_t(width) * size_t(height)) s = {};
    return s;
  }
  std::optional<Rect> view() const { return shot().terminal(); }
  std::string screen() const { return terminal_screen(*dovrin, project_id); }

  // Shows the project's tab until the view shows (`shown`) or not.
  bool open_tab(const std::string& tab, bool shown) {
    return open_project_tab(*dovrin, project_id, tab, [&] { return view().has_value() == shown; });
  }
  // The view once five looks in a row find it in the same place.
  std::optional<Rect> settled_view() const {
    std::optional<Rect> seen;
    int same = 0;
    eventually([&] {
      auto now = view();
      same = now && seen && now->x == seen->x && now->y == seen->y && now->width == seen->width &&
                     now->height == seen->height
                 ? same + 1
                 : 0;
      seen = now;
      return same >= 5;
    });
    return same >= 5 ? seen : std::nullopt;
  }
};

const Desktop kScaleTwo[] = {
    {"GDK_SCALE=2", nullptr, {{"GDK_SCALE", "2"}}},
    {"XSETTINGS scale 2", "Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n", {}},
};

// At scale 2 the page draws the box's edges at device pixels a GTK widget
// cannot start at. Down each edge of the view, away from the box's round
// corners: the view's outermost pixels are the terminal's, the pixels just
// outside are the page's as they are with the view hidden, and there the
// box's own edge (its dark border) starts exactly where the view did.
TEST(TerminalFrames, AtScaleTwoTheViewCoversItsBoxToTheDevicePixel) {
  for (const Desktop& desktop : kScaleTwo) {
    SCOPED_TRACE(desktop.name);
    FramesSession s(desktop);
    ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
    const auto view = s.settled_view();
    ASSERT_TRUE(view.has_value()) << "the view never settled";
    const Shot shown = s.shot();
    ASSERT_TRUE(s.hide());
    Shot hidden;
    ASSERT_TRUE(eventually([&] {
      hidden = s.shot();
      return hidden.width == shown.width && hidden.at(view->x, view->y + view->height / 2) != kBackground;
    })) << "the view did not hide";

    expect_view_covers_its_box(shown, hidden, view->x, view->y, view->width, view->height, kBackground);
  }
}

// Whether a pixel is the page's box where nothing is drawn in it: black.
bool black(uint32_t p) { return ((p >> 16) & 0xFF) < 0x20 && ((p >> 8) & 0xFF) < 0x20 && (p & 0xFF) < 0x20; }

const Desktop kMenuDesktops[] = {
    {"scale 1", nullptr, {}},
    {"GDK_SCALE=2", nullptr, {{"GDK_SCALE", "2"}}},
};

// A blank screen, then, once the file "next" is in its folder, its top rows red.
constexpr const char* kRedOnNext =
    "while [ ! -e next ]; do sleep 0.05; done\n"
    "printf '\\033[48;2;255;0;0m%1000s' ''\n"
    "while :; do sleep 1000; done\n";

// The Run menu of the project's tabs (it holds the terminal tab) opens over
// the terminal: from the click on, every look at the box finds the terminal
// (the view, then its last frame in the page), never the black box, until
// the view has gone and the menu shows over the frame. The frame stands in
// for the view to the box's edges and corners: round it the screen is as the
// view left it, no outline of the box. The menu is opaque: over the frame of
// a red screen it is as over the blue one.
TEST(TerminalFrames, AMenuOverTheTerminalCoversItsLastFrameAsTheViewLeftItNeverABlackBox) {
  for (const Desktop& desktop : kMenuDesktops) {
    SCOPED_TRACE(desktop.name);
    FramesSession s(desktop, kRedOnNext);
    ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
    const auto view = s.settled_view();
    ASSERT_TRUE(view.has_value()) << "the view never settled";
    const int f = desktop.env.count("GDK_SCALE") != 0 ? 2 : 1;
    auto [left, top] = s.display.position_of(s.main);
    // The box's lower half, clear of the menu. Each look reads two rows across
    // its middle: a black box is black there too, and a look that short comes
    // often enough to see one that lasts a frame.
    const Rect lower{left + view->x, top + view->y + view->height / 2, view->width, view->height / 2 - 8 * f};
    const auto look = [&] { return s.display.screen_pixels(lower.x, lower.y + lower.height / 2, lower.width, 2); };
    const auto count = [&](const std::vector<uint32_t>& pixels, auto match) {
      int n = 0;
      for (size_t i = 0; i < pixels.size(); i += 7) n += match(pixels[i]);
      return n;
    };
    const int sampled = count(look(), [](uint32_t) { return true; });
    ASSERT_GT(count(look(), [](uint32_t p) { return near(p, kBackground, 8); }), sampled * 9 / 10);
    // A band of the box's top rows, clear of the round corners, that the menu
    // comes down over.
    const Rect band{left + view->x + 100 * f, top + view->y + 4 * f, view->width - 116 * f, 8 * f};
    const auto band_differs = [&](uint32_t screen) {
      return count(s.display.screen_pixels(band.x, band.y, band.width, band.height),
                   [&](uint32_t p) { return !near(p, screen, 8); });
    };

    // The Run menu's button: the fourth tab, above the terminal's heading
    // (the page's layout at this width).
    const int run_x = left + view->x + 271 * f, run_y = top + view->y - 83 * f;
    const auto open_menu = [&] {
      s.display.xdotool("mousemove --sync " + std::to_string(run_x) + " " + std::to_string(run_y) + " click 1");
    };
    const Shot shown = s.shot();
    open_menu();
    int looks = 0, blacks = 0, worst = 0;
    // Look after look, with no pause between: a black box between two looks is seen.
    ASSERT_TRUE(test_wait::until(
        [&] {
          const auto pixels = look();
          ++looks;
          const int dark = count(pixels, black);
          blacks += dark >= sampled / 100;
          worst = std::max(worst, dark);
          const bool terminal = count(pixels, [](uint32_t p) { return near(p, kBackground, 8); }) > sampled * 9 / 10;
          return terminal && band_differs(kBackground) > 20;
        },
        std::chrono::milliseconds(0)))
        << "the menu never showed over the terminal";
    EXPECT_EQ(blacks, 0) << "a black box in " << blacks << " of " << looks << " looks, at worst " << worst << " of "
                         << sampled << " pixels black";

    // The menu's part over the box: where the screen changed in its upper half.
    const Shot covered = s.shot();
    Rect menu{view->right(), view->bottom(), 0, 0};
    int menu_right = view->x, menu_bottom = view->y;
    for (int y = view->y; y < view->y + view->height / 2; ++y)
      for (int x = view->x + 16 * f; x < view->right() - 16 * f; ++x)
        if (!near(covered.at(x, y), shown.at(x, y), 8))
          menu.x = std::min(menu.x, x), menu.y = std::min(menu.y, y), menu_right = std::max(menu_right, x + 1),
          menu_bottom = std::max(menu_bottom, y + 1);
    menu.width = menu_right - menu.x, menu.height = menu_bottom - menu.y;
    ASSERT_GT(menu.width, 100 * f) << "no menu over the box";
    const auto in_menu = [&](int x, int y) { return x >= menu.x && x < menu.right() && y < menu.bottom(); };

    // Round the frame, the outermost pixels of the view's place (corners too).
    int ring = 0, outline = 0;
    for (int y = view->y; y < view->bottom(); ++y)
      for (int x = view->x; x < view->right(); ++x) {
        const bool edge =
            x < view->x + 2 * f || x >= view->right() - 2 * f || y < view->y + 2 * f || y >= view->bottom() - 2 * f;
        if (!edge || in_menu(x, y)) continue;
        ++ring;
        outline += !near(covered.at(x, y), shown.at(x, y), 24);
      }
    EXPECT_EQ(outline, 0) << "of " << ring << " pixels round the terminal's last frame, " << outline
                          << " are not the view's";

    // A red screen under the same menu.
    s.display.xdotool("key Escape");
    ASSERT_TRUE(eventually([&] { return band_differs(kBackground) == 0; })) << "the view did not come back";
    std::ofstream(s.dir.path() / "project" / "next") << "";
    ASSERT_TRUE(eventually([&] { return band_differs(0xFF0000) == 0; })) << "the screen did not turn red";
    open_menu();
    // The menu over the frame once two shots in a row agree.
    Shot over_red, last;
    ASSERT_TRUE(eventually([&] {
      last = std::move(over_red);
      over_red = s.shot();
      int differs = 0;
      for (int y = band.y - top; y < band.y - top + band.height; ++y)
        for (int x = band.x - left; x < band.x - left + band.width; ++x)
          differs += !near(over_red.at(x, y), 0xFF0000, 8);
      return differs > 20 && over_red.pixels == last.pixels;
    })) << "the menu never showed over the red terminal";
    // Its round lower corners (8 pixels of the page) let the box show.
    const int corner = 8 * f;
    int pixels = 0, through = 0;
    for (int y = menu.y; y < menu.bottom(); ++y)
      for (int x = menu.x; x < menu.right(); ++x) {
        if (y >= menu.bottom() - corner && (x < menu.x + corner || x >= menu.right() - corner)) continue;
        ++pixels;
        through += !near(over_red.at(x, y), covered.at(x, y), 8);
      }
    EXPECT_EQ(through, 0) << "of the menu's " << pixels << " pixels over the box, " << through
                          << " show what is under them";
  }
}

// Another program's window (a dialog, a window dragged across) covers part
// of the still terminal and goes: no frame comes after, yet the part it
// covered shows the terminal again, not the window nor the page.
TEST(TerminalFrames, AWindowThatCoveredTheStillTerminalLeavesItsScreenBehind) {
  FramesSession s(kMenuDesktops[0]);
  ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
  const auto view = s.settled_view();
  ASSERT_TRUE(view.has_value()) << "the view never settled";
  auto [left, top] = s.display.position_of(s.main);
  // The box's middle, below the shell's prompt: all background.
  const Rect covered{left + view->x + view->width / 4, top + view->y + view->height / 4, view->width / 2,
                     view->height / 2};
  const auto all = [&](uint32_t rgb) {
    for (uint32_t p : s.display.screen_pixels(covered.x, covered.y, covered.width, covered.height))
      if (p != rgb) return false;
    return true;
  };
  ASSERT_TRUE(eventually([&] { return all(kBackground); })) << "the box's middle is not the terminal's";

  constexpr uint32_t kMagenta = 0xFF00FF;
  Display* x = s.display.x();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = kMagenta;
  const Window cover = XCreateWindow(x, DefaultRootWindow(x), covered.x, covered.y, unsigned(covered.width),
                                     unsigned(covered.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(x, cover);
  XSync(x, False);
  ASSERT_TRUE(eventually([&] { return all(kMagenta); })) << "the window never covered the box";
  XDestroyWindow(x, cover);
  XSync(x, False);
  EXPECT_TRUE(eventually([&] { return all(kBackground); }))
      << "the part the window covered is not the terminal's; at its middle "
      << std::hex << s.display.screen_pixels(covered.x + covered.width / 2, covered.y + covered.height / 2, 1, 1).at(0);
}

// The screen the terminal shows: a green run of cells, then, once the file
// "next" is in its folder, a red one instead (colours the page has not).
constexpr const char* kTwoScreens =
    "printf '\\033[H\\033[2J\\033[3;5H\\033[48;2;0;255;0m%40s\\033[0m\\n' ''; echo first\n"
    "while [ ! -e next ]; do sleep 0.05; done\n"
    "printf '\\033[H\\033[2J\\033[3;5H\\033[48;2;255;0;0m%40s\\033[0m\\n' ''; echo second\n"
    "while :; do sleep 1000; done\n";

bool green(uint32_t p) { return near(p, 0x00FF00, 8); }
bool red(uint32_t p) { return near(p, 0xFF0000, 8); }

// The page leaves the terminal's tab, the terminal's screen changes (a red
// run for the green), and the tab comes back: from then on every look at
// the box finds neither the black box nor the screen from before, until the
// view shows the red run.
TEST(TerminalFrames, ShownAgainTheViewShowsTheCurrentScreenNeverBlackOrTheOldOne) {
  FramesSession s(kMenuDesktops[1], kTwoScreens);
  ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
  const auto view = s.settled_view();
  ASSERT_TRUE(view.has_value()) << "the view never settled";
  auto [left, top] = s.display.position_of(s.main);
  const Rect box{left + view->x, top + view->y, view->width, view->height};
  const auto look = [&] { return s.display.screen_pixels(box.x, box.y, box.width, box.height); };
  const auto count = [](const std::vector<uint32_t>& pixels, auto match) {
    int n = 0;
    for (uint32_t p : pixels) n += match(p);
    return n;
  };
  ASSERT_TRUE(eventually([&] { return count(look(), green) > 100; })) << "no green run";

  ASSERT_TRUE(s.open_tab("overview", false));
  std::ofstream(s.dir.path() / "project" / "next") << "";
  ASSERT_TRUE(eventually([&] { return s.screen().find("second") != std::string::npos; })) << s.screen();
  const std::string route = "/projects/" + std::to_string(s.project_id) + "?tab=terminal";
  ASSERT_EQ(s.call("dispatch_app_action", nlohmann::json{{"action", {{"action", "open"}, {"projectId", s.project_id}, {"route", route}}}}.dump()).status, 200);
  int looks = 0, blacks = 0, stale = 0;
  ASSERT_TRUE(test_wait::until(
      [&] {
        const auto pixels = look();
        ++looks;
        blacks += count(pixels, black) > int(pixels.size()) / 100;
        stale += count(pixels, green) > 100;
        return count(pixels, red) > 100;
      },
      std::chrono::milliseconds(0)))
      << "the view never showed the red run";
  EXPECT_EQ(blacks, 0) << "of " << looks << " looks";
  EXPECT_EQ(stale, 0) << "of " << looks << " looks";
}

}  // namespace
}  // namespace desktop_test
