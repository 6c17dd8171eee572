// A project's terminal over its life in the real app: dovrin in desktop mode
// under Xvfb with openbox, the page itself placing the view at its box, a
// real login shell with its default integration, typed into with xdotool and
// read on the screen-text seam and on the screen's pixels. The window is
// resized ten times with the prompt kept; the shell exits, its status shows
// and the page's line above the box pushes the view down with it; Return
// starts the next shell; a box no window has is refused at once.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "terminal_fixture.h"

namespace desktop_test {
namespace {

// The terminal's background, set in the engine's configuration: the view is
// where the window shows it.
constexpr uint32_t kBackground = 0x123456;

bool near(uint32_t p, uint32_t colour) {
  auto d = [&](int shift) { return std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)); };
  return d(16) < 24 && d(8) < 24 && d(0) < 24;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::string user_name() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

std::string host_name() {
  char name[256] = {0};
  gethostname(name, sizeof name - 1);
  return std::string(name).substr(0, std::string(name).find('.'));
}

// One app with one project whose terminal runs `shell`; every prompt of
// that shell holds `prompt`.
struct Session {
  XDisplay display{1600, 1000};
  std::optional<Child> openbox;
  // A long folder name: the prompt wraps at the narrower widths and not at the wider ones.
  dovrin_test::TempDir base;
  std::filesystem::path project;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int64_t project_id = 0;
  std::string prompt;

  Session(const std::string& shell, std::string prompt) : prompt(std::move(prompt)) {
    openbox.emplace(start_openbox(display));
    project = base.path() / "a-project-folder-with-a-name-long-enough-that-its-prompt-wraps-in-a-narrow-window";
    std::filesystem::create_directories(project);
    dovrin = std::make_unique<DovrinDesktop>(display, std::map<std::string, std::string>{{"SHELL", shell}});
    const auto& home = dovrin->home();
    // What a new Debian user has: the default start-up files.
    std::filesystem::copy_file("/etc/skel/.bashrc", home / ".bashrc");
    std::filesystem::copy_file("/etc/skel/.profile", home / ".profile");
    std::ofstream(home / ".zshrc") << "PROMPT='%n@%m[zsh]:%~%# '\n";
    // Read when the first terminal starts the engine.
    std::ofstream(dovrin->engine_config())
        << "command = " << shell << "\nbackground = " << std::hex << kBackground << "\n";
    main = started_main_window(display, *dovrin);
    display.xdotool("windowsize --sync " + std::to_string(main) + " 1400 900");

    Reply created = call("create_project", nlohmann::json{{"input", {{"name", "life"}, {"localPath", project}}}}.dump());
    if (created.status != 200) throw std::runtime_error("create_project: " + created.body);
    project_id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
    // The page goes to the project's terminal tab and places the view
    // itself; asked again until it does (the page may still be loading).
    if (!open_tab("terminal", true))
      throw std::runtime_error("the page never placed the terminal: " + dovrin->error_output());
  }

  // Shows the project's tab in the main window's page; whether the terminal
  // view then shows (`shown`) or not.
  bool open_tab(const std::string& tab, bool shown, double seconds = test_wait::kHangSeconds) {
    return open_project_tab(*dovrin, project_id, tab, [&] { return view().has_value() == shown; }, seconds);
  }

  Reply call(const std::string& command, const std::string& json) {
    return dovrin->call(dovrin->main_token(), command, json);
  }

  // Where the window shows the terminal, on the screen: the bounding box
  // of its background colour.
  std::optional<Rect> view() {
    auto [left, top] = display.position_of(main);
    auto [width, height] = display.size_of(main);
    const auto pixels = display.screen_pixels(left, top, width, height);
    int x0 = width, y0 = height, x1 = -1, y1 = -1, count = 0;
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        if (!near(pixels[size_t(y) * size_t(width) + size_t(x)], kBackground)) continue;
        ++count;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    if (count < 1000) return std::nullopt;
    return Rect{x0, y0, x1 - x0 + 2, y1 - y0 + 2};
  }

