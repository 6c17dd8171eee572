/*
 * Drives a live terminal for other tests: starts the program under a window manager, opens project
 * 1's terminal in a fixed box, then types, clicks and reads back through xdotool, xclip, the
 * engine's text and screen pixels. Building a TerminalAtBox does the whole start-up, so its
 * methods can assume a prompt and keyboard focus. Pointer and pixel methods turn box coordinates
 * into screen ones with the window position read once at start-up, so the window must stay put. A
 * separate helper opens a project's tab by sending the page an action until a condition holds.
 */
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include "terminal_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

namespace desktop_test {

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Appends by byte count, so output holding NUL bytes is kept whole.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The order matters: the configuration must be written before the show request, which starts the
// shell. A refused show or a prompt that never appears throws, so no test runs against a
// half-started terminal.
TerminalAtBox::TerminalAtBox(const std::map<std::string, std::string>& env) {
  openbox = std::make_unique<Child>(start_openbox(display));
  std::map<std::string, std::string> all{{"SHELL", "/bin/bash"}};
  // insert leaves keys already present alone, so a SHELL in `env` does not replace /bin/bash.
  all.insert(env.begin(), env.end());
  dovrin = std::make_unique<DovrinDesktop>(display, all);
  // The engine times clicks as it handles them: on a loaded machine the
  // main loop may take longer between a double-click's two presses than
  // the desktop's interval.
  std::ofstream(dovrin->engine_config()) << "command = /bin/bash --norc --noprofile\nclick-repeat-interval = 60000\n";
  main = started_main_window(display, *dovrin);
  std::tie(left, top) = display.position_of(main);
  std::string args = R"({"projectId":1,"workingDirectory":")" + project.path().string() + R"(","x":)" +
                     std::to_string(kBoxX) + R"(,"y":)" + std::to_string(kBoxY) + R"(,"width":)" +
                     std::to_string(kBoxWidth) + R"(,"height":)" + std::to_string(kBoxHeight) + "}";
  Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", args);
  if (shown.status != 200) throw std::runtime_error("no terminal: " + shown.body);
  // Without start files bash prompts with its name and version, so "bash-" on the screen means it
  // is ready for input.
  if (!eventually([&] { return screen().find("bash-") != std::string::npos; }))
    throw std::runtime_error("no prompt: [" + screen() + "] " + dovrin->error_output());
  display.xdotool("windowfocus --sync " + std::to_string(main));
}

std::string TerminalAtBox::screen() const { return terminal_screen(*dovrin, 1); }

bool TerminalAtBox::shows(const std::string& needle, double seconds) const {
  return eventually([&] { return screen().find(needle) != std::string::npos; }, seconds);
}

void TerminalAtBox::type(const std::string& text) const {
  std::string quoted = "'";
  // A single quote closes the quoted string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  display.xdotool("type --delay 15 " + quoted + "'");
}

void TerminalAtBox::key(const std::string& keys) const { display.xdotool("key --delay 30 " + keys); }

// The marker must not be on the screen already, nor appear in the command as typed, or the wait
// ends before the command has run.
void TerminalAtBox::run(const std::string& command, const std::string& marker) const {
  type(command);
  key("Return");
  EXPECT_TRUE(shows(marker)) << command << "\n" << screen();
}

void TerminalAtBox::fresh_prompt(const std::string& marker) const {
  // Quoted as typed, so that only the echo's output shows the marker.
  run("clear; echo " + marker + "-'ready'", marker + "-ready");
}

// With the window at (100, 50), the box point (10, 20) is (150, 130) on the screen.
std::pair<int, int> TerminalAtBox::at(int x, int y) const { return {left + kBoxX + x, top + kBoxY + y}; }

void TerminalAtBox::mouse_to(int x, int y) const {
  auto [sx, sy] = at(x, y);
  display.xdotool("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy));
}

void TerminalAtBox::click(int x, int y, int button, int repeat) const {
  mouse_to(x, y);
  display.xdotool("click --repeat " + std::to_string(repeat) + " --delay 60 " + std::to_string(button));
}

std::string TerminalAtBox::selection(const char* which) const {
  return output_of("DISPLAY=" + display.name() + " timeout 5 xclip -o -selection " + which + " 2>/dev/null");
}

void TerminalAtBox::set_selection(const char* which, const std::string& text) const {
  std::string command =
      "printf '%s' '" + text + "' | DISPLAY=" + display.name() + " xclip -selection " + which + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // xclip serves the selection from the background, so the text is read back before a test relies
  // on it.
  EXPECT_TRUE(eventually([&] { return selection(which) == text; }));
}

std::vector<uint32_t> TerminalAtBox::top_rows() const {
  auto [x, y] = at(0, 0);
  return display.screen_pixels(x, y, kBoxWidth, kBoxHeight / 4);
}

std::vector<uint32_t> TerminalAtBox::settled() const {
  std::vector<uint32_t> now;
  EXPECT_TRUE(eventually([&] {
    auto first = top_rows();
    // A black first pixel means no frame yet; without this check two equal black looks would count
    // as settled.
    if (first[0] == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    now = top_rows();
    return first == now;
  })) << "the view never settled";
  return now;
}

bool open_project_tab(const DovrinDesktop& dovrin, int64_t project_id, const std::string& tab,
                      const std::function<bool()>& done, double seconds) {
  const std::string route = "/projects/" + std::to_string(project_id) + "?tab=" + tab;
  const std::string action =
      nlohmann::json{{"action", {{"action", "open"}, {"projectId", project_id}, {"route", route}}}}.dump();
  return eventually([&] {
    // A refused action counts as a failed try and is sent again until `seconds` run out.
    if (dovrin.call(dovrin.main_token(), "dispatch_app_action", action).status != 200) return false;
    // The page may still be laying the tab out: the action is sent again
    // only after a while that a loaded machine needs.
    return eventually(done, 10);
  }, seconds);
}

}  // namespace desktop_test
