/*
 * Runs ScreenFiles against real terminals and a scratch directory, with a host that records calls
 * instead of performing them. The fixture points TMPDIR at the scratch directory, which works
 * because the base is read from the environment on every write. Tests take the written path from
 * the recorded call, then check the file's name, mode and contents. Counting the entries left in
 * the scratch directory shows whether folders were deleted, either by write itself or by the
 * destructor. The last two tests set their own environment and do without the fixture.
 */
#include "surface/screen_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/process_state.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::surface {
namespace {

using halvane::testing::ScratchDir;
using halvane::testing::set_env;
using terminal::testing::pin_at;
using terminal::testing::TestTerminal;

// Points TMPDIR (and TMP) at a value for one test, then puts them back.
class EnvGuard {
 public:
  EnvGuard(std::optional<std::string> tmpdir, std::optional<std::string> tmp) {
    save("TMPDIR", tmpdir);
    save("TMP", tmp);
  }
  ~EnvGuard() {
    // Each variable is restored from its own saved entry; one that held no value at the start is
    // passed as nullopt again.
    for (auto& [name, value] : saved_) set_env(name.c_str(), value);
  }

 private:
  void save(const char* name, std::optional<std::string> value) {
    const char* old = getenv(name);
    // The old value is copied into a string before set_env runs, since the pointer from getenv may
    // not survive a change to the variable.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    set_env(name, value);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct RecordingHost : ScreenFileHost {
  // One outer entry per call, one inner pair of type and data per item.
  std::vector<std::vector<std::pair<std::string, std::string>>> clipboard;
  std::vector<std::string> writes;
  std::vector<std::pair<std::string, uint32_t>> opened;
  // Success unless a test sets an error, which open_url returns after recording the request.
  Status open_result;

  Status write_clipboard(std::span<const ClipboardItem> items) override {
    auto& call = clipboard.emplace_back();
    // The items are views into locals of the write under way, so they are copied into strings to
    // outlast it.
    for (const auto& item : items) call.emplace_back(item.mime, item.data);
    return {};
  }
  Status queue_write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
  Status open_url(const OpenUrlRequest& request) override {
    opened.emplace_back(request.url, request.kind);
    return open_result;
  }
  bool acted() const { return !clipboard.empty() || !writes.empty() || !opened.empty(); }
};

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  // A file that can't be opened gives an empty string, so text searches on it fail the test.
  s << in.rdbuf();
  return s.str();
}

size_t entries_in(const std::string& dir) {
  size_t n = 0;
  // Counts direct entries only, so each screen file folder adds one whatever it contains.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and leaves the permissions, comparable with 0600 or 0700.
  return st.st_mode & 0777;
}

class ScreenFileTest : public ::testing::Test {
 protected:
  // The order matters: env reads base.path() when built and is destroyed before base, so the
  // variables are restored before the scratch directory goes.
  ScratchDir base;
  EnvGuard env{base.path(), std::nullopt};
  std::mutex mutex;
  RecordingHost host;
};

TEST_F(ScreenFileTest, CopyPutsThePathOfAPrivateFileOnTheClipboard) {
  TestTerminal t(20, 3);
  terminal::testing::load(t.t, "secret token");
  ScreenFiles files;
  ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::screen, ScreenFileAction::copy, ScreenFileFormat::plain,
                          host));
  ASSERT_EQ(host.clipboard.size(), 1u);
  ASSERT_EQ(host.clipboard[0].size(), 1u);
  EXPECT_EQ(host.clipboard[0][0].first, "text/plain");
  const std::string path = host.clipboard[0][0].second;
  const std::filesystem::path file(path);
  EXPECT_EQ(file.filename(), "screen.txt");
  // The host receives a path resolved by realpath, so the scratch directory must be made canonical
  // too; a link in its path would otherwise break the comparison.
  EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::canonical(base.path()));
  EXPECT_EQ(file.parent_path().filename().string().size(), 22u);
  EXPECT_EQ(file.parent_path().filename().string().find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  // Only the first 12 characters, the length of the loaded text, are compared, so whatever the
  // formatter puts after them doesn't matter.
  EXPECT_EQ(contents(path).substr(0, 12), "secret token");
}

