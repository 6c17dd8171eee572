// A menu opened over the terminal on sway at scale 1 and 2, and on GNOME
// Shell and KWin at scale 2 (where a black frame is likeliest): from the
// click on, every look at the box finds the terminal (the view, then its
// last frame in the page), never the black box, until the view has gone and
// the menu shows over the frame. On sway each look is a screen copy of two
// rows from the compositor's next frame, on the tests' keyboard's
// connection: every frame of the output (60 Hz) or every other one is seen.
// On GNOME Shell and KWin each is a screenshot of them, taken back to back.
// The menu is clicked by the compositor's own pointer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "gnome_desktop.h"
#include "kwin_desktop.h"
#include "sway_desktop.h"
#include "terminal_fixture.h"
#include "view_edges.h"

namespace desktop_test {
namespace {

// The terminal's background.
constexpr uint32_t kBackground = kStillBackground;

// The bounding box of the pixels of exactly the terminal's background.
std::optional<Rect> terminal_in(const Image& image) { return colour_box(image, kBackground); }

// How many times the menu opens in a test.
constexpr int kOpenings = 10;

// Whether a pixel is the page's box where nothing is drawn in it: black.
bool black(uint32_t p) { return ((p >> 16) & 0xFF) < 0x20 && ((p >> 8) & 0xFF) < 0x20 && (p & 0xFF) < 0x20; }

// Which desktop, at which scale.
struct MenuCase {
  const char* desktop;  // "sway", "gnome" or "kwin"
  int scale;
};

void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.desktop << " at scale " << c.scale; }

class TerminalMenuWayland : public ::testing::TestWithParam<MenuCase> {
 protected:
  void SetUp() override {
    const int scale = GetParam().scale;
    // The same layout at either scale: 1280 × 820 logical pixels.
    const DesktopOptions options{1280 * scale, 820 * scale, double(scale), "us"};
    if (std::string(GetParam().desktop) == "sway") {
      auto started = std::make_unique<SwayDesktop>(options);
      ASSERT_TRUE(started->add_pointer()) << "sway never had the pointer";
      sway = started.get();
      desktop = std::move(started);
    } else if (std::string(GetParam().desktop) == "gnome") {
      // The Shell lets the window be taller than 820 and its panel takes
      // room above it: a larger screen holds all of it.
      auto started = std::make_unique<GnomeDesktop>(DesktopOptions{1600 * scale, 1000 * scale, double(scale), "us"});
      ASSERT_TRUE(started->add_pointer()) << "the Shell's seat never had the pointer";
      desktop = std::move(started);
    } else {
      desktop = std::make_unique<KwinDesktop>(options);
    }
    std::tie(dovrin, id) = start_with_still_terminal(desktop->client_env(), dir.path() / "project", "menu");
    ASSERT_TRUE(eventually([&] { return (window = desktop->window_rect("Dovrin")) && window->width > 0; }))
        << "the main window never showed: " << dovrin->error_output();
  }

  Image shot() const { return desktop->pixels(*window).value_or(Image{}); }
  // A look at `area`: sway's from its next frame.
  Image look(const Rect& area) const {
    return (sway != nullptr ? sway->screen_copy(area) : desktop->pixels(area)).value_or(Image{});
  }

  std::unique_ptr<WaylandDesktop> desktop;
  SwayDesktop* sway = nullptr;  // the desktop, when it is sway
  dovrin_test::TempDir dir;
  std::unique_ptr<DovrinDesktop> dovrin;
  int64_t id = 0;
  std::optional<Rect> window;
};

TEST_P(TerminalMenuWayland, AMenuOverTheTerminalShowsItsLastFrameNeverABlackBox) {
  const int f = GetParam().scale;
  ASSERT_TRUE(open_project_tab(*dovrin, id, "terminal", [&] { return terminal_in(shot()).has_value(); }))
      << "the page never placed the terminal: " << dovrin->error_output();
  // The view (device pixels of the window) once five looks in a row agree.
  std::optional<Rect> view;
  int same = 0;
  eventually([&] {
    const auto now = terminal_in(shot());
    same = now && view && now->x == view->x && now->y == view->y && now->width == view->width &&
                   now->height == view->height
               ? same + 1
               : 0;
    view = now;
    return same >= 5;
  });
  ASSERT_GE(same, 5) << "the view never settled";
  // Two rows across the top of the box, which the menu comes down over,
  // right of the shell's prompt: the terminal's background while the view or
  // its last frame is there, black in a black box, and once the view has
  // gone the menu's pixels, neither. In layout pixels, which start at every
  // f-th device pixel; the view's edge is `edge` device pixels in.
  const int x0 = view->x / f, y0 = view->y / f + 6;
  const int edge = view->x - x0 * f + 100 * f;
  const Rect rows{window->x + x0, window->y + y0, (view->x + view->width + f - 1) / f - x0, 2};
  const auto look = [&] { return this->look(rows); };
  struct Counts {
    int pixels = 0, dark = 0, terminal = 0, menu = 0;
  };
  const auto count = [&](const Image& image) {
    Counts c;
    if (image.width != rows.width * f || image.height != rows.height * f) return c;
    for (int y = 0; y < image.height; ++y)
      for (int x = edge; x < view->x - x0 * f + view->width; ++x) {
        ++c.pixels;
        const bool dark = black(image.at(x, y)), terminal = near(image.at(x, y), kBackground, 8);
        c.dark += dark;
        c.terminal += terminal;
        c.menu += !dark && !terminal;
      }
    return c;
  };
  const Counts before = count(look());
  ASSERT_GT(before.pixels, 0) << "the screen copy failed";
  ASSERT_GT(before.terminal, before.pixels * 9 / 10);

  // The Run menu's button: the fourth tab, above the terminal's heading
  // (the page's layout at this width).
  const int run_x = window->x + view->x / f + 271, run_y = window->y + view->y / f - 83;
  // Opened and closed again a few times: a box black for a frame or two
  // does not come at every opening.
  int looks = 0, blacks = 0, worst = 0;
  double seconds = 0;
  for (int opening = 0; opening < kOpenings; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening + 1));
    ASSERT_TRUE(desktop->click(run_x, run_y));
    const auto start = std::chrono::steady_clock::now();
    // Look after look, with no pause between: each waits for the next frame.
    ASSERT_TRUE(test_wait::until(
        [&] {
          const Counts c = count(look());
          ++looks;
          blacks += c.pixels == 0 || c.dark >= c.pixels / 100;
          worst = std::max(worst, c.dark);
          return c.menu > 100 * f * rows.height;
        },
        std::chrono::milliseconds(0)))
        << "the view never went under the menu";
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closed by its button again, the view comes up over the box again.
    ASSERT_TRUE(desktop->click(run_x, run_y));
    ASSERT_TRUE(eventually([&] {
      const Counts c = count(look());
      return c.terminal == c.pixels;
    })) << "the view never came back";
  }
  EXPECT_EQ(blacks, 0) << "a black box in " << blacks << " of " << looks << " looks (" << seconds
                       << " s of them), at worst " << worst << " of " << before.pixels << " pixels black";
}

INSTANTIATE_TEST_SUITE_P(Desktops, TerminalMenuWayland,
                         ::testing::Values(MenuCase{"sway", 1}, MenuCase{"sway", 2}, MenuCase{"gnome", 2},
                                           MenuCase{"kwin", 2}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) {
                           return std::string(info.param.desktop) + "_scale" + std::to_string(info.param.scale);
                         });

}  // namespace
}  // namespace desktop_test
