// The page-placed terminal view on a Wayland desktop at each output scale:
// the real dovrin on a headless sway whose one output is set to scale 1, 2
// and 1.5, read on grim's device pixels. The view covers the page's box to
// its corners, a run of cells painted white has sharp edges and, where the
// compositor lets a client draw at the output's pixels, cells of whole
// pixels (not a picture drawn at another scale and resampled), and its cells
// are the scale-1 cells times the scale (the page's text size).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "wayland_session.h"

namespace desktop_test {

// Found by argument-dependent lookup, so outside the unnamed namespace.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace {

// The terminal's background, set in the engine's configuration.
constexpr uint32_t kBackground = 0x123456;
constexpr uint32_t kWhite = 0xFFFFFF;
// The run of white cells the shell paints: its first column and row (from 1), its length.
constexpr int kRunColumn = 5, kRunRow = 3, kRunCells = 10;

bool near(uint32_t p, uint32_t colour, int tolerance = 24) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
  return true;
}
bool box_black(uint32_t p) { return ((p >> 16) & 0xFF) < 0x20 && ((p >> 8) & 0xFF) < 0x20 && (p & 0xFF) < 0x20; }

bool same(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The bounding box of the rows' runs of at least `run` matching pixels
// within `within` of the image (a large area of the colour, not text).
template <typename Match>
std::optional<Rect> area(const Image& image, Match match, int run, const Rect& within) {
  int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (int y = std::max(0, within.y); y < std::min(image.height, within.y + within.height); ++y) {
    const int end_x = std::min(image.width, within.x + within.width);
    for (int x = std::max(0, within.x); x < end_x;) {
      int end = x;
      while (end < end_x && match(image.at(end, y))) ++end;
      if (end - x >= run) x0 = std::min(x0, x), x1 = std::max(x1, end), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      x = end + 1;
    }
  }
  if (x1 < 0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}
template <typename Match>
std::optional<Rect> area(const Image& image, Match match, int run = 40) {
  return area(image, match, run, Rect{0, 0, image.width, image.height});
}

// The shell clears the screen, prints the terminal's size and paints the
// white run, at its start and at every change of size.
constexpr const char* kScript =
    "show() { printf '\\033[H\\033[2J'; echo \"size $(stty size)\"; "
    "printf '\\033[3;5H\\033[48;2;255;255;255m          \\033[0m\\n'; }\n"
    "trap show WINCH\nshow\n"
    "while :; do sleep 1000 & wait $!; kill $! 2>/dev/null; done\n";

// One app on a sway of its own at one scale, its project's terminal tab open.
struct ScaledSession {
  WaylandDisplay display;
  dovrin_test::TempDir dir;
  std::unique_ptr<DovrinDesktop> dovrin;
  Rect window;
  int64_t project_id = 0;

  explicit ScaledSession(const WaylandOptions& options) : display(options) {
    std::filesystem::create_directories(dir.path() / "project");
    std::ofstream(dir.path() / "show.sh") << kScript;
    auto env = display.client_env();
    env["SHELL"] = "/bin/sh";
    dovrin = std::make_unique<DovrinDesktop>(env);
    // The cursor in the background's colour: only the white run and the text show.
    std::ofstream(dovrin->engine_config()) << "command = /bin/sh " << (dir.path() / "show.sh").string()
                                           << "\nbackground = 123456\nfont-size = 11\ncursor-color = 123456\n"
                                              "cursor-style-blink = false\n";
    if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
    std::optional<Rect> found;
    if (!eventually([&] { return (found = display.window_rect("Dovrin")) && found->width > 0; }, test_wait::kHangSeconds))
      throw std::runtime_error("the main window never showed: " + dovrin->error_output());
    window = *found;
    Reply created = call("create_project",
                         nlohmann::json{{"input", {{"name", "scaled"}, {"localPath", dir.path() / "project"}}}}.dump());
    if (created.status != 200) throw std::runtime_error("create_project: " + created.body);
    project_id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
  }

  Reply call(const std::string& command, const std::string& json) const {
    return dovrin->call(dovrin->main_token(), command, json);
  }

  // Shows the project's terminal tab, the page placing the view.
  bool open_terminal_tab() {
    const std::string route = "/projects/" + std::to_string(project_id) + "?tab=terminal";
    const std::string action =
        nlohmann::json{{"action", {{"action", "open"}, {"projectId", project_id}, {"route", route}}}}.dump();
    return eventually([&] {
      if (call("dispatch_app_action", action).status != 200) return false;
      return eventually([&] { return view().has_value(); }, 3);
    });
  }

  Image shot() const { return display.pixels(window).value_or(Image{}); }
  std::optional<Rect> view() const {
    return area(shot(), [](uint32_t p) { return near(p, kBackground); });
  }
  std::string screen() const { return terminal_screen(*dovrin, project_id); }
  std::optional<std::pair<int, int>> grid() const { return last_size(screen()); }
  // The view once it, the terminal's size and the white run stay as they are.
  std::optional<Rect> settled_view() {
    std::optional<Rect> seen, seen_run;
    std::optional<std::pair<int, int>> size;
    int unchanged = 0;
    eventually([&] {
      const Image image = shot();
      auto now = area(image, [](uint32_t p) { return near(p, kBackground); });
      auto run = now ? area(image, [](uint32_t p) { return near(p, kWhite); }, 40, *now) : std::nullopt;
      auto now_size = grid();
      const bool still = now && seen && same(*now, *seen) && run && seen_run && same(*run, *seen_run) && now_size &&
                         now_size == size;
      unchanged = still ? unchanged + 1 : 0;
      seen = now, seen_run = run, size = now_size;
      return unchanged >= 5;
    }, test_wait::kHangSeconds);
    return unchanged >= 5 ? seen : std::nullopt;
  }
};

struct Scale {
  const char* name;
  double scale;
  // Whether a client can draw at the output's pixels. sway 1.7 has no
  // fractional-scale protocol: at 1.5 it tells every client (GTK 3 and foot
  // alike) the scale 2 and resamples their pictures to 1.5, page and view.
  bool device_pixels;
};
const Scale kScales[] = {{"scale 1", 1, true}, {"scale 2", 2, true}, {"fractional scale 1.5", 1.5, false}};

// The page's CSS viewport at every scale: the output's logical size, which
// the one tiled window fills.
constexpr int kCssWidth = 900, kCssHeight = 640;

TEST(WaylandScale, EveryOutputScalePlacesTheViewOnItsBoxCrispAtThePagesTextSize) {
  std::optional<std::pair<double, double>> plain_cell;  // device pixels at scale 1
  for (const Scale& scale : kScales) {
    SCOPED_TRACE(scale.name);
    const double f = scale.scale;
    ScaledSession s(WaylandOptions{int(kCssWidth * f), int(kCssHeight * f), f, {}});
    ASSERT_EQ(s.window.width, kCssWidth) << "the window does not fill the output";
    ASSERT_TRUE(s.open_terminal_tab()) << "the page never placed the terminal: " << s.dovrin->error_output();
    const auto view = s.settled_view();
    ASSERT_TRUE(view.has_value()) << "the view never settled";
    const Image covered = s.shot();
    ASSERT_EQ(covered.width, int(std::lround(kCssWidth * f))) << "grim's pixels are not the output's";
    EXPECT_FALSE(area(covered, box_black).has_value()) << "the box shows beside the view at " << *view;

    // The white run: its cells as wide and tall as the font at this scale,
    // and its edges sharp, every pixel of it and around it either white or
    // the background (a picture drawn at another scale and resampled has
    // blended columns and rows at each edge).
    const auto run = area(covered, [](uint32_t p) { return near(p, kWhite, 8); }, 40, *view);
    ASSERT_TRUE(run.has_value()) << "no white run in the view";
    ASSERT_TRUE(run->x >= view->x + 4 && run->y >= view->y + 4) << "run " << *run << " in view " << *view;
    const Rect around{run->x - 4, run->y - 4, run->width + 8, run->height + 8};
    const auto marked = area(covered, [](uint32_t p) { return !near(p, kBackground, 8); }, 1, around);
    ASSERT_TRUE(marked.has_value());
    EXPECT_TRUE(same(*marked, *run)) << "blended edges: white " << *run << ", not background " << *marked;
    int blended = 0;
    for (int y = around.y; y < around.y + around.height; ++y)
      for (int x = around.x; x < around.x + around.width; ++x)
        blended += !near(covered.at(x, y), kWhite, 8) && !near(covered.at(x, y), kBackground, 8);
    EXPECT_EQ(blended, 0) << "pixels between white and the background around " << *run;
    const double cell_width = double(run->width) / kRunCells, cell_height = run->height;
    // Drawn at the output's pixels, every cell is as many whole pixels wide.
    if (scale.device_pixels) { EXPECT_EQ(run->width % kRunCells, 0) << "cells of " << cell_width << " device pixels"; }
    if (!plain_cell) plain_cell = std::make_pair(cell_width, cell_height);
    // The page's text size: the scale-1 cell times the scale, within one
    // CSS pixel (each scale rounds its cell to whole pixels).
    EXPECT_NEAR(cell_width, plain_cell->first * f, f) << "device pixels per column";
    EXPECT_NEAR(cell_height, plain_cell->second * f, f) << "device pixels per row";
    // The run sits where its cells put it: the padding, then whole cells.
    EXPECT_NEAR(run->x - view->x, (kRunColumn - 1) * cell_width, 4 * f) << "run " << *run << " in view " << *view;
    EXPECT_NEAR(run->y - view->y, (kRunRow - 1) * cell_height, 4 * f) << "run " << *run << " in view " << *view;

    // Hidden, the view leaves the box to the page: black under its border,
    // or the terminal's last frame inside the border (one CSS pixel).
    ASSERT_EQ(s.call("hide_embedded_terminal", "{\"projectId\":" + std::to_string(s.project_id) + "}").status, 200);
    std::optional<Rect> box;
    const int border = int(std::ceil(f));
    ASSERT_TRUE(eventually([&] {
      const Image page = s.shot();
      if (auto frame = area(page, [](uint32_t p) { return near(p, kBackground); }); frame && !same(*frame, *view)) {
        box = Rect{frame->x - border, frame->y - border, frame->width + 2 * border, frame->height + 2 * border};
        return true;
      }
      box = area(page, box_black);
      return box.has_value() && !area(page, [](uint32_t p) { return near(p, kBackground); });
    })) << "the view did not hide";
    // Each corner exactly where the box's is, where the client draws at the
    // output's pixels (a one-pixel column of the box beside the view is a
    // fault); within half a CSS pixel where the compositor resamples both.
    const double slack = scale.device_pixels ? 0 : std::max(1.0, f / 2);
    EXPECT_NEAR(view->x, box->x, slack) << "view " << *view << ", box " << *box;
    EXPECT_NEAR(view->y, box->y, slack) << "view " << *view << ", box " << *box;
    EXPECT_NEAR(view->x + view->width, box->x + box->width, slack) << "view " << *view << ", box " << *box;
    EXPECT_NEAR(view->y + view->height, box->y + box->height, slack) << "view " << *view << ", box " << *box;
    EXPECT_GT(box->width, kCssWidth * f / 3);
  }
}

}  // namespace
}  // namespace desktop_test