TEST_F(ScreenFileTest, FoldersAreDeletedWhenTheirOwnerEnds) {
  TestTerminal t(20, 3);
  terminal::testing::load(t.t, "one");
  std::string first, second;
  {
    // The inner scope ends the owner while the test still holds both paths. Two writes of the same
    // location show that each gets its own folder, although both files are called screen.txt.
    ScreenFiles files;
    ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::screen, ScreenFileAction::paste,
                            ScreenFileFormat::plain, host));
    ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::screen, ScreenFileAction::paste,
                            ScreenFileFormat::plain, host));
    ASSERT_EQ(host.writes.size(), 2u);
    first = host.writes[0];
    second = host.writes[1];
    EXPECT_NE(std::filesystem::path(first).parent_path(), std::filesystem::path(second).parent_path());
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(entries_in(base.path()), 2u);
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(entries_in(base.path()), 0u);
}

TEST_F(ScreenFileTest, NothingToWriteLeavesNothingAndDoesNothing) {
  ScreenFiles files;
  TestTerminal no_scrollback(20, 3);
  terminal::testing::load(no_scrollback.t, "only the active area");
  EXPECT_TRUE(files.write(no_scrollback.t, mutex, ScreenFileLocation::history, ScreenFileAction::copy,
                          ScreenFileFormat::plain, host));
  EXPECT_TRUE(files.write(no_scrollback.t, mutex, ScreenFileLocation::selection, ScreenFileAction::open,
                          ScreenFileFormat::html, host));

  TestTerminal alternate(20, 3);
  // Six lines on three rows leave scrollback on the primary screen, so the empty result below
  // comes from the alternate screen being active and not from a lack of history.
  terminal::testing::load(alternate.t, "1\n2\n3\n4\n5\n6");
  alternate->modes.set(terminal::modes::mode::alt_screen_save_cursor_clear_enter, true);
  ASSERT_TRUE(alternate->switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, true));
  EXPECT_TRUE(files.write(alternate.t, mutex, ScreenFileLocation::history, ScreenFileAction::paste,
                          ScreenFileFormat::plain, host));

  EXPECT_FALSE(host.acted());
  // The owner is still alive here, so the empty directory proves that write removed its folders
  // itself.
  EXPECT_EQ(entries_in(base.path()), 0u);
  EXPECT_TRUE(files.folders().empty());
}

TEST_F(ScreenFileTest, HistoryIsTheScrollbackOnly) {
  TestTerminal t(20, 3);
  // Five lines on three rows push old1 and old2 into the scrollback and leave the three new lines
  // active. Finding "new" would mean that the range ran past the row above the active area.
  terminal::testing::load(t.t, "old1\nold2\nnew1\nnew2\nnew3");
  ScreenFiles files;
  ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::history, ScreenFileAction::paste, ScreenFileFormat::plain,
                          host));
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(std::filesystem::path(host.writes[0]).filename(), "history.txt");
  const std::string text = contents(host.writes[0]);
  EXPECT_NE(text.find("old1"), std::string::npos) << text;
  EXPECT_NE(text.find("old2"), std::string::npos) << text;
  EXPECT_EQ(text.find("new"), std::string::npos) << text;
}

TEST_F(ScreenFileTest, AScreenLargerThanTheWriteBufferIsWrittenWhole) {
  TestTerminal t(80, 10);
  std::string lines;
  // Each line is 67 to 69 characters, so none wraps at 80 columns. Together they come to about 20
  // KB, more than four write buffers of 4096 bytes, so the output has to pass through several
  // flushes.
  for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + " " + std::string(60, 'x') + "\n";
  terminal::testing::load(t.t, lines);
  ScreenFiles files;
  ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::screen, ScreenFileAction::paste, ScreenFileFormat::plain,
                          host));
  ASSERT_EQ(host.writes.size(), 1u);
  const std::string text = contents(host.writes[0]);
  EXPECT_GT(text.size(), 4096u * 4);
  EXPECT_EQ(text.substr(0, 7), "line 0 ");
  // A line from the middle, checked whole, would show a loss between buffers that the first and
  // last lines can't.
  EXPECT_NE(text.find("line 150 " + std::string(60, 'x') + "\n"), std::string::npos);
  EXPECT_NE(text.find("line 299 "), std::string::npos);
}

