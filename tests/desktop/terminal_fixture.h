#pragma once
// The fixtures of the terminal's end-to-end tests: the real dovrin under
// Xvfb with openbox, a project's terminal shown in a fixed box of the main
// window running bash without start files, keys typed and the mouse moved
// with xdotool, the terminal's screen text read through the bridge; and a
// project's tab opened in the page.

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop_session.h"

namespace desktop_test {

// The terminal's box in the main window.
constexpr int kBoxX = 40, kBoxY = 60, kBoxWidth = 720, kBoxHeight = 400;

// A program's standard output, or nothing when it failed.
std::string output_of(const std::string& command);

// One app start, its terminal at a bash prompt; `env` is added to dovrin's
// environment.
struct TerminalAtBox {
  explicit TerminalAtBox(const std::map<std::string, std::string>& env = {});

  XDisplay display;
  std::unique_ptr<Child> openbox;
  dovrin_test::TempDir project;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int left = 0, top = 0;

  // The engine's screen of the terminal, rows joined by newlines.
  std::string screen() const;
  bool shows(const std::string& needle, double seconds = test_wait::kHangSeconds) const;
  void type(const std::string& text) const;
  void key(const std::string& keys) const;
  // A command line typed and run; `marker` shows once it has run.
  void run(const std::string& command, const std::string& marker) const;
  // A clear screen and a fresh prompt, with a marker to wait on.
  void fresh_prompt(const std::string& marker) const;

  // A point of the terminal box on the screen.
  std::pair<int, int> at(int x, int y) const;
  void mouse_to(int x, int y) const;
  void click(int x, int y, int button, int repeat = 1) const;
  // An X selection ("primary", "clipboard") as xclip reads it, and set by xclip.
  std::string selection(const char* which) const;
  void set_selection(const char* which, const std::string& text) const;

  // The top quarter of the box as the screen shows it.
  std::vector<uint32_t> top_rows() const;
  // The top rows once a frame is on screen (the box is black before the
  // first one, which comes late on a loaded machine) and two looks 300 ms
  // apart agree.
  std::vector<uint32_t> settled() const;
};

// Shows the project's tab in the main window's page until `done` holds,
// asking again while it does not.
bool open_project_tab(const DovrinDesktop& dovrin, int64_t project_id, const std::string& tab,
                      const std::function<bool()>& done, double seconds = test_wait::kHangSeconds);

}  // namespace desktop_test
