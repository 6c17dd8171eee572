#pragma once
// What a desktop test needs of a headless Wayland compositor of its own,
// whichever it is (sway, GNOME Shell, KWin): the environment a GTK client
// needs to reach it and nothing else, keys typed as a person types them on
// the compositor's own keyboard layout, where a window is, whether it has
// the keyboard, and the output's pixels. Each compositor's class starts it
// as an unprivileged user in a private runtime folder and stops it with
// everything it started.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "wayland_session.h"  // Rect, Image

namespace desktop_test {

struct DesktopOptions {
  int width = 1280, height = 800;  // the output's mode, in pixels
  double scale = 1;                // the output's scale
  std::string layout = "us";       // the keyboard's XKB layout ("us", "de", ...)
};

// Modifiers held while a key is pressed.
enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

class WaylandDesktop {
 public:
  virtual ~WaylandDesktop() = default;
  // "sway", "GNOME Shell", "KWin": for messages.
  virtual std::string name() const = 0;
  virtual const DesktopOptions& options() const = 0;
  // WAYLAND_DISPLAY (a path), GDK_BACKEND=wayland, the runtime folder,
  // whatever bus the client must share with the compositor, and what the
  // desktop's session tells its programs of itself (XDG_CURRENT_DESKTOP,
  // sway's SWAYSOCK).
  virtual std::map<std::string, std::string> client_env() const = 0;
  // Types UTF-8 text through the compositor's keyboard, each character as
  // the layout's keys that make it (Shift, AltGr included); false when a
  // character has no key on the layout or the compositor refused a key.
  virtual bool type(const std::string& text) = 0;
  // Switches the keyboard to another XKB layout while the desktop runs, as a
  // user does in its settings; false where it cannot (a test then starts
  // another desktop on that layout).
  virtual bool set_layout(const std::string& layout) {
    (void)layout;
    return false;
  }
  // Changes the output's scale while the desktop runs, as a user does in its
  // display settings; false where it cannot.
  virtual bool set_scale(double scale) {
    (void)scale;
    return false;
  }
  // Presses and releases one key, by its XKB keysym name ("Return",
  // "Escape", "a", "F1"), with `modifiers` held.
  virtual bool key(const std::string& keysym, unsigned modifiers = 0) = 0;
  // Clicks the left button at a layout point; false where the desktop has
  // no pointer for the tests.
  virtual bool click(int x, int y) const {
    (void)x, (void)y;
    return false;
  }
  // The layout rectangle (logical pixels) of the first window titled `title`.
  virtual std::optional<Rect> window_rect(const std::string& title) const = 0;
  // Whether the window titled `title` has the keyboard focus.
  virtual bool focused(const std::string& title) const = 0;
  // The output's pixels in a layout rectangle, at the output's scale.
  virtual std::optional<Image> pixels(const Rect& area) const = 0;
};

}  // namespace desktop_test
