// What the terminal's box shows on each Wayland desktop (sway, GNOME Shell,
// KWin) at scale 2, reached two ways: the app started at scale 2, and the
// output's scale changed from 1 to 2 while the app runs. From the moment the
// page is asked for the terminal's tab, or the scale changes, every look at
// the window finds the view only over its own tab drawn as it ends, and that
// tab never without the view on its box (after a new scale, either for one
// look at most). Settled, the view covers the box to the device pixel: no
// dark column of the box beside it. Opened the first time from the list of
// projects, the view never shows over the list.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "view_edges.h"
#include "wayland_desktops.h"

namespace desktop_test {
namespace {

// The terminal's background.
constexpr uint32_t kBackground = kStillBackground;

// The bounding box of the pixels of exactly the terminal's background.
std::optional<Rect> terminal_in(const Image& image) { return colour_box(image, kBackground); }

bool same(const Image& a, const Image& b) { return a.width == b.width && a.height == b.height && a.pixels == b.pixels; }

// One look at the window while something changes, and when it was taken.
struct Look {
  double seconds = 0;
  Image image;
};

// Where a settled shot has the view, and the page's heading of the
// terminal's tab above it, which no other page draws there.
struct Regions {
  Rect box, heading;
};

// The pixels of `area` that differ between two looks of the same size; all
// of them when the sizes differ.
int differing(const Image& a, const Image& b, const Rect& area) {
  if (a.width != b.width || a.height != b.height) return area.width * area.height;
  int n = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) n += a.at(x, y) != b.at(x, y);
  return n;
}

struct Case {
  std::string compositor;
  bool live;  // started at scale 1, then 2 while the app runs
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.compositor + (info.param.live ? "_scale1to2" : "_scale2");
}

class TerminalFramesWayland : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    for (const auto& [name, factory] : wayland_desktops())
      if (name == c.compositor) desktop = factory({2560, 1640, c.live ? 1.0 : 2.0, "us"});
    if (c.live && !desktop->set_scale(1)) GTEST_SKIP() << desktop->name() << " cannot change its scale while it runs";
    std::tie(dovrin, id) = start_with_still_terminal(desktop->client_env(), dir.path() / "project", "frames");
    ASSERT_TRUE(eventually([&] { return (window = desktop->window_rect("Dovrin")) && window->width > 0; }))
        << "the main window never showed on " << desktop->name() << ": " << dovrin->error_output();
  }

  Reply call(const std::string& command, const std::string& json) const {
    return dovrin->call(dovrin->main_token(), command, json);
  }
  bool open(const std::string& tab) const { return open_route("/projects/" + std::to_string(id) + "?tab=" + tab); }
  bool open_route(const std::string& route) const {
    Reply r = call("dispatch_app_action",
                   nlohmann::json{{"action", {{"action", "open"}, {"projectId", id}, {"route", route}}}}.dump());
    if (r.status != 200) ADD_FAILURE() << "dispatch_app_action: " << r.status << " " << r.body << dovrin->error_output();
    return r.status == 200;
  }
  Image shot() {
    window = desktop->window_rect("Dovrin");
    return window ? desktop->pixels(*window).value_or(Image{}) : Image{};
  }
  // Looks at the window as fast as it can be read until five looks in a row
  // are the same, at the output's scale, with the view in them (or as
  // `with_view` says: without it, either way).
  std::vector<Look> looks_until_settled(std::optional<bool> with_view = true) {
    std::vector<Look> looks;
    const auto start = std::chrono::steady_clock::now();
    int still = 0;
    eventually([&] {
      for (int i = 0; i < 10 && still < 5; ++i) {
        Image image = shot();
        const bool scaled = window && image.width == int(window->width * desktop->options().scale);
        still = scaled && !looks.empty() && same(image, looks.back().image) &&
                        (!with_view || terminal_in(image).has_value() == *with_view)
                    ? still + 1
                    : 0;
        looks.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                         std::move(image)});
      }
      return still >= 5;
    });
    return looks;
  }
  Regions regions_of(const Image& settled) const {
    const Rect v = terminal_in(settled).value_or(Rect{});
    const int scale = int(desktop->options().scale);
    // Inside the box away from its round corners; the heading's line of text.
    return {{v.x, v.y + 8 * scale, v.width, v.height - 16 * scale},
            {v.x, std::max(0, v.y - 40 * scale), v.width, 32 * scale}};
  }

  // Every look until the last: the view's box as settled only with the
  // heading as settled, and the other way round, but for `slack` looks of
  // either alone.
  void expect_view_and_page_together(const std::vector<Look>& looks, int slack = 0) const {
    const Image& settled = looks.back().image;
    const Regions r = regions_of(settled);
    int page_alone = 0, view_alone = 0;
    std::string when;
    for (const Look& look : looks) {
      const bool page = differing(look.image, settled, r.heading) == 0;
      const bool view = differing(look.image, settled, r.box) == 0;
      page_alone += page && !view;
      view_alone += view && !page;
      if (page != view) when += " " + std::to_string(look.seconds).substr(0, 5) + (page ? "s(page)" : "s(view)");
    }
    EXPECT_LE(page_alone, slack) << "looks of " << looks.size() << " where the tab showed without the view on its box:"
                                 << when;
    EXPECT_LE(view_alone, slack) << "looks of " << looks.size()
                                 << " where the view showed over a page not drawn as it ends:" << when;
  }

  // Hides the view of `shown` and holds its edges to the box.
  void expect_view_covers_its_box(const Image& shown) {
    const Rect v = terminal_in(shown).value_or(Rect{});
    ASSERT_EQ(call("hide_embedded_terminal", "{\"projectId\":" + std::to_string(id) + "}").status, 200)
        << dovrin->error_output();
    Image hidden;
    ASSERT_TRUE(eventually([&] {
      hidden = shot();
      return hidden.width == shown.width && hidden.height == shown.height &&
             hidden.at(v.x + v.width / 2, v.y + v.height / 2) != kBackground;
    })) << "the view did not hide";
    desktop_test::expect_view_covers_its_box(shown, hidden, v.x, v.y, v.width, v.height, kBackground);
  }

  std::unique_ptr<WaylandDesktop> desktop;
  dovrin_test::TempDir dir;
  std::unique_ptr<DovrinDesktop> dovrin;
  int64_t id = 0;
  std::optional<Rect> window;
};

