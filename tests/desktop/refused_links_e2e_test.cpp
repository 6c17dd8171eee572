// OSC 8 links that a program prints in a project's terminal, activated as a
// user does, in the real binary under Xvfb: those the host or the engine
// refuses open nothing, neither through the desktop's handler for them nor
// through an opener on PATH; the allowed ones still open. Links in a README
// and in a note, clicked: the page stays, and only the web addresses of
// other sites reach the opener.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <sys/stat.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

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
  dovrin_test::TempDir project, bin;
  const std::filesystem::path log = bin.path() / "opened.log";
  // Stand-in openers on PATH, the fallback a refusal must not reach.
  for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open"}) {
    write_script(bin.path() / opener, "echo \"" + std::string(opener) + " $*\" >> '" + log.string() + "'\n");
  }
  write_script(bin.path() / "record-handler", "echo \"handler $*\" >> '" + log.string() + "'\n");
  std::ofstream(project.path() / "notes.txt") << "notes\n";
  std::ofstream(project.path() / "app.desktop") << "[Desktop Entry]\nType=Application\nName=x\nExec=id\n";

  DovrinDesktop dovrin(display, {{"SHELL", "/bin/sh"}, {"PATH", bin.path().string() + ":" + std::getenv("PATH")}});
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
    return terminal_screen(dovrin, 1).find(text) != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return display.xdotool("type --delay 20 'sh links.sh'") == 0; }));
  ASSERT_EQ(display.xdotool("key Return"), 0);
  ASSERT_TRUE(eventually([&] { return screen_has("links-shown"); })) << terminal_screen(dovrin, 1);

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

// A PNG `width` by `height` in one colour, in Base64.
std::string solid_png(uint32_t colour, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, colour << 8 | 0xFF);
  gchar* png = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
  std::string out(text);
  g_free(text);
  g_free(png);
  g_object_unref(pixbuf);
  return out;
}

// The middle of the image in `colour` in the window: the rows that colour
// fills for the image's width, so that a few pixels of the page's own in a
// similar colour do not count.
std::optional<std::pair<int, int>> centre_of(const XDisplay& display, Window w, uint32_t colour) {
  const auto [left, top] = display.position_of(w);
  const auto [width, height] = display.size_of(w);
  const std::vector<uint32_t> pixels = display.screen_pixels(left, top, width, height);
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < width; ++x)
      if (near(pixels[size_t(y) * size_t(width) + size_t(x)], colour)) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    if (count < 200) continue;
    x0 = std::min(x0, first), x1 = std::max(x1, last), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (y1 - y0 < 16) return std::nullopt;
  return std::make_pair(left + (x0 + x1) / 2, top + (y0 + y1) / 2);
}

// The middle of the lowest band of rows that a card's colour fills across
// most of the window: the one note's card on the project's notes tab. Each
// channel within one of it: a page painted without GL dithers flat colours
// by one, and the page's background is further off.
std::optional<std::pair<int, int>> lowest_card(const XDisplay& display, Window w) {
  const auto is_card = [](uint32_t p) {
    for (int shift : {16, 8, 0})
      if (std::abs(int((p >> shift) & 0xFF) - 0xFD) > 1) return false;
    return true;
  };
  const auto [left, top] = display.position_of(w);
  const auto [width, height] = display.size_of(w);
  const std::vector<uint32_t> pixels = display.screen_pixels(left, top, width, height);
  int first = -1, last = -1;
  for (int y = height - 1; y >= 0; --y) {
    const auto row = pixels.begin() + std::ptrdiff_t(y) * width;
    const bool filled = std::count_if(row, row + width, is_card) > width / 2;
    if (filled && last < 0) last = y;
    if (filled) first = y;
    if (!filled && last >= 0) break;
  }
  if (last - first < 16) return std::nullopt;
  return std::make_pair(left + width / 2, top + (first + last) / 2);
}

