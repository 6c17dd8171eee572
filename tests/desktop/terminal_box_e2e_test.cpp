// The terminal view on the page's box in the real app under Xvfb, the page
// placing it itself: at every way an X11 desktop sets its scale (GDK_SCALE
// with Xft.dpi, XSETTINGS, GDK_DPI_SCALE) the view covers the box to its
// corners and its cells are about as many CSS pixels as at scale 1 (its
// text has the page's size); in small windows the whole box is inside the window;
// without a compositor the page comes back after another window covered it.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "terminal_fixture.h"

namespace desktop_test {
namespace {

// The terminal's background, set in the engine's configuration.
constexpr uint32_t kBackground = 0x123456;

bool near(uint32_t p, uint32_t colour, int tolerance = 24) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
  return true;
}
// The page's box where no view covers it: black under its translucent border.
bool box_black(uint32_t p) { return ((p >> 16) & 0xFF) < 0x20 && ((p >> 8) & 0xFF) < 0x20 && (p & 0xFF) < 0x20; }

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// The window's pixels, as the screen shows them.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  // The bounding box of the rows' runs of at least `run` pixels that match
  // (a large area of the colour, not text drawn in it).
  template <typename Match>
  std::optional<Rect> area(Match match, int run = 40) const {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y) {
      const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
      for (int x = 0; x < width;) {
        int end = x;
        while (end < width && match(row[end])) ++end;
        if (end - x >= run) x0 = std::min(x0, x), x1 = std::max(x1, end), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        x = end + 1;
      }
    }
    if (x1 < 0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
};

// How the desktop sets its scale, and the device pixels it then gives a CSS pixel.
struct Desktop {
  const char* name;
  int xft_dpi;                 // the Xft.dpi resource; 0 for none
  const char* xsettings;       // an XSETTINGS manager's settings; null for none
  std::map<std::string, std::string> env;
  int css_pixel;               // device pixels per CSS pixel
};

// One app on a display of its own with one project, its terminal tab open.
struct BoxSession {
  XDisplay display;
  dovrin_test::TempDir dir;  // the project and the settings
  std::optional<Child> settings_manager, window_manager;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int64_t project_id = 0;

