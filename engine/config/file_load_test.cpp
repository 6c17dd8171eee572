// Configuration files on disk: lines, diagnostics, the default files and
// their order, the template, path expansion and hostile files.
#include "config/file_load.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/testing/process_state.h"

namespace halvane::config {
namespace {

using halvane::testing::ScratchDir;
using halvane::testing::set_env;

// A file that cannot be opened reads as an empty string, so a caller that needs the file has to
// check for emptiness first.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConfigFile, OneFaultPerLineGivesItsDiagnostic) {
  ScratchDir dir;
  dir.write("c", "# a comment\n"
                 "fnt-size = 5\n"
                 "= 5\n"
                 "font-size\n"
                 "cursor-style = Block\n"
                 "\n"
                 "link = x\n"
                 "font-thicken = maybe\n"
                 "palette = 300=red\n"
                 "font-size = 14\n"
                 "bold-is-bright = maybe\n");
  Config c;
  std::string path = dir.path().string() + "/c";
  ASSERT_EQ(load_optional_file(c, path), LoadResult::loaded);
  std::vector<std::string> expected = {
      path + ":2:fnt-size: unknown field",
      path + ":3: unknown field",
      path + ":4:font-size: value required",
      path + ":5:cursor-style: invalid value \"Block\", valid values are: bar, block, underline, block_hollow",
      path + ":7:link: unknown error error.NotImplemented",
      path + ":8:font-thicken: invalid value \"maybe\"",
      path + ":9:palette: unknown error error.Overflow",
      path + ":11:bold-is-bright: unknown field",
  };
  // The whole list is compared, so an extra, missing or reordered diagnostic fails as well as a
  // wrong text.
  std::vector<std::string> got;
  for (const auto& d : c._diagnostics.items) got.push_back(format_diagnostic(d));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(c.font_size, 14.0f);
}

TEST(ConfigFile, LineSyntax) {
  ScratchDir dir;
  // The byte order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows. Joined to "background", the last escape would swallow the letters "bac".
  dir.write("c", "\xEF\xBB\xBF"
                 "background = #123abc\r\n"
                 "  title = \"quoted \"inner\" text\"  \n"
                 "font-thicken\n"
                 "env = A=b\n"
                 "\t# indented comment\n"
                 "class = \"\n"
                 "font-family = last line without a line feed");
  Config c;
  ASSERT_EQ(load_optional_file(c, dir.path().string() + "/c"), LoadResult::loaded);
  EXPECT_TRUE(c._diagnostics.empty()) << format_diagnostic(c._diagnostics.items[0]);
  EXPECT_EQ(c.background, (Color{0x12, 0x3a, 0xbc}));
  // One outer pair of quotes is removed and the inner ones stay. The value of `class` further down
  // is a single quote without a partner, so nothing is removed there.
  EXPECT_EQ(*c.title, "quoted \"inner\" text");
  EXPECT_TRUE(c.font_thicken);
  EXPECT_EQ(format_field(c, "env"), (Lines{"A=b"}));
  EXPECT_EQ(*c.class_, "\"");
  EXPECT_EQ(c.font_family.list, (std::vector<std::string>{"last line without a line feed"}));
  // Every line is recorded for replay, then one expansion step.
  ASSERT_EQ(c._replay_steps.size(), 7u);
  // The seven steps are six settings and the expansion; the indented comment leaves none. Steps
  // are kept in the form of command-line arguments, so a key written without "=" is replayed
  // without one.
  EXPECT_EQ(c._replay_steps[0].arg, "--background=#123abc");
  EXPECT_EQ(c._replay_steps[2].arg, "--font-thicken");
  EXPECT_EQ(c._replay_steps.back().kind, ReplayStep::Kind::expand);
  // The expansion step keeps the file's folder, the base that relative paths need when the steps
  // are replayed.
  EXPECT_EQ(c._replay_steps.back().path, dir.path());
}

TEST(ConfigFile, OverlongLineIsReportedWithItsLine) {
  ScratchDir dir;
  // The 5000 letters exceed the limit of 4094. The line before them must keep its effect, and the
  // result is still `loaded`, so a caller learns of the cut from the diagnostic alone.
  dir.write("c", "font-size = 15\n" + std::string(5000, 'x') + "\nfont-thicken\n");
  Config c;
  std::string path = dir.path().string() + "/c";
  ASSERT_EQ(load_optional_file(c, path), LoadResult::loaded);
  EXPECT_EQ(c.font_size, 15.0f);
  ASSERT_EQ(c._diagnostics.size(), 1u);
  EXPECT_EQ(format_diagnostic(c._diagnostics.items[0]),
            path + ":2: line longer than 4094 bytes, the rest of the file is not read");
  // A line of exactly the limit is read.
  dir.write("d", "title = " + std::string(kMaxLineLength - 8, 'y') + "\n");
  // "title = " takes 8 bytes, so 4086 letters make a line of exactly 4094; the line feed is not
  // counted.
  Config d;
  ASSERT_EQ(load_optional_file(d, dir.path().string() + "/d"), LoadResult::loaded);
  EXPECT_TRUE(d._diagnostics.empty());
  EXPECT_EQ(d.title->size(), kMaxLineLength - 8);
}

TEST(ConfigFile, HostileFilesGiveDiagnosticsNotCrashes) {
  ScratchDir dir;
  // Invalid UTF-8, control bytes and NULs in keys and values.
  const char bytes[] =
      "\xff\xfe=\x80\n"
      "background = \xc3\x28\n"
      "selection-word-chars = \xe2\x82\n"
      "title = a\0b\n";
  // The explicit length keeps the NUL inside the title and drops the literal's own terminator.
  // Built from the bare pointer, the string would end at "title = a".
  dir.write("bytes", std::string(bytes, sizeof bytes - 1));
  Config c;
  ASSERT_EQ(load_optional_file(c, dir.path().string() + "/bytes"), LoadResult::loaded);
  // Four lines give three diagnostics, so one of them is accepted in spite of its bytes.
  EXPECT_EQ(c._diagnostics.size(), 3u);
  // Sixteen megabytes without a line feed: one diagnostic, bounded memory.
  dir.write("huge", std::string(16 << 20, 'a'));
  // A new record starts the count at zero; the checks after this one reuse it and look at the
  // result alone.
  Config h;
  ASSERT_EQ(load_optional_file(h, dir.path().string() + "/huge"), LoadResult::loaded);
  EXPECT_EQ(h._diagnostics.size(), 1u);
  // A folder, a FIFO and an empty file at a file's place.
  ASSERT_EQ(mkdir((dir.path().string() + "/folder").c_str(), 0755), 0);
  EXPECT_EQ(load_optional_file(h, dir.path().string() + "/folder"), LoadResult::loaded);
  ASSERT_EQ(mkfifo((dir.path().string() + "/fifo").c_str(), 0644), 0);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a loader
  // that did so would hang the test.
  EXPECT_EQ(load_optional_file(h, dir.path().string() + "/fifo"), LoadResult::loaded);
  dir.write("empty", "");
  // An empty file is told apart from a missing one, while the folder and the FIFO above count as
  // `loaded`.
  EXPECT_EQ(load_optional_file(h, dir.path().string() + "/empty"), LoadResult::error);
  EXPECT_EQ(load_optional_file(h, dir.path().string() + "/missing"), LoadResult::not_found);
}

TEST(ConfigFile, ConfigFileEntriesAreRecordedAndNotRead) {
  ScratchDir dir;
  // The file lies in "sub", so "other" and "../opt" show that the base is the file's own folder.
  // The "?" becomes the optional tag and is not part of the path.
  dir.write("sub/c", "config-file = other\nconfig-file = ?../opt\nconfig-file = ~/home-rel\n");
  dir.write("sub/other", "font-size = 99\n");
  set_env("HOME", dir.path());
  Config c;
  ASSERT_EQ(load_optional_file(c, dir.path().string() + "/sub/c"), LoadResult::loaded);
  // 13 is the value of an untouched record; had "sub/other" been read, this would be 99.
  EXPECT_EQ(c.font_size, 13.0f);
  ASSERT_EQ(c.config_file.list.size(), 3u);
  // The first entry exists and is expected in its resolved form, so the expected value goes
  // through `realpath`, which matters when the scratch folder lies behind a symbolic link. The
  // other two do not exist and keep the folder's own spelling.
  char real[PATH_MAX];
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  EXPECT_EQ(c.config_file.list[0].path, std::string(real) + "/sub/other");
  EXPECT_EQ(c.config_file.list[1].path, dir.path().string() + "/opt");
  EXPECT_EQ(c.config_file.list[1].tag, Path::Tag::optional);
  EXPECT_EQ(c.config_file.list[2].path, dir.path().string() + "/home-rel");
}

// Points the home, configuration and data folders into the scratch folder without creating them,
// so a test starts with no default file and can tell which folders the loader made.
class DefaultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env("HOME", dir.path().string() + "/home");
    set_env("XDG_CONFIG_HOME", dir.path().string() + "/xdg-config");
    set_env("XDG_DATA_HOME", dir.path().string() + "/xdg-data");
  }
  std::string xdg(const std::string& name) { return dir.path().string() + "/xdg-config/halvane/" + name; }
  std::string data(const std::string& name) { return dir.path().string() + "/xdg-data/dev.dovrin.halvane/" + name; }
  ScratchDir dir;
};