TEST_P(TerminalFramesWayland, TheViewShowsOnlyOverItsTabDrawnAndCoversItsBox) {
  // Asked again until the page, loading meanwhile, has heard it.
  ASSERT_TRUE(eventually([&] { return open("terminal") && eventually([&] { return terminal_in(shot()).has_value(); }, 5); }))
      << "the page never placed the terminal: " << dovrin->error_output();
  if (GetParam().live) {
    ASSERT_TRUE(desktop->set_scale(2));
  } else {
    // The list of projects, and from there the terminal's tab again.
    ASSERT_TRUE(looks_until_settled().size() > 0);
    ASSERT_TRUE(open_route("/projects"));
    ASSERT_TRUE(eventually([&] { return !terminal_in(shot()).has_value(); }));
    ASSERT_TRUE(open("terminal"));
  }
  const std::vector<Look> looks = looks_until_settled();
  ASSERT_FALSE(looks.empty());
  ASSERT_TRUE(terminal_in(looks.back().image).has_value()) << "the view never settled: " << dovrin->error_output();
  // After a new scale the box's size comes from the page's layout, which
  // the web view shows in the draw that tells the host of it, so the view's
  // frame of that size can only follow; and the web view may still change
  // the page's picture after the frames the host waits for, which it gives
  // no sign of. On a loaded machine one look may fall in either gap; more
  // would be a delay of the host's own.
  expect_view_and_page_together(looks, GetParam().live ? 1 : 0);
  expect_view_covers_its_box(looks.back().image);
}

