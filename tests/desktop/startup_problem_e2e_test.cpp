// A catalogue the app cannot use as it is, started from a desktop: a window
// says what is wrong, and the file stays as it was, byte for byte.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "db/db.h"
#include "desktop_session.h"
#include "test_paths.h"

namespace {

using desktop_test::DovrinDesktop;
using desktop_test::eventually;
using desktop_test::XDisplay;
namespace fs = std::filesystem;

// A catalogue as the app makes it, closed again (no journal left beside it).
fs::path real_catalogue(const fs::path& data_home) {
  const fs::path dir = data_home / "dev.dovrin.app";
  kavel::init_db(dir);
  return dir / kavel::kDatabaseFileName;
}

// Writes over existing bytes without truncating, so a range inside the file leaves its length
// alone. The ASSERT macros need a void function and leave only this helper, not the test that
// called it.
void overwrite(const fs::path& file, off_t offset, size_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string junk(size, '\x5a');
  ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), offset), static_cast<ssize_t>(junk.size()));
  ::close(fd);
}

// `sqlite3` holding the catalogue's write lock until it goes.
class LockHolder {
 public:
  // Returns only after the child has printed its word, so the app is not started before sqlite3
  // has run the BEGIN.
  explicit LockHolder(const fs::path& file) {
    int in[2], out[2];
    // Close-on-exec drops the child's original pipe ends; the copies dup2 makes on 0 and 1
    // survive. Were the child to keep the write end of its own input, closing in_ would never end
    // it.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execlp("sqlite3", "sqlite3", "-batch", file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    const std::string script = "BEGIN EXCLUSIVE;\n.print locked\n";
    if (::write(in_, script.data(), script.size()) != static_cast<ssize_t>(script.size()))
      throw std::runtime_error("write");
    std::string said;
    char c;
    while (said.find("locked") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    // If sqlite3 cannot be run, the child exits with 127, its output closes, and the read loop
    // ends without the word.
    if (said.find("locked") == std::string::npos) throw std::runtime_error("sqlite3 took no lock");
  }
  // The input must be closed before the wait: sqlite3 would otherwise go on reading and waitpid
  // would never return.
  ~LockHolder() {
    ::close(in_);  // sqlite3 ends at the end of its input
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

// The title is used twice: whole, to find the window, and without its first 8 characters, "Dovrin:
// ", as the text expected on the error output.
struct Case {
  const char* name;
  // Makes the broken catalogue under the data home; returns the file.
  std::function<fs::path(const fs::path&)> make;
  const char* title;
};

TEST(StartupProblem, EachUnusableCatalogueShowsAWindowAndIsLeftAsItWas) {
  // Outside the cases because the lock must outlast the make function that takes it; the loop
  // drops it once the app has ended.
  std::unique_ptr<LockHolder> lock;
  const Case cases[] = {
      {"not a database",
       [](const fs::path& home) {
         const fs::path file = home / "dev.dovrin.app" / kavel::kDatabaseFileName;
         // SQLite knows its files by a fixed text at the start, which these bytes lack.
         dovrin_test::write_file(file, std::string(8192, 'x'));
         return file;
       },
       "Dovrin: The catalogue is not a database"},
      {"cut in half",
       [](const fs::path& home) {
         const fs::path file = real_catalogue(home);
         // The front half keeps SQLite's header, so the file is still recognised as a database but
         // is shorter than its header says.
         fs::resize_file(file, fs::file_size(file) / 2);
         return file;
       },
       "Dovrin: The catalogue is cut short"},
      {"a damaged page",
       [](const fs::path& home) {
         const fs::path file = real_catalogue(home);
         // Bytes 8192 to 12287. The header before them stays whole, so the file opens as a
         // database and the damage shows only further in.
         overwrite(file, 2 * 4096, 4096);
         return file;
       },
       "Dovrin: The catalogue is damaged"},
      {"locked by another program",
       [&lock](const fs::path& home) {
         const fs::path file = real_catalogue(home);
         lock = std::make_unique<LockHolder>(file);
         return file;
       },
       "Dovrin: The catalogue is in use by another program"},
      {"a read-only folder",
       [](const fs::path& home) {
         const fs::path file = real_catalogue(home);
         // The file keeps its own mode; it is the folder that refuses new files, such as the
         // journal SQLite makes beside a database. Mode bits do not hold back root, so this case
         // needs an ordinary user.
         fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         return file;
       },
       "Dovrin: The catalogue's folder is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dovrin_test::TempDir data;
    const fs::path file = c.make(data.path());
    // Read before the app starts. SQLite's locks are advisory, so this plain read works in the
    // locked case too.
    const std::string before = dovrin_test::read_file(file);
    {
      // The inner scope ends the app before the file is compared, and the display, declared first,
      // outlives the app.
      XDisplay display;
      DovrinDesktop dovrin(display, {{"XDG_DATA_HOME", data.path().string()}});
      std::optional<Window> window;
      // The assignment inside the condition keeps the window for the close request below.
      ASSERT_TRUE(eventually([&] { return (window = display.find_window(c.title)) && display.is_viewable(*window); }))
          << dovrin.error_output();
      const std::string said = dovrin.error_output();
      EXPECT_NE(said.find(std::string("Failed to setup app: ") + (c.title + 8)), std::string::npos) << said;
      EXPECT_NE(said.find(file.parent_path().string()), std::string::npos) << said;
      // Closing the window is what lets the app end, and it must still report failure with exit
      // code 1.
      display.request_close(*window);
      EXPECT_EQ(dovrin.wait_exit(), 1);
    }
    // Ends sqlite3 before the comparison; in the other cases there is no lock and this does
    // nothing.
    lock.reset();
    EXPECT_TRUE(dovrin_test::read_file(file) == before) << "the catalogue was changed";
    // Without write permission on the folder, the file in it could not be deleted with the
    // temporary directory.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
  }
}

TEST(StartupProblem, AReadOnlyCatalogueOpensReadOnlyAndSaysSo) {
  dovrin_test::TempDir data;
  const fs::path file = real_catalogue(data.path());
  // Only the file is read-only here, the folder stays writable. Unlike the read-only folder above,
  // this lets the app start, with a notice.
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  const std::string before = dovrin_test::read_file(file);
  {
    XDisplay display;
    DovrinDesktop dovrin(display, {{"XDG_DATA_HOME", data.path().string()}});
    ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
    std::optional<Window> notice;
    EXPECT_TRUE(eventually([&] {
      return (notice = display.find_window("Dovrin: The catalogue is read-only")) && display.is_viewable(*notice);
    })) << dovrin.error_output();
    // A fresh catalogue has no projects, so an empty list shows that reads work; the setting that
    // follows must be refused with the reason.
    EXPECT_EQ(dovrin.call(dovrin.main_token(), "list_projects", "{}").body, "[]");
    const desktop_test::Reply write =
        dovrin.call(dovrin.main_token(), "set_setting", R"({"key":"theme","value":"dark"})");
    EXPECT_NE(write.status, 200);
    EXPECT_NE(write.body.find("the catalogue is read-only"), std::string::npos) << write.body;
  }
  EXPECT_EQ(dovrin_test::mode_of(file), 0400u) << "never made writable";
  EXPECT_TRUE(dovrin_test::read_file(file) == before) << "the catalogue was changed";
}

TEST(StartupProblem, AHeadlessStartSaysWhatIsWrongAndEnds) {
  dovrin_test::TempDir data;
  const fs::path file = data / "dev.dovrin.app" / kavel::kDatabaseFileName;
  dovrin_test::write_file(file, std::string(8192, 'x'));
  // Both display variables are unset so that no desktop is found. The binary's path reaches the
  // script as $0 and needs no quoting inside it, and exec makes the exit code the app's own.
  const std::vector<std::string> argv = {"env",
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY",
                                         "XDG_DATA_HOME=" + data.path().string(),
                                         "sh",
                                         "-c",
                                         "exec \"$0\" --headless 2>&1",
                                         std::string(DOVRIN_BINARY_DIR) + "/dovrin"};
  const auto result = dovrin_test::run_program(argv);
  EXPECT_EQ(result.exit_code, 1);
  // Searching backwards from position 0 can match only there, so this demands that the output
  // begins with the message.
  EXPECT_EQ(result.output.rfind("Failed to setup app: The catalogue is not a database: The file \"" + file.string(), 0),
            0u)
      << result.output;
}

}  // namespace
