#pragma once
// A headless Wayland desktop of the test's own: sway with one virtual output
// of a chosen size and scale, started as an unprivileged user (sway refuses
// root) in a private runtime folder whose socket the test's clients reach by
// its path. wtype types on it, grim reads its pixels, swaymsg tells where
// windows are. The real dovrin runs on it through DovrinDesktop with
// `client_env()`.

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop_test {

class Child;

struct WaylandOptions {
  int width = 1280, height = 800;  // the output's mode, in pixels
  double scale = 1;                // the output's scale: 1, 1.5, 2, ...
  std::string config;              // more lines for sway's configuration
  // An idle wtype that keeps a keyboard on the seat for wtype's runs; off
  // where the test brings a keyboard of its own (SwayDesktop).
  bool wtype_keyboard = true;
};

// A rectangle in the compositor's layout (logical pixels).
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Pixels as 0xRRGGBB, row by row; at scale 2 a logical pixel is 2 × 2 of them.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // When the compositor showed the frame they come from (CLOCK_MONOTONIC
  // nanoseconds); 0 when it does not say.
  int64_t shown_ns = 0;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The bounding box of the pixels of exactly `colour`, if any.
inline std::optional<Rect> colour_box(const Image& image, uint32_t colour) {
  int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y) == colour)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return std::nullopt;
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class WaylandDisplay {
 public:
  explicit WaylandDisplay(WaylandOptions options = {});
  ~WaylandDisplay();
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;

  const WaylandOptions& options() const { return options_; }
  // The compositor's socket, as a path that WAYLAND_DISPLAY may hold.
  const std::string& socket() const { return socket_; }
  // What a GTK client needs to reach this desktop and nothing else
  // (WAYLAND_DISPLAY, GDK_BACKEND=wayland, DISPLAY unset by DovrinDesktop).
  std::map<std::string, std::string> client_env() const;

  // Runs wtype with `args` (already quoted for a shell); its exit status.
  int wtype(const std::string& args) const;
  // Types `text` as it stands.
  int type(const std::string& text) const;
  // Runs swaymsg with `args`; its standard output, or nothing on failure.
  std::optional<std::string> swaymsg(const std::string& args) const;
  // The layout rectangle of the first window whose title is `title`.
  std::optional<Rect> window_rect(const std::string& title) const;
  // Whether the window titled `title` has the keyboard focus.
  bool focused(const std::string& title) const;
  // The output's pixels in a layout rectangle, at the output's scale.
  std::optional<Image> pixels(const Rect& area) const;
  // The compositor's process.
  pid_t compositor_pid() const { return sway_; }

 private:
  std::string run_env() const;
  WaylandOptions options_;
  std::string runtime_;  // the compositor's XDG_RUNTIME_DIR
  std::string client_runtime_;  // the test's own tools'
  std::string socket_, ipc_;
  pid_t sway_ = -1;
  // A keyboard for the whole session (an idle wtype), so that the seat never
  // loses its keyboard between two wtype runs: a keyboard that comes with
  // its first key pressed has that press only in the focus event, which
  // clients do not type.
  std::unique_ptr<Child> keyboard_;
};

// The user a compositor runs as: ourselves, or `nobody` when we are root
// (sway refuses root; GNOME Shell wants a user's session).
struct UnprivilegedUser {
  uid_t uid;
  gid_t gid;
};
UnprivilegedUser unprivileged_user();
// Becomes `user` in a child before its exec; false when that fails.
bool become(const UnprivilegedUser& user);

// `text` quoted for a POSIX shell.
std::string shell_quoted(const std::string& text);

}  // namespace desktop_test
