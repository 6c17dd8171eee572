#include "terminals.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace desktop_bench {

namespace fs = std::filesystem;
using desktop_test::eventually;

namespace {

// The environment every terminal gets: the desktop, a home of its own (no
// user configuration), no session bus, the driver's shell, software GL.
std::map<std::string, std::string> environment(const Desk& desk, const fs::path& home) {
  for (const char* dir : {"config", "data", "cache", "run"}) fs::create_directories(home / dir);
  fs::permissions(home / "run", fs::perms::owner_all);
  auto env = desk.client_env();
  env.insert({{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
          {"NO_AT_BRIDGE", "1"},
          {"SHELL", "/bin/sh"},
          {"LIBGL_ALWAYS_SOFTWARE", "1"}});
  return env;
}

std::string font_size() {
  std::ostringstream out;
  out << kFontPoints;
  return out.str();
}

// Each peer's command line for a window titled `title` running `program`.
std::vector<std::string> peer_argv(const std::string& name, const std::string& title,
                                   const std::vector<std::string>& program) {
  const std::string columns = std::to_string(kColumns), rows = std::to_string(kRows);
  std::vector<std::string> argv;
  if (name == "xterm") {
    argv = {"xterm", "-T", title, "-fa", "JetBrains Mono", "-fs", font_size(), "-geometry", columns + "x" + rows, "-e"};
  } else if (name == "kitty") {
    argv = {"kitty", "--config", "NONE", "--title", title,
            "-o", "font_family=JetBrains Mono", "-o", "font_size=" + font_size(),
            "-o", "initial_window_width=" + columns + "c", "-o", "initial_window_height=" + rows + "c",
            "-o", "remember_window_size=no", "-o", "linux_display_server=x11"};
  } else if (name == "foot") {
    argv = {"foot", "--title", title, "--font", "JetBrains Mono:size=" + font_size(),
            "--window-size-chars", columns + "x" + rows};
  } else if (name == "alacritty") {
    argv = {"alacritty", "--title", title,
            "-o", "font.normal.family=JetBrains Mono", "-o", "font.size=" + font_size(),
            "-o", "window.dimensions.columns=" + columns, "-o", "window.dimensions.lines=" + rows,
            "-e"};
  } else {
    throw std::runtime_error("no such peer: " + name);
  }
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

class Peer final : public Terminal {
 public:
  Peer(const Desk& desk, const std::string& name, const fs::path& folder)
      : Terminal(desk, folder),
        title_("bench-" + name),
        child_(peer_argv(name, title_, driver_.argv()), environment(desk, folder / "home")) {
    if (!eventually([&] { return child_.running() && desk.window(title_); }, 60))
      throw std::runtime_error(child_.running() ? "no window within 60 s" : "it exited at start");
    focus();
  }
  pid_t pid() const override { return child_.pid(); }
  Rect area() const override { return desk_.window(title_).value_or(Rect{}); }
  void focus() const override { desk_.focus(title_); }

 private:
  std::string title_;
  desktop_test::Child child_;
};

}  // namespace

std::optional<std::pair<int, int>> Terminal::grid() const {
  if (!driver_.run("stty size > " + driver_.file("size").string() + "; : > " + driver_.file("size.done").string()))
    return std::nullopt;
  auto text = driver_.answer("size", 30);
  int rows = 0, columns = 0;
  if (!text || !(std::istringstream(*text) >> rows >> columns)) return std::nullopt;
  return std::pair{rows, columns};
}

bool peer_installed(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

std::unique_ptr<Terminal> start_peer(const Desk& desk, const std::string& name, const fs::path& folder) {
  return std::make_unique<Peer>(desk, name, folder);
}

namespace {
// Where the view goes in the page, in window pixels (a content scale of 1).
constexpr int kBoxX = 20, kBoxY = 40;
constexpr int kPadding = 2;  // window-padding-x and -y
const std::string kTitle = "Dovrin";  // the main window's

}  // namespace

Dovrin::Dovrin(const Desk& desk, const fs::path& folder, const fs::path& shader_cache)
    : Terminal(desk, folder), app_([&] {
        auto env = desk.client_env();
        env["SHELL"] = "/bin/sh";
        env["MESA_SHADER_CACHE_DIR"] = shader_cache.string();
        return env;
      }()),
      project_(folder / "project") {
  fs::create_directories(project_);
  const auto config = app_.home() / "config" / "halvane";
  fs::create_directories(config);
  std::ofstream(config / "config") << "command = " << driver_.argv()[0] << " " << driver_.argv()[1]
                                   << "\nfont-family = JetBrains Mono\nfont-size = " << font_size()
                                   << "\nwindow-padding-x = " << kPadding
                                   << "\nwindow-padding-y = " << kPadding << "\n";
  if (!app_.wait_started()) throw std::runtime_error("dovrin did not start: " + app_.error_output());
  if (!eventually([&] { return desk.window(kTitle).has_value(); }, 60))
    throw std::runtime_error("the main window never showed: " + app_.error_output());
  desk.move_to_corner(kTitle);
}

Rect Dovrin::area() const {
  const Rect window = desk_.window(kTitle).value_or(Rect{});
  return {window.x + kBoxX, window.y + kBoxY, box_width_, box_height_};
}

// The window activated and the view clicked: the view has the keyboard, as
// a peer's window has once activated (our terminal polls its pty and blinks
// its cursor only then), so that every terminal is measured in one state.
void Dovrin::focus() const {
  desk_.focus(kTitle);
  if (box_width_ <= 0 || box_height_ <= 0) return;
  const Rect view = area();
  desk_.click(view.x + view.width / 2, view.y + view.height / 2);
}

bool Dovrin::show_box(int width, int height) {
  // The window grows to hold the box, as far as the screen lets it.
  const auto [screen_width, screen_height] = desk_.screen_size();
  const auto size = [&] {
    const Rect window = desk_.window(kTitle).value_or(Rect{});
    return std::pair{window.width, window.height};
  };
  auto [window_width, window_height] = size();
  const int need_width = std::min(screen_width - 40, kBoxX + width + 20);
  const int need_height = std::min(screen_height - 60, kBoxY + height + 20);
  if (window_width < need_width || window_height < need_height) {
    const auto wanted = std::pair{std::max(window_width, need_width), std::max(window_height, need_height)};
    desk_.resize(kTitle, wanted.first, wanted.second);
    // A compositor sizes the window on its own time.
    eventually([&] { return size() == wanted; }, 10);
  }
  std::tie(window_width, window_height) = size();
  box_width_ = std::min(width, window_width - kBoxX);
  box_height_ = std::min(height, window_height - kBoxY);
  const std::string args = R"({"projectId":1,"workingDirectory":")" + project_.string() + R"(","x":)" +
                           std::to_string(kBoxX) + R"(,"y":)" + std::to_string(kBoxY) + R"(,"width":)" +
                           std::to_string(box_width_) + R"(,"height":)" + std::to_string(box_height_) + "}";
  const auto shown = app_.call(app_.main_token(), "show_embedded_terminal", args);
  return shown.status == 200;
}

void Dovrin::open_terminal_view() {
  // A first guess, then the box that gives 120x40 for the cell the shell reports.
  int width = 1000, height = 760;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!show_box(width, height)) throw std::runtime_error("show_embedded_terminal failed: " + app_.error_output());
    focus();
    // The shell learns the new size a moment later: take it once it holds.
    auto cells = grid();
    for (int look = 0; look < 20 && cells; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto again = grid();
      if (again == cells) break;
      cells = again;
    }
    if (!cells) throw std::runtime_error("the terminal's shell never answered: " + app_.error_output());
    auto [rows, columns] = *cells;
    if (rows == kRows && columns == kColumns) return;
    if (rows <= 0 || columns <= 0) break;
    const double cell_width = double(box_width_ - 2 * kPadding) / columns;
    const double cell_height = double(box_height_ - 2 * kPadding) / rows;
    const int next_width = 2 * kPadding + int(std::ceil(kColumns * cell_width + cell_width / 2));
    const int next_height = 2 * kPadding + int(std::ceil(kRows * cell_height + cell_height / 2));
    // A box the window cannot make any larger: as close as it gets.
    if (next_width == width && next_height == height) return;
    width = next_width;
    height = next_height;
  }
}

}  // namespace desktop_bench