TEST_F(DefaultFiles, LaterFilesWinInTheirOrder) {
  // The first file sets three keys, the second two of them and the last two just the size. Each
  // surviving value therefore names the last file that set it: 13.5 from the fourth, "two" from
  // the second, `bar` from the first.
  dir.write("xdg-config/halvane/config", "font-size = 10\ntitle = one\ncursor-style = bar\n");
  dir.write("xdg-config/halvane/config.halvane", "font-size = 11\ntitle = two\n");
  dir.write("xdg-data/dev.dovrin.halvane/config", "font-size = 12\n");
  dir.write("xdg-data/dev.dovrin.halvane/config.halvane", "font-size = 13.5\nbogus = 1\n");
  Config c;
  ASSERT_TRUE(load_default_files(c).ok());
  EXPECT_EQ(c.font_size, 13.5f);
  EXPECT_EQ(*c.title, "two");
  EXPECT_EQ(c.cursor_style, CursorStyle::bar);
  ASSERT_EQ(c._diagnostics.size(), 1u);
  EXPECT_EQ(format_diagnostic(c._diagnostics.items[0]), data("config.halvane") + ":2:bogus: unknown field");
}

TEST_F(DefaultFiles, PreferredDataFileIsNotLoadedTwice) {
  // With "config.halvane" absent, the preferred file is "config", which the default order already
  // holds.
  dir.write("xdg-data/dev.dovrin.halvane/config", "font-family = once\n");
  auto preferred = preferred_data_path();
  ASSERT_TRUE(preferred.ok());
  EXPECT_EQ(preferred.value(), data("config"));
  Config c;
  ASSERT_TRUE(load_default_files(c).ok());
  // `font-family` collects its values, so a second load would show as two entries; a key that
  // replaces its value would hide it.
  EXPECT_EQ(c.font_family.list.size(), 1u);
}

