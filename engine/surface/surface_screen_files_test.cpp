/*
 * Drives the screen-file and link-copy bindings through a surface whose child is a shell script,
 * then checks what reaches the disk, the child and the host clipboard. Each test first waits for
 * READY, so the child's output is on the screen before a binding runs. Bindings go in as text
 * through perform, which parses and runs them the way a configured key would be. Clipboard results
 * are read from the surface's recorded writes, and pasted paths from the screen, since the child
 * echoes its input.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/action.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"

namespace halvane {
namespace {

using testing::PtySurface;

// The result has two layers: an error when the action failed, and inside it whether the binding
// was performed. Callers check both, as "no link here" is a success holding false.
Result<bool> perform(PtySurface& s, std::string_view binding) {
  config::Action action;
  EXPECT_EQ(config::parse_action(binding, action), config::Err::None) << binding;
  return s.core().perform_binding_action(action);
}

// A file that cannot be opened reads as an empty string, so it surfaces in the callers' searches
// for expected text.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular
// file's 0100600 becomes 0600.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// Echoes what it reads, so a pasted path shows on the screen.
constexpr const char* kReader = "stty raw -echo; echo 'first row'; echo READY; exec cat";

TEST(SurfaceScreenFilesTest, PasteTypesThePathOfAPrivateFileHoldingTheScreen) {
  // Held by pointer so the test can destroy the surface midway and look at what is left on disk.
  auto s = std::make_unique<PtySurface>(kReader);
  ASSERT_TRUE(s->surface);
  ASSERT_TRUE(s->screen_contains("READY"));

  auto done = perform(*s, "write_screen_file:paste,plain");
  ASSERT_TRUE(done) << error_name(done.error());
  EXPECT_TRUE(*done);
  // A reference into the live surface: it shows the second folder without being fetched again, and
  // it dangles once the surface is reset. The folder names are therefore copied into strings
  // before that.
  const auto& folders = s->core().screen_files.folders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = folders[0];
  char resolved[PATH_MAX];
  // The pasted path has its symlinks resolved, so the expected path is built from the resolved
  // folder, not from the folder's name as listed.
  ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
  const std::string path = std::string(resolved) + "/screen.txt";

  ASSERT_TRUE(s->screen_contains(path)) << s->screen();
  const std::string text = read_file(path);
  EXPECT_NE(text.find("first row"), std::string::npos) << text;
  EXPECT_NE(text.find("READY"), std::string::npos) << text;
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_TRUE(s->writes.empty()) << "paste leaves the clipboard alone";

  // A second write gets a folder of its own; all go with the surface.
  ASSERT_TRUE(perform(*s, "write_screen_file:paste,plain"));
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_NE(folders[1], folder);
  const std::string second = folders[1];
  s.reset();
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists(second));
}

TEST(SurfaceScreenFilesTest, CopyPutsThePathOnTheStandardClipboard) {
  PtySurface s(kReader);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));

  // Select "first" so the selection has something to write.
  s.click(2, 0);
  // The second click on the same cell makes a double click, which selects the word: column 2 lies
  // inside "first", columns 0 to 4.
  s.click(2, 0);
  // Drops whatever selecting may have put on a clipboard, so the count below covers the binding
  // alone.
  s.writes.clear();
  auto done = perform(s, "write_selection_file:copy,html");
  ASSERT_TRUE(done) << error_name(done.error());
  EXPECT_TRUE(*done);
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0].clipboard, HALVANE_CLIPBOARD_STANDARD);
  EXPECT_FALSE(s.writes[0].confirm);
  ASSERT_EQ(s.writes[0].items.size(), 1u);
  EXPECT_EQ(s.writes[0].items[0].first, "text/plain");
  const std::string path = s.writes[0].items[0].second;
  EXPECT_EQ(path.substr(path.size() - std::string_view("/selection.html").size()), "/selection.html") << path;
  const std::string html = read_file(path);
  EXPECT_NE(html.find("first"), std::string::npos) << html;
  // READY is on the screen but outside the selection, so its absence shows that the selection was
  // written and not the whole screen.
  EXPECT_EQ(html.find("READY"), std::string::npos) << html;
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(SurfaceScreenFilesTest, NothingToWriteWritesNothingButIsPerformed) {
  PtySurface s(kReader);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  // Two short rows leave the scrollback empty and nothing has been selected, so both locations
  // have no text to write.
  for (const char* binding : {"write_selection_file:copy,plain", "write_scrollback_file:paste,plain"}) {
    auto done = perform(s, binding);
    ASSERT_TRUE(done) << binding;
    EXPECT_TRUE(*done) << binding;
  }
  EXPECT_TRUE(s.core().screen_files.folders().empty());
  EXPECT_TRUE(s.writes.empty());
}

TEST(SurfaceScreenFilesTest, CopyUrlCopiesTheLinkUnderThePointer) {
  struct Case {
    const char* name;
    const char* printed;  // the first row, through printf
    uint16_t column;
    const char* copied;  // none: not performed, nothing copied
  };
  // The doubled backslashes leave printf with \033 and \\, which it turns into ESC and a single
  // backslash, the end of an OSC 8 sequence. Column 6 falls in "this link" (columns 4 to 12), and
  // column 10 in the plain URL, which starts at column 6.
  const Case cases[] = {
      {"osc8", "see \\033]8;;https://osc8.example/page\\033\\\\this link\\033]8;;\\033\\\\ here", 6,
       "https://osc8.example/page"},
      {"plain url", "go to https://plain.example/a?b=1 now", 10, "https://plain.example/a?b=1"},
      {"no link", "nothing to open here", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySurface s((std::string("printf '") + c.printed + "\\n'; echo READY; exec cat").c_str());
    ASSERT_TRUE(s.surface);
    ASSERT_TRUE(s.screen_contains("READY"));
    // The binding works from the link state and modifiers already held for the pointer, so Ctrl is
    // passed with the move and the move comes first.
    s.move_to(c.column, 0, HALVANE_MODS_CTRL);
    auto done = perform(s, "copy_url_to_clipboard");
    ASSERT_TRUE(done);
    if (!c.copied) {
      EXPECT_FALSE(*done);
      EXPECT_TRUE(s.writes.empty());
      continue;
    }
    EXPECT_TRUE(*done);
    ASSERT_EQ(s.writes.size(), 1u);
    EXPECT_EQ(s.writes[0].clipboard, HALVANE_CLIPBOARD_STANDARD);
    EXPECT_FALSE(s.writes[0].confirm);
    ASSERT_EQ(s.writes[0].items.size(), 1u);
    // For the OSC 8 case this is the link's target, not the visible words "this link".
    EXPECT_EQ(s.writes[0].items[0], (std::pair<std::string, std::string>{"text/plain", c.copied}));

    // Away from the link there is nothing to copy.
    s.move_to(c.column, 3, HALVANE_MODS_CTRL);
    done = perform(s, "copy_url_to_clipboard");
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
    // The recorded writes were not cleared, so a count of 1 means the first copy is still the sole
    // one.
    EXPECT_EQ(s.writes.size(), 1u);
  }
}

}  // namespace
}  // namespace halvane
