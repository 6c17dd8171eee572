#pragma once
// An Xvfb display of the test's own, and the real `dovrin` in desktop mode on
// it (temporary HOME and XDG folders, no session bus unless the test starts
// one, WebKit's sandbox off); a window manager, a compositor and a session
// bus for the tests that need them.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test_wait.h"
#include "test_support.h"
#include "xvfb.h"

namespace desktop_test {

// A program of the test's own, ended (SIGTERM, then SIGKILL) when it goes.
class Child {
 public:
  Child() = default;
  // Runs `argv` with `env` added to the environment; output to /dev/null.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~Child();
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&&) = delete;
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class XDisplay {
 public:
  // Starts Xvfb, with `extra` on its command line, and connects to it.
  explicit XDisplay(int width = 1600, int height = 1000, const std::vector<std::string>& extra = {});
  ~XDisplay();
  const std::string& name() const { return name_; }  // ":N"
  Display* x() const { return display_; }

  // The top-level window whose title is exactly `title`; a shown one when
  // several have it.
  std::optional<Window> find_window(const std::string& title) const;
  bool is_viewable(Window w) const;
  std::pair<int, int> size_of(Window w) const;
  // The top-level window that holds `w`: its window manager's frame, or `w`.
  Window frame_of(Window w) const;
  // Where the window's top-left corner is on the screen.
  std::pair<int, int> position_of(Window w) const;
  // Whether a client owns the selection `name` ("_NET_WM_CM_S0": a compositor).
  bool selection_owned(const char* name) const;
  // What the screen shows in the rectangle, as 0xRRGGBB per pixel, row by row.
  std::vector<uint32_t> screen_pixels(int x, int y, int width, int height) const;
  // How many different colours the window shows, and whether its centre pixel is black.
  int colour_count(Window w) const;
  // The window manager's close request (WM_DELETE_WINDOW).
  void request_close(Window w) const;
  // Runs xdotool on this display; its exit status.
  int xdotool(const std::string& args) const;
  // The X server's process.
  pid_t server_pid() const { return xvfb_ ? xvfb_->pid() : -1; }

 private:
  std::unique_ptr<dovrin_test::Xvfb> xvfb_;
  std::string name_;
  Display* display_ = nullptr;
};

// Openbox on `display`, once it manages windows; throws when it never does.
// It names itself on the root window before its start-up is done, and a
// window mapped in between is never managed: it stays unmapped for good.
Child start_openbox(const XDisplay& display);

// A private D-Bus session bus (dbus-daemon) for the tray's menu.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  const std::string& address() const { return address_; }
  // Runs `gdbus` with `args` on this bus; its standard output, or nothing on failure.
  std::optional<std::string> gdbus(const std::string& args) const;

 private:
  dovrin_test::TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A panel that shows tray icons, as far as an application can tell: the
// StatusNotifier watcher on `bus`, saying that a host is registered, and
// taking the items that register with it. Runs on a thread of its own.
class TrayHost {
 public:
  explicit TrayHost(const SessionBus& bus);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The tray's D-Bus menu as a panel sees it: the layout and a click on an item.
class TrayMenuClient {
 public:
  explicit TrayMenuClient(const SessionBus& bus) : bus_(bus) {}
  // Finds the bus name that exports the menu; false when none does yet.
  bool find();
  // The properties of the item labelled `label`, as gdbus prints them.
  std::optional<std::string> item(const std::string& label) const;
  // Sends the "clicked" event to the item labelled `label`.
  bool click(const std::string& label) const;

 private:
  std::optional<std::string> layout() const;
  const SessionBus& bus_;
  std::string owner_;
};

struct Reply {
  int status = 0;
  std::string body;
};

class DovrinDesktop {
 public:
  // Starts dovrin on `display`; `env` is added to its environment.
  DovrinDesktop(const XDisplay& display, std::map<std::string, std::string> env = {});
  // Starts dovrin on the display that `env` names (a Wayland socket), with
  // neither the test's DISPLAY nor its WAYLAND_DISPLAY.
  explicit DovrinDesktop(std::map<std::string, std::string> env);
  ~DovrinDesktop();