TEST_F(DefaultFiles, TemplateWhenNoneExists) {
  Config c;
  ASSERT_TRUE(load_default_files(c).ok());
  // In the XDG configuration folder, where the loader looks first; nothing
  // is made in the data folder.
  std::string text = read_file(xdg("config"));
  ASSERT_FALSE(text.empty());
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // Guards the index below, since the template's sixth line has to name the file itself.
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[5], "#   " + xdg("config"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "xdg-data")) << "a folder made beside the template";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "home")) << "a folder made beside the template";
  // Only what this machine has: no program that is not installed, no page
  // on the web; every path it names exists.
  for (const char* absent : {"show-config", "online", "http"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  for (const auto& line : lines) {
    // A line of this form holds an absolute path; `substr(4)` drops the "#" and three blanks
    // before it.
    if (line.rfind("#   /", 0) == 0) {
      EXPECT_TRUE(std::filesystem::exists(line.substr(4))) << line;
    }
  }
  // A later start loads it without effect and writes nothing new.
  Config again;
  ASSERT_TRUE(load_default_files(again).ok());
  EXPECT_TRUE(again._diagnostics.empty());
  EXPECT_EQ(read_file(xdg("config")), text);
  Config fresh;
  // Loading leaves replay steps even when no line sets anything, so they are copied over and the
  // comparison is left to the settings.
  fresh._replay_steps = again._replay_steps;
  EXPECT_EQ(again, fresh);
}

TEST(ConfigTemplate, NamesTheManualPageAndTheReferenceOnlyWhereInstalled) {
  struct Case {
    InstalledReferences installed;
    bool names_manual, names_reference;
  } cases[] = {
      {{}, false, false},
      {{true, std::nullopt}, true, false},
      {{true, "/usr/share/doc/dovrin/control-sequences.md"}, true, true},
  };
  for (const auto& c : cases) {
    const std::string text = template_text("/u/.config/halvane/config", c.installed);
    // Comparing the search result with the flag checks both directions: the page is named when
    // installed and absent from the text when not.
    EXPECT_EQ(text.find("`man dovrin`") != std::string::npos, c.names_manual) << text;
    EXPECT_EQ(text.find("#   /usr/share/doc/dovrin/control-sequences.md\n") != std::string::npos, c.names_reference)
        << text;
    EXPECT_NE(text.find("\n#   /u/.config/halvane/config\n"), std::string::npos);
    // Every line a comment or blank: the template sets nothing.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      EXPECT_TRUE(nl == at || text[at] == '#') << text.substr(at, nl - at);
  }
}

TEST(Diagnostics, PrintedForm) {
  Diagnostic file{Diagnostic::Location::file, 0, "/u/c", 12, "fnt-size", "unknown field"};
  EXPECT_EQ(format_diagnostic(file), "/u/c:12:fnt-size: unknown field");
  // An empty key drops its segment together with the colon, so the message follows the argument's
  // number directly.
  Diagnostic cli{Diagnostic::Location::cli, 3, "", 0, "", "unknown field"};
  EXPECT_EQ(format_diagnostic(cli), "cli:3: unknown field");
  Diagnostic bare{Diagnostic::Location::none, 0, "", 0, "", "error resolving file path x: error.AccessDenied"};
  EXPECT_EQ(format_diagnostic(bare), bare.message);
}

}  // namespace
}  // namespace halvane::config