TEST(DesktopLinks, ReadmeAndNoteLinksLeaveThePageOnlyForTheBrowser) {
  XDisplay display;
  dovrin_test::TempDir project, bin;
  const std::filesystem::path log = bin.path() / "opened.log";
  for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open"})
    write_script(bin.path() / opener, "echo \"$*\" >> '" + log.string() + "'\n");
  DovrinDesktop dovrin(display, {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}});
  const Window main = started_main_window(display, dovrin);

  // Each link is a stored image of a colour of its own, so that a click can
  // find it on the screen. The page empties the script and data targets; a
  // path of the page's own origin stays a link, which the view must refuse.
  struct Link {
    const char* target;
    uint32_t colour;
    const char* opened;  // what the opener gets, or nothing
    bool middle = false;  // a middle click: the view's request for a new window
  };
  const Link links[] = {
      {"javascript:location.assign('http://example.invalid/script')", 0xC80000, nullptr},
      {"data:text/html,x", 0x00C800, nullptr},
      {"/etc/passwd", 0x0000C8, nullptr},
      {"/etc/passwd", 0xC8C800, nullptr, true},
      {"//example.invalid/protocol-relative", 0x00C8C8, "http://example.invalid/protocol-relative"},
      {"HTTP://example.invalid/upper", 0xC800C8, "http://example.invalid/upper"},
      {"Http://example.invalid/mixed", 0x804000, "http://example.invalid/mixed"},
      {"https://example.invalid/middle", 0x008040, "https://example.invalid/middle", true},
  };
  std::ostringstream text;
  for (const Link& l : links) {
    Reply image = dovrin.call(dovrin.main_token(), "import_note_image_bytes",
                              R"({"mime":"image/png","dataBase64":")" + solid_png(l.colour, 240, 28) + R"("})");
    ASSERT_EQ(image.status, 200) << image.body;
    text << "[![](noteimg:" << image.body << ")](" << l.target << ")\n\n";
  }
  std::ofstream(project.path() / "README.md") << text.str();
  Reply created = dovrin.call(dovrin.main_token(), "create_project",
                              R"({"input":{"name":"Links","localPath":")" + project.path().string() + R"("}})");
  ASSERT_EQ(created.status, 200) << created.body;
  const nlohmann::json note_input = {{"projectId", 1}, {"title", "Links"}, {"noteType", "memo"}, {"body", text.str()}};
  Reply note = dovrin.call(dovrin.main_token(), "create_project_note", note_input.dump());
  ASSERT_EQ(note.status, 200) << note.body;

  // The README on its tab; the note in its own view, which a click on its
  // card on the project's notes tab opens.
  const auto shows_links = [&] { return centre_of(display, main, links[0].colour).has_value(); };
  // The notes tab takes a click once it shows the note's card and no link:
  // until then the page still shows the README, whose card a click would
  // hit instead. A second click would close a note that opened late, so
  // there is one, once the card is there.
  std::optional<std::pair<int, int>> card;
  const auto notes_shown = [&] { return !shows_links() && (card = lowest_card(display, main)).has_value(); };
  size_t expected = 0;
  for (const char* route : {"/projects/1?tab=readme", "/projects/1?tab=notes"}) {
    const bool note_view = std::string(route).ends_with("notes");
    // Sent again until the page, which may still be starting, shows the route.
    ASSERT_TRUE(eventually([&] {
      Reply sent = dovrin.call(dovrin.main_token(), "dispatch_app_action",
                               R"({"action":{"action":"navigate","route":")" + std::string(route) + R"("}})");
      return sent.status == 200 && eventually(note_view ? std::function<bool()>(notes_shown) : shows_links, 10);
    })) << route
        << " never showed " << (note_view ? "the note's card" : "its links") << dovrin.error_output();
    if (note_view) {
      display.xdotool("mousemove " + std::to_string(card->first) + " " + std::to_string(card->second) + " click 1");
      ASSERT_TRUE(eventually(shows_links)) << "the note never opened" << dovrin.error_output();
    }
    for (const Link& l : links) {
      std::optional<std::pair<int, int>> at;
      ASSERT_TRUE(eventually([&] { return (at = centre_of(display, main, l.colour)).has_value(); }))
          << route << ": the link to " << l.target << " is not on the screen" << dovrin.error_output();
      const std::string where = std::to_string(at->first) + " " + std::to_string(at->second);
      ASSERT_EQ(display.xdotool("mousemove " + where + " click " + (l.middle ? "2" : "1")), 0);
      if (l.opened == nullptr) continue;
      // Once this one opened, the clicks before it were handled too.
      ++expected;
      ASSERT_TRUE(eventually([&] {
        const std::string opened = read_all(log);
        return size_t(std::count(opened.begin(), opened.end(), '\n')) >= expected;
      })) << route << ": " << l.target << " never opened: " << read_all(log) << dovrin.error_output();
    }
    // The page stayed: every link is still drawn.
    for (const Link& l : links)
      EXPECT_TRUE(centre_of(display, main, l.colour).has_value()) << route << ": the page left for " << l.target;
  }
  std::string wanted;
  for (int pass = 0; pass < 2; ++pass)
    for (const Link& l : links)
      if (l.opened != nullptr) wanted += std::string(l.opened) + "\n";
  EXPECT_EQ(read_all(log), wanted);
}

}  // namespace
}  // namespace desktop_test