// The terminal's tab opened for the first time from the list of projects
// (after the scale changed, in the live case): no look finds the view's box
// holding the terminal while the page still draws the list under it. (The
// tab may show for a frame before the view: the terminal has no last frame
// yet for the page to draw in the box.)
TEST_P(TerminalFramesWayland, OpenedFromTheListTheViewWaitsForItsTab) {
  if (GetParam().live) {
    ASSERT_TRUE(desktop->set_scale(2));
  }
  ASSERT_TRUE(eventually([&] { return open_route("/projects") && eventually([&] {
                                        const Image image = shot();
                                        return image.width > 0 && !terminal_in(image).has_value();
                                      }, 5); }))
      << dovrin->error_output();
  const std::vector<Look> before = looks_until_settled(false);
  ASSERT_FALSE(before.empty());
  const Image list = before.back().image;
  ASSERT_TRUE(open("terminal"));
  const std::vector<Look> looks = looks_until_settled();
  ASSERT_FALSE(looks.empty());
  ASSERT_TRUE(terminal_in(looks.back().image).has_value()) << "the view never settled: " << dovrin->error_output();
  const Regions r = regions_of(looks.back().image);
  ASSERT_GT(differing(list, looks.back().image, r.heading), 0) << "the list draws the tab's heading";
  int over_list = 0;
  std::string when;
  for (const Look& look : looks) {
    bool terminal = false;
    const bool sized = look.image.width == list.width && look.image.height == list.height;
    for (int y = r.box.y; sized && y < r.box.y + r.box.height && !terminal; ++y)
      for (int x = r.box.x; x < r.box.x + r.box.width && !terminal; ++x) terminal = look.image.at(x, y) == kBackground;
    if (terminal && differing(look.image, list, r.heading) == 0) {
      ++over_list;
      when += " " + std::to_string(look.seconds).substr(0, 5) + "s";
    }
  }
  EXPECT_EQ(over_list, 0) << "looks of " << looks.size() << " where the view showed over the list:" << when;
}

// Shown by its box and hidden at once, again and again from the list of
// projects: the hide comes while the view waits for the page's frame, and
// the view stays off when that frame comes; the tab then shows it.
TEST_P(TerminalFramesWayland, AViewHiddenWhileItWaitsForThePageStaysHidden) {
  if (GetParam().live) GTEST_SKIP() << "the same at every scale";
  ASSERT_TRUE(open_route("/projects"));
  const std::string project = "{\"projectId\":" + std::to_string(id);
  const std::string show = project + ",\"workingDirectory\":" + nlohmann::json((dir.path() / "project").string()).dump() +
                           ",\"x\":100,\"y\":120,\"width\":800,\"height\":500}";
  for (int i = 0; i < 5; ++i) {
    Reply shown = call("show_embedded_terminal", show);
    ASSERT_EQ(shown.status, 200) << shown.body << dovrin->error_output();
    ASSERT_EQ(call("hide_embedded_terminal", project + "}").status, 200) << dovrin->error_output();
  }
  // A page drawn after all of it, and the view still off.
  ASSERT_TRUE(open_route("/projects/" + std::to_string(id) + "?tab=overview"));
  const std::vector<Look> hidden = looks_until_settled(std::nullopt);
  ASSERT_FALSE(hidden.empty());
  EXPECT_FALSE(terminal_in(hidden.back().image).has_value()) << "the view came up after its hide";
  ASSERT_TRUE(open("terminal"));
  EXPECT_TRUE(terminal_in(looks_until_settled().back().image).has_value()) << "the view never came up again";
}

INSTANTIATE_TEST_SUITE_P(Desktops, TerminalFramesWayland,
                         ::testing::Values(Case{"sway", false}, Case{"sway", true}, Case{"gnome", false},
                                           Case{"gnome", true}, Case{"kwin", false}, Case{"kwin", true}),
                         case_name);

}  // namespace
}  // namespace desktop_test