  // With `openbox`, under that window manager (which composites nothing).
  BoxSession(int screen_width, int screen_height, const Desktop& desktop, bool openbox = false)
      : display(screen_width, screen_height) {
    if (openbox) window_manager.emplace(start_openbox(display));
    if (desktop.xft_dpi > 0) {
      const std::string resources = "Xft.dpi:\t" + std::to_string(desktop.xft_dpi) + "\n";
      XChangeProperty(display.x(), DefaultRootWindow(display.x()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
      XSync(display.x(), False);
    }
    if (desktop.xsettings != nullptr) {
      std::ofstream(dir.path() / "xsettingsd.conf") << desktop.xsettings;
      settings_manager.emplace(
          std::vector<std::string>{"xsettingsd", "-c", (dir.path() / "xsettingsd.conf").string()},
          std::map<std::string, std::string>{{"DISPLAY", display.name()}});
      if (!eventually([&] { return display.selection_owned("_XSETTINGS_S0"); }))
        throw std::runtime_error("xsettingsd did not start");
    }
    std::filesystem::create_directories(dir.path() / "project");
    // The shell prints the terminal's size at its start and at every change.
    std::ofstream(dir.path() / "sizes.sh") << "trap 'echo \"size $(stty size)\"' WINCH\necho \"size $(stty size)\"\n"
                                              "while :; do sleep 1000 & wait $!; kill $! 2>/dev/null; done\n";
    auto env = desktop.env;
    env["SHELL"] = "/bin/sh";
    dovrin = std::make_unique<DovrinDesktop>(display, env);
    std::ofstream(dovrin->engine_config())
        << "command = /bin/sh " << (dir.path() / "sizes.sh").string() << "\nbackground = " << std::hex << kBackground
        << std::dec << "\nfont-size = 11\ncursor-color = 123456\n";
    main = started_main_window(display, *dovrin);
    Reply created = call("create_project", nlohmann::json{{"input", {{"name", "box"}, {"localPath", dir.path() / "project"}}}}.dump());
    if (created.status != 200) throw std::runtime_error("create_project: " + created.body);
    project_id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
  }

  // Two more projects that declare `port`: while a process of neither holds
  // it, neither is running, and Resume asks about the taken port in a
  // dialog. The first becomes the session's project.
  void use_projects_with_port(uint16_t port) {
    for (const char* name : {"twin", "ported"}) {
      std::filesystem::create_directories(dir.path() / name / "node_modules");
      std::ofstream(dir.path() / name / "package.json") << "{}";
      Reply analysis = call("analyze_project", nlohmann::json{{"path", dir.path() / name}}.dump());
      if (analysis.status != 200) throw std::runtime_error("analyze_project: " + analysis.body);
      auto project = nlohmann::json::parse(analysis.body);
      project["name"] = name;
      project["ports"] = {port};
      Reply registered = call("register_analyzed_project", nlohmann::json{{"analysis", project}}.dump());
      if (registered.status != 200) throw std::runtime_error("register_analyzed_project: " + registered.body);
      project_id = nlohmann::json::parse(registered.body).at("id").get<int64_t>();
    }
  }

  Reply call(const std::string& command, const std::string& json) {
    return dovrin->call(dovrin->main_token(), command, json);
  }

  // The window's client area at `width` x `height` device pixels.
  bool resize(int width, int height) {
    // Asked again until it holds: the window may still take its own size.
    return eventually([&] {
      display.xdotool("windowmove --sync " + std::to_string(display.frame_of(main)) + " 0 0");
      display.xdotool("windowsize --sync " + std::to_string(main) + " " + std::to_string(width) + " " +
                      std::to_string(height));
      return eventually([&] { return display.size_of(main) == std::make_pair(width, height); }, 3);
    });
  }

  // Shows the project's tab; whether the terminal view then shows (`shown`) or not.
  bool open_tab(const std::string& tab, bool shown, double seconds = test_wait::kHangSeconds) {
    return open_project_tab(*dovrin, project_id, tab, [&] { return view().has_value() == shown; }, seconds);
  }

  Shot shot() const {
    auto [left, top] = display.position_of(main);
    auto [width, height] = display.size_of(main);
    Shot s{width, height, display.screen_pixels(left, top, width, height)};
    if (s.pixels.size() != size_t(width) * size_t(height)) s = {};
    return s;
  }
  // Where the window shows the terminal.
  std::optional<Rect> view() const {
    return shot().area([](uint32_t p) { return near(p, kBackground); });
  }

  std::string screen() const { return terminal_screen(*dovrin, project_id); }
  // The terminal's rows and columns as its program last heard them.
  std::optional<std::pair<int, int>> grid() const { return last_size(screen()); }
  // The view once it and the terminal's size stay as they are.
  std::optional<Rect> settled_view() {
    std::optional<Rect> seen;
    std::optional<std::pair<int, int>> size;
    int same = 0;
    eventually([&] {
      auto now = view();
      auto now_size = grid();
      const bool unchanged = now && seen && now->x == seen->x && now->y == seen->y && now->width == seen->width &&
                             now->height == seen->height && now_size && now_size == size;
      same = unchanged ? same + 1 : 0;
      seen = now;
      size = now_size;
      return same >= 5;
    });
    return same >= 5 ? seen : std::nullopt;
  }
};

// The page's CSS viewport every desktop gets, in CSS pixels.
constexpr int kCssWidth = 900, kCssHeight = 640;

const Desktop kDesktops[] = {
    {"plain at 96 dpi", 96, nullptr, {}, 1},
    {"GDK_SCALE=2 at Xft.dpi 192", 192, nullptr, {{"GDK_SCALE", "2"}}, 4},
    {"XSETTINGS scale 2", 0, "Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n", {}, 2},
    {"XSETTINGS scale 2 with GDK_DPI_SCALE=0.5", 0, "Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n",
     {{"GDK_DPI_SCALE", "0.5"}}, 1},
};

// Each desktop: the window holds the same CSS viewport; the view covers the
// box the page draws (seen once the view is hidden) to its four corners,
// and the terminal's cells are as large as at scale 1 in CSS pixels.
TEST(TerminalBox, EveryDesktopScaleCoversTheBoxAndKeepsThePagesTextSize) {
  std::optional<std::pair<double, double>> plain_cell;
  for (const Desktop& desktop : kDesktops) {
    SCOPED_TRACE(desktop.name);
    const int f = desktop.css_pixel;
    BoxSession s(kCssWidth * f + 64, kCssHeight * f + 64, desktop);
    ASSERT_TRUE(s.resize(kCssWidth * f, kCssHeight * f));
    ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
    const auto view = s.settled_view();
    ASSERT_TRUE(view.has_value()) << "the view never settled";
    const auto grid = s.grid();
    ASSERT_TRUE(grid.has_value()) << s.screen();
    // No part of the box is left uncovered.
    const Shot covered = s.shot();
    EXPECT_FALSE(covered.area(box_black).has_value()) << "the box shows beside the view at " << *view;

    // Hidden, the view leaves the box to the page: black under its border,
    // then, once the host has sent it, the terminal's last frame inside the
    // border (one CSS pixel).
    ASSERT_EQ(s.call("hide_embedded_terminal", "{\"projectId\":" + std::to_string(s.project_id) + "}").status, 200);
    std::optional<Rect> box;
    ASSERT_TRUE(eventually([&] {
      const Shot page = s.shot();
      if (auto frame = page.area([](uint32_t p) { return near(p, kBackground); }); frame && frame != view) {
        box = Rect{frame->x - f, frame->y - f, frame->width + 2 * f, frame->height + 2 * f};
        return true;
      }
      box = page.area(box_black);
      return box.has_value() && !page.area([](uint32_t p) { return near(p, kBackground); });
    })) << "the view did not hide";
    // Each corner of the box exactly the view's: the page draws the box's
    // edges at device pixels, and the view covers it to the device pixel (a
    // one-pixel column of the box beside the view is a fault).
    EXPECT_EQ(*view, *box) << "view " << *view << ", box " << *box;
    EXPECT_GT(box->width, kCssWidth * f / 3);
    // The terminal's text is as large as the page's: its cells, in CSS
    // pixels, about those at scale 1 (cells are whole device pixels, and
    // the box holds a part of a cell beyond the last row and column).
    const double row = double(view->height) / f / grid->first, column = double(view->width) / f / grid->second;
    if (!plain_cell) plain_cell = std::make_pair(row, column);
    EXPECT_NEAR(row, plain_cell->first, plain_cell->first * 0.15) << "CSS pixels per row";
    EXPECT_NEAR(column, plain_cell->second, plain_cell->second * 0.15) << "CSS pixels per column";
  }
}

// Small windows: the whole view inside the window, every row of the
// terminal (its prompt the last) on screen, and the rows it has fit the view.
TEST(TerminalBox, SmallWindowsShowTheWholeTerminal) {
  BoxSession s(1100, 800, kDesktops[0]);
  ASSERT_TRUE(s.resize(1000, 760));
  ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
  for (const auto& [width, height] : {std::pair{900, 600}, std::pair{800, 600}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    std::optional<Rect> view;
    // Sized again should the window have taken another size meanwhile.
    ASSERT_TRUE(eventually([&] {
      if (!s.resize(width, height)) return false;
      view = s.settled_view();
      return view && s.display.size_of(s.main) == std::make_pair(width, height);
    })) << "the window never kept its size";
    EXPECT_LE(view->right(), width) << *view;
    EXPECT_LE(view->bottom(), height) << *view;
    const auto grid = s.grid();
    ASSERT_TRUE(grid.has_value()) << s.screen();
    EXPECT_GE(grid->first, 3) << "rows";
    // Rows of 19 pixels or more at 11 points: all of them in the part of the
    // view the window shows.
    EXPECT_LE(grid->first * 19, view->height) << "rows";
  }
}

// Pixels of two shots that differ by more than a little.
int differing(const Shot& a, const Shot& b, Rect* where = nullptr) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0, x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (near(a.at(x, y), b.at(x, y), 8)) continue;
      ++n;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (where != nullptr) *where = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return n;
}

// Without a compositor, a window raised over the app and taken away again
// leaves the app to draw what it uncovers: the page comes back, the
// terminal too, and the pointer never moves.
TEST(TerminalBox, ThePageComesBackAfterAWindowWasOverItWithoutACompositor) {
  BoxSession s(1300, 900, kDesktops[0], true);
  ASSERT_FALSE(s.display.selection_owned("_NET_WM_CM_S0"));
  ASSERT_TRUE(s.resize(1000, 700));
  ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
  ASSERT_TRUE(s.settled_view().has_value());
  s.display.xdotool("mousemove 1250 850");  // off the app, and left there
  Shot before;
  ASSERT_TRUE(eventually([&] {
    Shot now = s.shot();
    const bool same = differing(now, before) == 0;
    before = now;
    return same;
  })) << "the window never stopped changing";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "raised, then minimized" : "raised, then closed");
    auto [left, top] = s.display.position_of(s.main);
    Child cover({"xterm", "-T", "cover", "-geometry", "140x50+" + std::to_string(left) + "+" + std::to_string(top)},
                {{"DISPLAY", s.display.name()}});
    std::optional<Window> over;
    ASSERT_TRUE(eventually([&] { return (over = s.display.find_window("cover")) && s.display.is_viewable(*over); }));
    s.display.xdotool("windowraise " + std::to_string(s.display.frame_of(*over)));
    ASSERT_TRUE(eventually([&] { return differing(s.shot(), before) > 100000; })) << "the cover never covered the app";
    if (round == 0) {
      s.display.xdotool("windowminimize --sync " + std::to_string(*over));
    } else {
      s.display.xdotool("windowunmap --sync " + std::to_string(*over));
    }
    int left_over = -1;
    Rect where;
    EXPECT_TRUE(eventually([&] { return (left_over = differing(s.shot(), before, &where)) == 0; }))
        << left_over << " pixels did not come back, within " << where;
  }
}

// A port of the test's own, listened on and so taken.
struct HeldPort {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  uint16_t port = 0;
  HeldPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no port to hold");
    port = ntohs(address.sin_port);
  }
  ~HeldPort() { close(fd); }
};

