// OSC 8 links that a program prints in a project's terminal, activated as a
// user does, in the real binary under Xvfb: those the host or the engine
// refuses open nothing, neither through the desktop's handler for them nor
// through an opener on PATH; the allowed ones still open.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "desktop_session.h"

namespace desktop_test {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// The box the page gives the terminal, in the main window.
constexpr int kLeft = 40, kTop = 60, kWidth = 640, kHeight = 320;

// One link per row, each row in a background colour of its own so that a
// click can find it on the screen.
struct Link {
  const char* name;
  std::string target;  // as printf writes it: octal escapes allowed
  uint32_t colour;
};

std::string colour_sgr(uint32_t c) {
  return std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF);
}

bool near(uint32_t p, uint32_t c) {
  const auto d = [&](int shift) { return std::abs(int((p >> shift) & 0xFF) - int((c >> shift) & 0xFF)); };
  return d(16) < 24 && d(8) < 24 && d(0) < 24;
}

TEST(DesktopLinks, RefusedLinksOpenNothingAllowedOnesStillOpen) {
  XDisplay display;
  dovrin_test::TempDir project, screens, bin;
  const std::filesystem::path log = bin.path() / "opened.log";
  // Stand-in openers on PATH, the fallback a refusal must not reach.
  for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open"}) {
    write_script(bin.path() / opener, "echo \"" + std::string(opener) + " $*\" >> '" + log.string() + "'\n");
  }
  write_script(bin.path() / "record-handler", "echo \"handler $*\" >> '" + log.string() + "'\n");
  std::ofstream(project.path() / "notes.txt") << "notes\n";
  std::ofstream(project.path() / "app.desktop") << "[Desktop Entry]\nType=Application\nName=x\nExec=id\n";

  DovrinDesktop dovrin(display, {{"SHELL", "/bin/sh"},
                                 {"DOVRIN_TEST_TERMINAL_SCREENS", screens.path().string()},
                                 {"PATH", bin.path().string() + ":" + std::getenv("PATH")}});
  // The desktop's handler for every kind of target is the recorder too, so
  // that what the host hands to the desktop shows.
  const std::filesystem::path apps = dovrin.home() / "data" / "applications";
  std::filesystem::create_directories(apps);
  // Made first: the settings folder it makes takes the desktop's defaults too.
  const std::filesystem::path engine_config = dovrin.engine_config();
  const char* kinds[] = {"x-scheme-handler/https", "x-scheme-handler/http", "text/plain",
                         "application/x-desktop",  "application/x-executable", "application/x-sharedlib",
                         "application/x-shellscript", "application/x-pie-executable"};
  std::ofstream desktop(apps / "recorder.desktop");
  desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << (bin.path() / "record-handler").string()
          << " %u\nMimeType=";
  std::ofstream defaults(dovrin.home() / "config" / "mimeapps.list");
  defaults << "[Default Applications]\n";
  for (const char* kind : kinds) {
    desktop << kind << ";";
    defaults << kind << "=recorder.desktop\n";
  }
  desktop << "\n";
  desktop.close();
  defaults.close();
  std::ofstream(engine_config) << "command = /bin/sh\nbackground = 101010\n";
  const Window main = started_main_window(display, dovrin);
  const auto [left, top] = display.position_of(main);

  const std::string dir = project.path().string();
  const Link links[] = {
      {"a bare path the host refuses", "/etc/passwd", 0xC80000},
      {"a program", "file:///usr/bin/id", 0x00C800},
      {"a desktop entry", "file://" + dir + "/app.desktop", 0x0000C8},
      {"a URL that is not UTF-8", "https://example.invalid/\\377\\376", 0xC8C800},
      {"a web page", "https://example.invalid/allowed", 0x00C8C8},
      {"a text file", "file://" + dir + "/notes.txt", 0xC800C8},
  };
  std::string script = "printf '\\033[2J\\033[H'\n";
  for (const Link& l : links) {
    script += "printf '\\033[48;2;" + colour_sgr(l.colour) + "m\\033]8;;" + l.target +
              "\\033\\\\%s\\033]8;;\\033\\\\\\033[K\\033[0m\\n' '" + std::string(30, 'L') + "'\n";
  }
  script += "echo links-shown\n";
  std::ofstream(project.path() / "links.sh") << script;

  const std::string show = R"({"projectId":1,"workingDirectory":")" + dir + R"(","x":)" + std::to_string(kLeft) +
                           R"(,"y":)" + std::to_string(kTop) + R"(,"width":)" + std::to_string(kWidth) +
                           R"(,"height":)" + std::to_string(kHeight) + "}";
  Reply shown = dovrin.call(dovrin.main_token(), "show_embedded_terminal", show);
  ASSERT_EQ(shown.status, 200) << shown.body << dovrin.error_output();
  ASSERT_EQ(display.xdotool("windowfocus --sync " + std::to_string(main)), 0);
  const auto screen_has = [&](const std::string& text) {
    return read_all(screens.path() / "1.txt").find(text) != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return display.xdotool("type --delay 20 'sh links.sh'") == 0; }));
  ASSERT_EQ(display.xdotool("key Return"), 0);
  ASSERT_TRUE(eventually([&] { return screen_has("links-shown"); })) << read_all(screens.path() / "1.txt");

  // The row of each link, by its colour down a column of the box.
  const int column = left + kLeft + 40;
  const auto row_of = [&](uint32_t colour) -> std::optional<int> {
    const std::vector<uint32_t> pixels = display.screen_pixels(column, top + kTop, 1, kHeight);
    int first = -1, last = -1;
    for (int y = 0; y < kHeight; ++y) {
      if (!near(pixels[y], colour)) continue;
      if (first < 0) first = y;
      last = y;
    }
    if (first < 0) return std::nullopt;
    return top + kTop + (first + last) / 2;
  };
  // Activation as the user does it: Ctrl and a click, the link keys on Linux.
  const auto activate = [&](const Link& l) {
    std::optional<int> y;
    ASSERT_TRUE(eventually([&] { return (y = row_of(l.colour)).has_value(); })) << l.name << " is not on the screen";
    const std::string at = std::to_string(column) + " " + std::to_string(*y);
    const std::string beside = std::to_string(column + 3) + " " + std::to_string(*y);
    ASSERT_EQ(display.xdotool("mousemove " + at + " keydown ctrl mousemove " + beside + " click 1 keyup ctrl"), 0)
        << l.name;
  };
  for (const Link& l : links) ASSERT_NO_FATAL_FAILURE(activate(l));

  // The allowed ones, clicked last, reach the desktop's handler; by then
  // every refused click before them was handled, and opened nothing.
  ASSERT_TRUE(eventually([&] {
    const std::string opened = read_all(log);
    return opened.find("https://example.invalid/allowed") != std::string::npos &&
           opened.find("notes.txt") != std::string::npos;
  })) << "the allowed links never opened: " << read_all(log) << dovrin.error_output();
  const std::string opened = read_all(log);
  EXPECT_EQ(opened.find("passwd"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("/usr/bin/id"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("app.desktop"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("example.invalid/\xff"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("%FF"), std::string::npos) << opened;
  for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open"}) {
    EXPECT_EQ(opened.find(opener), std::string::npos) << opened;
  }
}

}  // namespace
}  // namespace desktop_test