  // Waits for the two window lines it writes to the test seam; false when
  // the process ended first.
  bool wait_started(double seconds = test_wait::kHangSeconds);
  // Waits for the process to end; its exit status, or nothing on time-out.
  std::optional<int> wait_exit(double seconds = test_wait::kHangSeconds);
  bool running();
  std::string error_output() const;

  // Starts the program once more with the same home and environment (a
  // second launch by the user) and waits for it to end: its exit status, or
  // nothing when it does not end. Its standard error goes to `stderr-again.txt`.
  std::optional<int> launch_again(const std::vector<std::string>& args = {}) const;
  // The same without waiting: the new process.
  pid_t start_again(const std::vector<std::string>& args = {}) const;
  std::string again_error_output() const;

  Reply call(const std::string& token, const std::string& command, const std::string& json) const;
  // Whether the page hears that the global shortcut registered.
  bool shortcut_registered(const std::string& shortcut) const;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& main_token() const { return main_token_; }
  const std::string& launcher_token() const { return launcher_token_; }
  const std::filesystem::path& home() const { return home_.path(); }
  // The engine's settings file, read when the first terminal starts; its
  // folder is made.
  std::filesystem::path engine_config() const;

 private:
  dovrin_test::TempDir home_;
  std::map<std::string, std::string> env_;  // what the program was started with
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string main_token_, launcher_token_;
};

// Whether two 0xRRGGBB colours are within 24 of each other in every channel.
bool near_colour(uint32_t a, uint32_t b);

// Where the main window's sidebar highlights its current item: the middle
// row of the tallest band of its purple, or nothing while none is highlighted.
std::optional<int> highlight_row(const XDisplay& display, Window main);

// Whether the condition holds within `seconds`, looking every 100 ms.
bool eventually(const std::function<bool()>& condition, double seconds = test_wait::kHangSeconds);

// Waits for dovrin's start and then for its main window to show; throws,
// with dovrin's error output, when either never comes.
Window started_main_window(const XDisplay& display, DovrinDesktop& dovrin);

struct AppWindows {
  Window main = 0, launcher = 0;
};
// The two windows once the main one shows (the launcher exists from the
// start, hidden); throws, with dovrin's error output, when they never do.
AppWindows shown_windows(const XDisplay& display, const DovrinDesktop& dovrin,
                         double seconds = test_wait::kHangSeconds);
// Presses `keys` until the launcher shows: the first press may reach the
// server before the grab is in place.
bool press_until_shown(const XDisplay& display, Window launcher, const std::string& keys);

// The terminal's background in `start_with_still_terminal`.
constexpr uint32_t kStillBackground = 0x123456;
// Dovrin on the Wayland display `env` names, with a still terminal (/bin/sh,
// no blinking cursor, the cursor in the background's colour) and one project
// `name` of the folder `project`, made here: the app and the project's id.
// Throws, with dovrin's error output, when either never comes.
std::pair<std::unique_ptr<DovrinDesktop>, int64_t> start_with_still_terminal(std::map<std::string, std::string> env,
                                                                           const std::filesystem::path& project,
                                                                           const std::string& name);

// The text project `project_id`'s terminal shows, as the bridge answers it
// to the main window; empty while it has no terminal.
std::string terminal_screen(const DovrinDesktop& dovrin, int64_t project_id);
// The rows and columns of the last "size ROWS COLUMNS" line on a screen (a
// shell's `echo "size $(stty size)"`): the size its program last heard.
std::optional<std::pair<int, int>> last_size(const std::string& screen);

// The live processes whose parent is `parent` and whose name is `name`.
std::set<pid_t> children_named(pid_t parent, const std::string& name);

}  // namespace desktop_test