int brightness(uint32_t p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); }

// A modal dialog over the terminal: the view hides, and the box shows the
// terminal as it was (its text too), dimmed as much as the page around it.
TEST(TerminalBox, UnderADialogTheBoxShowsTheTerminalDimmedLikeThePage) {
  HeldPort held;
  BoxSession s(1100, 800, kDesktops[0]);
  s.use_projects_with_port(held.port);
  ASSERT_TRUE(s.resize(1000, 700));
  ASSERT_TRUE(s.open_tab("terminal", true)) << "the page never placed the terminal: " << s.dovrin->error_output();
  const auto view = s.settled_view();
  ASSERT_TRUE(view.has_value());
  const Shot before = s.shot();
  // Resume: the page's accent-coloured button right of the sidebar (224
  // pixels wide, its current item in the same colour), above the box.
  Shot page = before;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < 230; ++x) page.pixels[size_t(y) * size_t(page.width) + size_t(x)] = 0;
  const auto resume = page.area([](uint32_t p) {
    return ((p >> 16) & 0xFF) > 0x70 && ((p >> 8) & 0xFF) < 0x70 && (p & 0xFF) > 0x90;
  }, 12);
  ASSERT_TRUE(resume && resume->x > 150 && resume->bottom() < view->y) << "no Resume button: " << (resume ? *resume : Rect{}) << " view " << *view;
  auto [left, top] = s.display.position_of(s.main);
  s.display.xdotool("mousemove --sync " + std::to_string(left + resume->x + resume->width / 2) + " " +
                    std::to_string(top + resume->y + resume->height / 2) + " click 1");

  // The dialog is up in the window's middle (the page behind it dimmed) and
  // the view hidden. Looked at beside the dialog: the box's right quarter,
  // the page just above it.
  const int px = view->right() - 8, py = view->y - 6;
  const auto in_box = [&](const Shot& shot, int x0, int x1, auto count) {
    int n = 0;
    for (int y = view->y + 4; y < view->bottom() - 4; y += 2)
      for (int x = x0; x < x1; x += 2) n += count(shot.at(x, y));
    return n;
  };
  const int right = view->x + view->width * 3 / 4;
  const auto in_right = [&](const Shot& shot, auto count) { return in_box(shot, right, view->right() - 4, count); };
  const int box_pixels = in_right(before, [](uint32_t) { return 1; });
  Shot under;
  ASSERT_TRUE(eventually([&] {
    under = s.shot();
    return under.width == before.width && brightness(under.at(px, py)) < brightness(before.at(px, py)) - 30 &&
           in_right(under, [](uint32_t p) { return near(p, kBackground, 2); }) < box_pixels / 10;
  })) << "no dialog, or the view still shows";
  // The page's dimming: its factor from a pixel of the page.
  const double dim = double(brightness(under.at(px, py))) / brightness(before.at(px, py));
  const uint32_t dimmed = (uint32_t((kBackground >> 16) * dim) << 16) | (uint32_t(((kBackground >> 8) & 0xFF) * dim) << 8) |
                          uint32_t((kBackground & 0xFF) * dim);
  int black = 0, terminal = 0;
  EXPECT_TRUE(eventually([&] {
    under = s.shot();
    black = in_right(under, box_black);
    terminal = in_right(under, [&](uint32_t p) { return near(p, dimmed, 8); });
    return black < box_pixels / 100 && terminal > box_pixels * 8 / 10;
  })) << "of " << box_pixels << " pixels of the box, " << black << " are black and " << terminal
      << " the terminal's background dimmed by " << dim;
  // The terminal's text, dimmed too: the start of its first line ("size
  // ..."), left of the dialog, in the foreground's light colour.
  EXPECT_GT(in_box(under, view->x + 2, view->x + 40, [](uint32_t p) { return brightness(p) > 300; }), 10)
      << "no text in the box";
}

}  // namespace
}  // namespace desktop_test