TEST_F(ScreenFileTest, AnHtmlSelectionIsOpenedAsHtmlAndVtAsText) {
  TestTerminal t(20, 3);
  // The red word fills columns 0 to 2, and columns 0 to 6 cover "red and", so the selection
  // includes styled text and the vt file must contain an escape sequence.
  terminal::testing::load(t.t, "\x1b[31mred\x1b[0m and plain");
  // Selected backwards: the file still reads top-left to bottom-right.
  ASSERT_TRUE(t.screen().select(terminal::Selection::untracked(pin_at(t.screen(), 6, 0), pin_at(t.screen(), 0, 0))));
  ScreenFiles files;
  ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::selection, ScreenFileAction::open, ScreenFileFormat::html,
                          host));
  ASSERT_TRUE(files.write(t.t, mutex, ScreenFileLocation::selection, ScreenFileAction::open, ScreenFileFormat::vt,
                          host));
  ASSERT_EQ(host.opened.size(), 2u);
  EXPECT_EQ(std::filesystem::path(host.opened[0].first).filename(), "selection.html");
  EXPECT_EQ(host.opened[0].second, kOpenKindHtml);
  EXPECT_NE(contents(host.opened[0].first).find("<"), std::string::npos);
  // Vt output shares the txt ending and the text kind with plain; only html has its own.
  EXPECT_EQ(std::filesystem::path(host.opened[1].first).filename(), "selection.txt");
  EXPECT_EQ(host.opened[1].second, kOpenKindText);
  EXPECT_NE(contents(host.opened[1].first).find("\x1b["), std::string::npos);
}

TEST_F(ScreenFileTest, AFailedActionDeletesTheFolder) {
  TestTerminal t(20, 3);
  terminal::testing::load(t.t, "text");
  // The host refuses after the file is complete, which tests the latest point at which write still
  // has to delete the folder.
  host.open_result = Error::InvalidArgument;
  ScreenFiles files;
  const Status written = files.write(t.t, mutex, ScreenFileLocation::screen, ScreenFileAction::open,
                                     ScreenFileFormat::plain, host);
  EXPECT_EQ(written.error(), Error::InvalidArgument);
  // The request was recorded, so the error came from the action and not from an earlier step.
  EXPECT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(entries_in(base.path()), 0u);
  EXPECT_TRUE(files.folders().empty());
}

TEST(ScreenFileBaseDir, FromTmpdirThenTmpThenSlashTmp) {
  {
    // Both trailing slashes go, and TMP is not consulted while TMPDIR has a value.
    EnvGuard env("/var/tmp//", "/ignored");
    EXPECT_EQ(*screen_file_base_dir(), "/var/tmp");
  }
  {
    EnvGuard env(std::nullopt, "/srv/tmp/");
    EXPECT_EQ(*screen_file_base_dir(), "/srv/tmp");
  }
  {
    EnvGuard env(std::nullopt, std::nullopt);
    EXPECT_EQ(*screen_file_base_dir(), "/tmp");
  }
  {
    // One byte past the limit of 1023. The directory need not exist, as the length is checked
    // without touching the file system.
    EnvGuard env(std::string(1024, 'a'), std::nullopt);
    EXPECT_EQ(screen_file_base_dir().error(), Error::NameTooLong);
  }
}

TEST(ScreenFileBaseDir, AMissingBaseFailsWithNothingDone) {
  // Opening the base fails with ENOENT, which becomes FileNotFound before a folder is made or the
  // terminal is read.
  EnvGuard env("/no/such/folder/for/screen/files", std::nullopt);
  TestTerminal t(20, 3);
  std::mutex mutex;
  RecordingHost host;
  ScreenFiles files;
  EXPECT_EQ(files.write(t.t, mutex, ScreenFileLocation::screen, ScreenFileAction::copy, ScreenFileFormat::plain, host)
                .error(),
            Error::FileNotFound);
  EXPECT_FALSE(host.acted());
}

}  // namespace
}  // namespace halvane::surface
