// Typing into a project's terminal on each Wayland desktop, as a person on
// that desktop's keyboard layout types: every printable ASCII character on
// a US keyboard, and German letters, @ and € (AltGr) on a German one. The
// keys come from the layout's keymap; the program in the terminal (bash's
// `read -r`) prints back each line it read, and the screen text must show
// exactly the typed line. The German case switches the running desktop's
// layout where it can, so each compositor and scale starts the app once.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "desktop_session.h"
#include "test_support.h"
#include "wayland_desktops.h"

namespace desktop_test {
namespace {

// What a person types on each layout.
std::string typed_on(const std::string& layout) {
  if (layout == "de") return "zyäöüß@€";
  std::string ascii;
  for (char c = 0x20; c <= 0x7E; ++c) ascii += c;
  return ascii;
}

struct Case {
  std::string compositor;
  double scale;
  std::string layout;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.compositor + "_scale" + std::to_string(int(info.param.scale)) + "_" + info.param.layout;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const auto& [compositor, factory] : wayland_desktops())
    for (double scale : {1.0, 2.0})
      for (const char* layout : {"us", "de"}) out.push_back({compositor, scale, layout});
  return out;
}

// The real dovrin on a desktop, its terminal running a loop that prints
// every line it reads back as `read <LINE>`.
struct Fixture {
  std::unique_ptr<WaylandDesktop> desktop;
  dovrin_test::TempDir project;
  std::unique_ptr<DovrinDesktop> dovrin;

  explicit Fixture(const Case& c) {
    for (const auto& [name, factory] : wayland_desktops())
      if (name == c.compositor) desktop = factory({1600, 1000, c.scale, c.layout});
    std::ofstream(project.path() / "echo-lines.sh")
        << "printf 'echo-ready\\n'\nwhile IFS= read -r line; do printf 'read <%s>\\n' \"$line\"; done\n";
    auto env = desktop->client_env();
    dovrin = std::make_unique<DovrinDesktop>(env);
    std::ofstream(dovrin->engine_config())
        << "command = /bin/bash " << (project.path() / "echo-lines.sh").string() << "\n";
    if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
    if (!eventually([&] { return desktop->window_rect("Dovrin").has_value(); }))
      throw std::runtime_error("the main window never showed on " + desktop->name() + ": " + dovrin->error_output());
    const std::string box = R"({"projectId":1,"workingDirectory":")" + project.path().string() +
                            R"(","x":20,"y":60,"width":700,"height":300})";
    Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", box);
    if (shown.status != 200) throw std::runtime_error("no terminal: " + shown.body);
    if (!eventually([&] { return screen().find("echo-ready") != std::string::npos; }))
      throw std::runtime_error("the terminal's loop never started: [" + screen() + "] " + dovrin->error_output());
    if (!eventually([&] { return desktop->focused("Dovrin"); }))
      throw std::runtime_error("the main window never had the keyboard on " + desktop->name());
  }

  // The terminal's screen text: the one place the test reads it.
  std::string screen() const { return terminal_screen(*dovrin, 1); }
  // The lines the loop printed back so far, in order, without its marks.
  std::vector<std::string> read_back() const {
    std::vector<std::string> lines;
    std::istringstream rows(screen());
    for (std::string row; std::getline(rows, row);)
      if (row.starts_with("read <") && row.ends_with(">")) lines.push_back(row.substr(6, row.size() - 7));
    return lines;
  }
};

// Lines short enough for the terminal at every scale (800 logical pixels
// wide at 2), so that no line wraps on the screen.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, count = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool boundary = i == text.size() || (uint8_t(text[i]) & 0xC0) != 0x80;
    if (boundary && count == 32) {
      lines.push_back(text.substr(start, i - start));
      start = i;
      count = 0;
    }
    if (i < text.size() && boundary) ++count;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// One app start for a compositor and scale where the desktop switches its
// layout live: the next case on the same compositor and scale switches the
// running one.
class WaylandTyping : public ::testing::TestWithParam<Case> {
 protected:
  static void TearDownTestSuite() { running.reset(); }
  static Fixture& fixture_for(const Case& c) {
    const bool same = running && running_case.compositor == c.compositor && running_case.scale == c.scale;
    if (!same || (running->desktop->options().layout != c.layout && !running->desktop->set_layout(c.layout))) {
      running.reset();
      running = std::make_unique<Fixture>(c);
    }
    running_case = c;
    return *running;
  }
  static std::unique_ptr<Fixture> running;
  static Case running_case;
};
std::unique_ptr<Fixture> WaylandTyping::running;
Case WaylandTyping::running_case;

TEST_P(WaylandTyping, TheScreenShowsExactlyWhatWasTyped) {
  Fixture& f = fixture_for(GetParam());
  // The output runs at the case's scale: a capture of the window has the
  // scale's pixels for each of its logical ones.
  // A desktop just started may still lay the window out, and refuses a
  // capture of where it no longer is (GNOME Shell's screenshot service).
  std::optional<Rect> window;
  std::optional<Image> image;
  ASSERT_TRUE(eventually([&] {
    window = f.desktop->window_rect("Dovrin");
    return window && (image = f.desktop->pixels(*window)).has_value();
  })) << "no capture of the window on " << f.desktop->name()
      << (window ? " at " + std::to_string(window->x) + "," + std::to_string(window->y) + " " +
                       std::to_string(window->width) + "x" + std::to_string(window->height)
                 : std::string(" (no window)"));
  EXPECT_EQ(image->width, int(window->width * GetParam().scale)) << f.desktop->name();
  EXPECT_EQ(image->height, int(window->height * GetParam().scale)) << f.desktop->name();
  const size_t before = f.read_back().size();
  const std::vector<std::string> lines = lines_of(typed_on(GetParam().layout));
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(f.desktop->type(lines[i])) << "the keys of [" << lines[i] << "] were not sent on " << f.desktop->name();
    ASSERT_TRUE(f.desktop->key("Return"));
    ASSERT_TRUE(eventually([&] { return f.read_back().size() > before + i; })) << "no line came back:\n" << f.screen();
    EXPECT_EQ(f.read_back()[before + i], lines[i]) << "on " << f.desktop->name() << ", the screen shows:\n"
                                                   << f.screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandTyping, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace desktop_test
