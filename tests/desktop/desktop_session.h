#pragma once
// An Xvfb display of the test's own, and the real `dovrin` in desktop mode on
// it (temporary HOME and XDG folders, no session bus, WebKit's sandbox off).

#include <X11/Xlib.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "test_support.h"

namespace desktop_test {

class XDisplay {
 public:
  XDisplay();  // starts Xvfb and connects to it
  ~XDisplay();
  const std::string& name() const { return name_; }  // ":N"
  Display* x() const { return display_; }

  // The top-level window whose title is exactly `title`.
  std::optional<Window> find_window(const std::string& title) const;
  bool is_viewable(Window w) const;
  std::pair<int, int> size_of(Window w) const;
  // How many different colours the window shows, and whether its centre pixel is black.
  int colour_count(Window w) const;
  // The window manager's close request (WM_DELETE_WINDOW).
  void request_close(Window w) const;
  // Runs xdotool on this display; its exit status.
  int xdotool(const std::string& args) const;

 private:
  pid_t xvfb_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

struct Reply {
  int status = 0;
  std::string body;
};

class DovrinDesktop {
 public:
  // Starts dovrin on `display`; `env` is added to its environment.
  DovrinDesktop(const XDisplay& display, std::map<std::string, std::string> env = {});
  ~DovrinDesktop();

  // Waits for the two window lines; false when the process ended first.
  bool wait_started(double seconds = 60);
  // Waits for the process to end; its exit status, or nothing on time-out.
  std::optional<int> wait_exit(double seconds = 60);
  bool running();
  std::string error_output() const;

  Reply call(const std::string& token, const std::string& command, const std::string& json) const;
  uint16_t port() const { return port_; }
  const std::string& main_token() const { return main_token_; }
  const std::string& launcher_token() const { return launcher_token_; }
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  dovrin_test::TempDir home_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  uint16_t port_ = 0;
  std::string main_token_, launcher_token_;
};

}  // namespace desktop_test
