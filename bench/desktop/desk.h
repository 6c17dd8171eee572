#pragma once
// The desktop the terminals run on, as the benchmark needs it: where a
// window is, the keyboard, and the screen's pixels. One is an Xvfb with
// openbox (XTest types, MIT-SHM reads), the other a headless sway (a
// virtual keyboard types, screen copy reads, both on one connection); every
// terminal and measure goes through this.

#include <X11/X.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bench/desktop/screen_probe.h"

namespace desktop_bench {

class Desk {
 public:
  virtual ~Desk() = default;
  // What a client needs in its environment to reach this desktop.
  virtual std::map<std::string, std::string> client_env() const = 0;
  // The screen rectangle of the window titled exactly `title`.
  virtual std::optional<Rect> window(const std::string& title) const = 0;
  // Gives the window the keyboard.
  virtual void focus(const std::string& title) const = 0;
  // Clicks the first button at a screen point: what gives a view inside a
  // window the keyboard, as a user's click does.
  virtual void click(int x, int y) const = 0;
  // Puts the window's top-left corner at the screen's.
  virtual void move_to_corner(const std::string& title) const = 0;
  // Sizes the window's content to `width` x `height` pixels.
  virtual void resize(const std::string& title, int width, int height) const = 0;
  virtual std::pair<int, int> screen_size() const = 0;
  // The process that puts the terminals' pictures on the screen (sway, the
  // X server), whose CPU a terminal's output costs too.
  virtual pid_t compositor_pid() const = 0;
  // A reader of a fixed rectangle of the screen.
  virtual std::unique_ptr<ScreenProbe> probe(const Rect& rect) const = 0;
  // A reader for timing keys: where reads wait for the display's next frame,
  // the display shows frames far faster while it lives, so that a read's wait
  // does not hide what the terminal takes.
  virtual std::unique_ptr<ScreenProbe> key_probe(const Rect& rect) const { return probe(rect); }
  // Presses and releases the key of `keysym`, with Control held when asked.
  virtual void type_key(KeySym keysym, bool control = false) const = 0;
};

// Xvfb of that size at 96 dpi, with openbox.
std::unique_ptr<Desk> x11_desk(int width, int height);
// A headless sway with one output of that size at scale 1, every window floating.
std::unique_ptr<Desk> wayland_desk(int width, int height);

}  // namespace desktop_bench