  std::string screen() { return terminal_screen(*dovrin, project_id); }
  // Waits until two looks at the screen, a poll apart, agree: the terminal
  // has taken what came before, and the shell has had its turn.
  bool screen_settles() {
    std::optional<std::string> last;
    return eventually([&] {
      std::string now = screen();
      const bool same = last == now;
      last = std::move(now);
      return same;
    });
  }

  void type(const std::string& text) {
    display.xdotool("windowactivate --sync " + std::to_string(main));
    display.xdotool("type --delay 15 '" + text + "'");
    display.xdotool("key Return");
  }
};

// The text after the last line that is exactly `line`, or nothing.
std::optional<std::string> after_line(const std::string& screen, const std::string& line) {
  size_t at = std::string::npos;
  for (size_t from = 0; (from = screen.find(line, from)) != std::string::npos; from += line.size()) {
    const bool starts = from == 0 || screen[from - 1] == '\n';
    const bool ends = from + line.size() == screen.size() || screen[from + line.size()] == '\n';
    if (starts && ends) at = from;
  }
  if (at == std::string::npos) return std::nullopt;
  return screen.substr(at + line.size());
}

// The output line is on screen, and below it the shell's prompt, waiting.
bool prompt_after(const std::string& screen, const std::string& output, const std::string& prompt) {
  auto rest = after_line(screen, output);
  if (!rest) return false;
  std::string joined;
  for (char c : *rest)
    if (c != '\n') joined += c;
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined.find(prompt) != std::string::npos && !joined.empty() &&
         std::string("#$%>").find(joined.back()) != std::string::npos;
}

// Ten window sizes, wider and narrower, taller and lower, in an order that
// makes the prompt wrap and unwrap.
const std::pair<int, int> kSizes[] = {{1000, 800}, {1500, 950}, {980, 700},  {1300, 900}, {1020, 760},
                                      {1550, 720}, {990, 940},  {1200, 820}, {1000, 700}, {1400, 900}};

void ten_resizes_keep_the_prompt(Session& s) {
  std::optional<Rect> shown;
  ASSERT_TRUE(eventually([&] { return (shown = s.view()).has_value(); }))
      << "the page never placed the terminal: " << s.dovrin->error_output();
  ASSERT_TRUE(eventually([&] { return s.screen().find(s.prompt) != std::string::npos; })) << s.screen();
  // Quotes every shell takes: the output line differs from the command line.
  s.type("echo MARK-4\"\"2");
  ASSERT_TRUE(eventually([&] { return prompt_after(s.screen(), "MARK-42", s.prompt); })) << s.screen();

  for (const auto& [width, height] : kSizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Rect before = *shown;
    ASSERT_EQ(s.display.xdotool("windowsize --sync " + std::to_string(s.main) + " " + std::to_string(width) + " " +
                                std::to_string(height)),
              0);
    // The page placed the view at its new box...
    ASSERT_TRUE(eventually([&] { return (shown = s.view()) && shown->width != before.width; }))
        << "the view kept its size";
    // ...the terminal took it, and the shell drew its prompt again below the output.
    ASSERT_TRUE(s.screen_settles());
    EXPECT_TRUE(eventually([&] { return prompt_after(s.screen(), "MARK-42", s.prompt); }))
        << "the prompt or the output is gone:\n" << s.screen();
  }
  // The command line above is kept too (wrapped or not).
  std::string joined = s.screen();
  std::erase(joined, '\n');
  EXPECT_NE(joined.find("echo MARK-4\"\"2"), std::string::npos) << s.screen();
}

TEST(TerminalSession, BashWithDebiansStartFilesKeepsItsPromptThroughTenResizes) {
  Session s("/bin/bash", user_name() + "@" + host_name() + ":");
  ten_resizes_keep_the_prompt(s);
}

TEST(TerminalSession, ZshKeepsItsPromptThroughTenResizes) {
  Session s("/usr/bin/zsh", user_name() + "@" + host_name() + "[zsh]:");
  ten_resizes_keep_the_prompt(s);
}

TEST(TerminalSession, FishKeepsItsPromptThroughTenResizes) {
  if (access("/usr/bin/fish", X_OK) != 0) GTEST_SKIP() << "fish is not installed";
  // fish's own prompt, which drops user@host and the folder's start where it does not fit.
  Session s("/usr/bin/fish", "prompt-wraps-in-a-narrow-window");
  ten_resizes_keep_the_prompt(s);
}

// Ctrl+Shift+W ends the session into the ended state the shell's own exit
// leaves: the page's line above the box and the view on its box below it,
// no live shell behind a hidden view. While a program runs it asks first, and
// Cancel keeps the program; at the prompt it asks nothing. A key then starts
// the next shell.
TEST(TerminalSession, CtrlShiftWEndsTheSessionAndAsksWhileAProgramRuns) {
  Session s("/bin/bash", user_name() + "@" + host_name() + ":");
  std::optional<Rect> running;
  ASSERT_TRUE(eventually([&] {
    if (s.screen().find(s.prompt) == std::string::npos) return false;
    const std::optional<Rect> first = s.view();
    return first && s.screen_settles() && (running = s.view()) == first;
  })) << s.screen() << s.dovrin->error_output();
  const std::string kQuestion = "Close this terminal?";
  const auto press_in = [&](Window w, const std::string& keys) {
    s.display.xdotool("windowactivate --sync " + std::to_string(w));
    s.display.xdotool("key " + keys);
  };
  const auto ended = [&] {
    const std::optional<Rect> v = s.view();
    return v && v->y >= running->y + 16;
  };
  const auto asked = [&] {
    std::optional<Window> dialog;
    return eventually([&] { return (dialog = s.display.find_window(kQuestion)).has_value(); }) ? dialog : std::nullopt;
  };

  s.type("sleep 100; echo SL\"\"EPT");
  ASSERT_TRUE(s.screen_settles());
  press_in(s.main, "ctrl+shift+w");
  std::optional<Window> dialog = asked();
  ASSERT_TRUE(dialog) << "not asked while sleep runs: " << s.screen();
  press_in(*dialog, "Escape");
  ASSERT_TRUE(eventually([&] { return !s.display.find_window(kQuestion); }));
  ASSERT_TRUE(s.screen_settles());
  EXPECT_FALSE(ended()) << "Cancel ended the session";

  press_in(s.main, "ctrl+shift+w");
  dialog = asked();
  ASSERT_TRUE(dialog) << "not asked again: " << s.screen();
  press_in(*dialog, "alt+l");  // Close Terminal
  EXPECT_TRUE(eventually(ended)) << "no ended state: " << s.screen();
  EXPECT_NE(s.screen().find("sleep 100"), std::string::npos) << "the ended terminal is not the one shown";
  EXPECT_EQ(s.screen().find("SLEPT"), std::string::npos) << s.screen();

  // A key in the ended terminal: the next shell, back on its box.
  press_in(s.main, "Return");
  EXPECT_TRUE(eventually([&] {
    const std::string text = s.screen();
    return text.find("sleep 100") == std::string::npos && text.find(s.prompt) != std::string::npos &&
           s.view() == running;
  })) << s.screen();

  // At the prompt: ended at once, nothing asked.
  ASSERT_TRUE(s.screen_settles());
  press_in(s.main, "ctrl+shift+w");
  EXPECT_TRUE(eventually(ended)) << "no ended state: " << s.screen();
  EXPECT_FALSE(s.display.find_window(kQuestion)) << "asked at the prompt";
}

// The shell ends: the page's line above the box tells so with the status
// and what a key does, and pushes the box and the view with it; the
// terminal adds no message of its own; Return starts the next shell in the
// same place. Then a box no window has is refused at once.
TEST(TerminalSession, AnEndedShellTellsItsStatusAndReturnStartsTheNext) {
  Session s("/bin/bash", user_name() + "@" + host_name() + ":");
  // The view's box once the page has laid it out: its prompt is on it, and two
  // looks with the screen settled between them agree (on a loaded machine the
  // first looks may find the box of a page still laying out).
  std::optional<Rect> running;
  ASSERT_TRUE(eventually([&] {
    if (s.screen().find(s.prompt) == std::string::npos) return false;
    const std::optional<Rect> first = s.view();
    return first && s.screen_settles() && (running = s.view()) == first;
  })) << s.screen() << s.dovrin->error_output();

  s.type("exit 3");
  // The page's line went in above the box: the view moved down with it and
  // left the line uncovered, still as large as before. No look on the way
  // finds the terminal below where it comes to rest: the box keeps its
  // bottom edge, and a picture of the old height moved down with the box
  // would cover the page under it.
  std::optional<Rect> ended;
  int lowest = 0;  // the lowest bottom edge of the terminal seen since the exit
  EXPECT_TRUE(eventually([&] {
    ended = s.view();
    if (ended) lowest = std::max(lowest, ended->y + ended->height);
    return ended && ended->y >= running->y + 16;
  })) << "the view stayed at y " << (ended ? ended->y : -1) << " over the page, it was at " << running->y;
  ASSERT_TRUE(s.screen_settles());
  ended = s.view();
  ASSERT_TRUE(ended) << "the view went";
  EXPECT_LE(lowest, ended->y + ended->height) << "the terminal showed below its box, down to y " << lowest
                                              << ", as the box moved from y " << running->y << " to " << ended->y;
  EXPECT_EQ(s.screen().find("Press any key"), std::string::npos) << s.screen();
  if (ended) {
    // The longer page may take a scroll bar, which narrows and moves the centred content a little.
    EXPECT_NEAR(ended->x, running->x, 10);
    EXPECT_NEAR(ended->width, running->width, 20);
  }
  // Another tab and back: the same ended terminal with its line, below the page's.
  ASSERT_TRUE(s.open_tab("overview", false));
  ASSERT_TRUE(s.open_tab("terminal", true));
  EXPECT_TRUE(eventually([&] { return s.view() == ended; })) << "not back where it was";
  EXPECT_NE(s.screen().find("exit 3"), std::string::npos) << s.screen();

  // Return in the ended terminal: a new shell in its place, the line gone.
  s.display.xdotool("windowactivate --sync " + std::to_string(s.main));
  s.display.xdotool("key Return");
  EXPECT_TRUE(eventually([&] {
    const std::string text = s.screen();
    return text.find("exit 3") == std::string::npos && text.find(s.prompt) != std::string::npos;
  })) << s.screen();
  EXPECT_TRUE(eventually([&] { return s.view() == running; })) << "the view did not come back to its box";
  s.type("echo NEXT-4\"\"2");
  EXPECT_TRUE(eventually([&] { return prompt_after(s.screen(), "NEXT-42", s.prompt); })) << s.screen();

  // A box far beyond any window: refused with its reason, nothing made, and
  // the app answers the next call as before.
  Reply huge = s.call("show_embedded_terminal",
                      nlohmann::json{{"projectId", s.project_id}, {"workingDirectory", s.project}, {"x", 0}, {"y", 0},
                                     {"width", 1e308}, {"height", 1e308}}.dump());
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(huge.body, "\"The terminal box is out of range: x, y, width and height must be numbers within 100000 "
                       "pixels, and width and height not negative.\"");
  Reply listed = s.call("list_projects", "{}");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find("\"life\""), std::string::npos);
  EXPECT_EQ(s.view(), running) << "the view left its box";
  s.type("echo STILL-4\"\"2");
  EXPECT_TRUE(eventually([&] { return prompt_after(s.screen(), "STILL-42", s.prompt); })) << s.screen();
}

}  // namespace
}  // namespace desktop_test
