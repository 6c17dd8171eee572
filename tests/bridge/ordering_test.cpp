// The dispatcher's order: commands that wait for another program, and the
// other pool commands, run beside the main-loop commands and hold back none.

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "dovrin_process.h"
#include "folder_read_hold.h"
#include "test_support.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

using namespace std::chrono_literals;

bool ready(std::future<HttpReply>& f) { return f.wait_for(0s) == std::future_status::ready; }

// Whether process `pid` has `file` open.
bool holds_open(pid_t pid, const std::filesystem::path& file) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == file) return true;
  return false;
}

TEST(Ordering, AProgramThatIsSlowHoldsBackNoOtherCall) {
  // A "docker" that reads a FIFO until the test writes: a command that is
  // slow for as long as the test wants, up to the deadline docker has.
  dovrin_test::TempDir bin;
  dovrin_test::write_file(bin / "docker", "#!/bin/sh\nexec cat \"$HOME/slow\" >/dev/null\n");
  std::filesystem::permissions(bin / "docker", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  DovrinProcess p({{"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")}});
  std::string fifo = (p.home() / "slow").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A docker stopped at its deadline before the test writes leaves no reader.
  signal(SIGPIPE, SIG_IGN);

  // While docker runs, a later call is answered. An attempt where the
  // deadline stopped docker before that answer (a very loaded machine)
  // proves nothing and is made again.
  bool beside = false;
  for (int attempt = 0; attempt < 3 && !beside; ++attempt) {
    auto slow = std::async(std::launch::async, [&] { return p.call("check_docker_status", "{}"); });
    // A writer opens without blocking only once the "docker" reads.
    int fd = -1;
    ASSERT_TRUE(test_wait::until([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                                 "the slow command to start"));
    HttpReply later = p.call("list_all_tags", "{}");
    EXPECT_EQ(later.body, "[]");
    beside = !ready(slow);
    (void)!write(fd, "done", 4);
    close(fd);
    HttpReply first = slow.get();
    EXPECT_EQ(first.status, 200) << first.body;
    // "false" when its deadline stopped it first.
    EXPECT_TRUE(first.body == "true" || first.body == "false") << first.body;
  }
  EXPECT_TRUE(beside) << "a later call waited for the slow command";
}

// The thread of `pid` that is reading `file` now (blocked in read(2) on a
// descriptor of it); 0 while none is.
pid_t reader_of(pid_t pid, const std::filesystem::path& file) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc / "task", ec)) {
    std::string syscall;
    try {
      syscall = dovrin_test::read_file(task.path() / "syscall");
    } catch (const std::exception&) {
      continue;  // the thread ended
    }
    unsigned long number = 0, fd = 0;
    if (std::sscanf(syscall.c_str(), "%lu 0x%lx", &number, &fd) != 2 || number != 0 /* read */) continue;
    if (std::filesystem::read_symlink(proc / "fd" / std::to_string(fd), ec) == file)
      return static_cast<pid_t>(std::stoi(task.path().filename().string()));
  }
  return 0;
}

// The page reads a backup file through the text service before it restores
// it: a document of hundreds of megabytes is read beside the main loop. A
// FIFO the test writes to only later stands for a read that lasts.
TEST(Ordering, AFileThePageReadsHoldsBackNoOtherCall) {
  dovrin_test::TempDir seam;
  const std::filesystem::path fifo = seam / "backup.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dovrin_test::write_file(seam / "dialog", fifo.string() + "\n");
  DovrinProcess p({{"DOVRIN_TEST_SEAM", seam.path().string()}});
  ASSERT_EQ(p.call("plugin:dialog|open", R"({"options":{}})").status, 200);

  auto read = std::async(std::launch::async, [&] {
    return p.call("plugin:fs|read_text_file", nlohmann::json({{"path", fifo.string()}}).dump());
  });
  // Opened for writing once the app opened it for reading.
  const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  pid_t reader = 0;
  ASSERT_TRUE(test_wait::until([&] { return (reader = reader_of(p.pid(), fifo)) != 0; }, "the app to read the file"));
  if (reader == p.pid()) {
    close(fd);
    FAIL() << "the file was read on the main loop, which every other call waits for";
  }
  EXPECT_EQ(p.call("list_all_tags", "{}").body, "[]");
  EXPECT_FALSE(ready(read)) << "the read was answered before the file was written";
  ASSERT_EQ(write(fd, "{\"format\":1}", 12), 12);
  close(fd);
  HttpReply answer = read.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"format\":1}");
}

// `count` entries in `folder`, made quickly: hard links to a few empty files
// (ext4 gives one file at most 65,000 names).
bool make_entries(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool made = true;
  std::string source;
  for (int i = 0; i < count && made; ++i) {
    if (i % 50000 == 0) {
      source = "file" + std::to_string(i / 50000);
      const int fd = openat(dir, source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      made = fd >= 0 && close(fd) == 0;
    }
    made = made && linkat(dir, source.c_str(), dir, ("entry" + std::to_string(i)).c_str(), 0) == 0;
  }
  close(dir);
  return made;
}

// A node_modules of 200,000 entries is listed beside the main loop: while its
// walk is held at its first read of the folder, another call is answered, and
// then the listing, capped.
TEST(Ordering, AListingOfAHugeFolderHoldsBackNoOtherCall) {
  DovrinProcess p;
  const auto project = p.home() / "project";
  ASSERT_TRUE(make_entries(project / "node_modules", 200000));
  FolderReadHold hold(p.pid(), project / "node_modules");
  if (!hold.why_not().empty()) GTEST_SKIP() << hold.why_not();

  const std::string args = nlohmann::json{{"rootPath", project.string()}, {"relativePath", "node_modules"}}.dump();
  auto listing = std::async(std::launch::async, [&] { return p.call("list_directory", args); });
  const pid_t walker = hold.wait_held();
  ASSERT_NE(walker, 0) << "the program ended before anything read the folder";
  if (walker == p.pid()) {
    hold.release();
    FAIL() << "the folder was walked on the main loop, which every other call waits for";
  }
  HttpReply tags = p.call("list_all_tags", "{}");
  EXPECT_EQ(tags.body, "[]");
  EXPECT_FALSE(ready(listing)) << "the listing was answered while its walk was held";

  hold.release();
  HttpReply listed = listing.get();
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(nlohmann::json::parse(listed.body).size(), 500u);
}

TEST(Ordering, PoolCommandsRunBesideMainLoopCommands) {
  DovrinProcess p;
  // A session store held under an exclusive lock keeps the session scan
  // waiting (up to the store's busy timeout) on its worker.
  auto store = p.home() / ".local/share/opencode/opencode.db";
  std::filesystem::create_directories(store.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE session(id TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);
  auto project = p.home() / "project";
  std::filesystem::create_directories(project);

  // While the scan waits for the lock (it holds the store open), a main-loop
  // call is answered. The scan gives up after the store's busy timeout; an
  // attempt where it did so before the call's answer (a very loaded
  // machine) proves nothing and is made again.
  bool beside = false;
  for (int attempt = 0; attempt < 3 && !beside; ++attempt) {
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO session VALUES('x');", nullptr, nullptr, nullptr), SQLITE_OK);
    auto scan = std::async(std::launch::async, [&] {
      return p.call("list_agent_sessions", "{\"rootPath\":\"" + project.string() + "\",\"tools\":[\"OpenCode\"]}");
    });
    ASSERT_TRUE(test_wait::until([&] { return holds_open(p.pid(), store) || ready(scan); },
                                 "the scan to open the locked store"));
    HttpReply tags = p.call("list_all_tags", "{}");
    EXPECT_EQ(tags.body, "[]");
    beside = holds_open(p.pid(), store) && !ready(scan);
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    HttpReply sessions = scan.get();
    EXPECT_EQ(sessions.status, 200) << sessions.body;
    EXPECT_NE(sessions.body.find("\"sources\""), std::string::npos) << sessions.body;
  }
  EXPECT_TRUE(beside) << "the main-loop call waited for the pool command";
  sqlite3_close(db);
}

// A document of one project and `notes` notes, each naming only its id and project.
std::string notes_document(int notes) {
  std::string doc = R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{)"
                    R"("projects":[{"id":1,"name":"p","local_path":"/p"}],"project_notes":[)";
  for (int id = 1; id <= notes; ++id)
    doc += (id == 1 ? "" : ",") + (R"({"id":)" + std::to_string(id)) + R"(,"project_id":1})";
  return doc + "]}}";
}

// The restore call's body: the document as its one JSON string.
std::string restore_body(const std::string& document) { return nlohmann::json{{"json", document}}.dump(); }

// While a restore and while a backup of many notes run, the other calls are
// answered, and a second restore or backup is refused at once. A restore of
// another version's document is the probe: refused for that version when
// nothing runs, refused as a second while one runs. The refusal after the
// answers is the proof that they came while the first still ran; an attempt
// that ended before (a fast machine) proves nothing and is made again with
// twice the notes.
TEST(Ordering, ABackupOrRestoreHoldsBackNoOtherCallAndRefusesASecond) {
  DovrinProcess p;
  const std::string small = restore_body(notes_document(1));
  const std::string probe = restore_body(R"({"format":"dovrin-backup","version":2})");
  struct Case {
    const char* name;
    bool restore;
    std::string refusal;
  };
  const Case cases[] = {
      {"restore", true, "A restore is already running. Try again once it has finished."},
      {"backup", false, "A backup is already being made. Try again once it has finished."},
  };
  for (const Case& c : cases) {
    bool beside = false;
    for (int attempt = 0, notes = 10'000; attempt < 3 && !beside; ++attempt, notes *= 2) {
      const std::string document = restore_body(notes_document(notes));
      // The catalogue to back up.
      if (!c.restore) {
        ASSERT_EQ(p.call("restore_backup", document).status, 200);
      }
      auto running = std::async(std::launch::async, [&] {
        return c.restore ? p.call("restore_backup", document) : p.call("create_backup", R"({"appVersion":"t"})");
      });
      auto refused = [&] { return json_text(p.call("restore_backup", probe).body) == c.refusal; };
      ASSERT_TRUE(test_wait::until([&] { return refused() || ready(running); }, "the first to start"));
      const HttpReply listed = p.call("list_projects", "{}");
      const HttpReply second_restore = p.call("restore_backup", small);
      const HttpReply second_backup = p.call("create_backup", R"({"appVersion":"t"})");
      beside = refused() && !ready(running);
      if (beside) {
        EXPECT_EQ(listed.status, 200) << c.name;
        EXPECT_EQ(second_restore.status, 400) << c.name;
        EXPECT_EQ(json_text(second_restore.body), c.refusal) << c.name;
        EXPECT_EQ(second_backup.status, 400) << c.name;
        EXPECT_EQ(json_text(second_backup.body), c.refusal) << c.name;
      }
      const HttpReply first = running.get();
      ASSERT_EQ(first.status, 200) << c.name << ": " << first.body.substr(0, 300);
      if (c.restore) {
        EXPECT_EQ(first.body, R"({"tables":16,"rows":)" + std::to_string(notes + 1) + "}");
      } else {
        EXPECT_NE(json_text(first.body).find("\"id\": " + std::to_string(notes) + ","), std::string::npos);
      }
    }
    EXPECT_TRUE(beside) << "the other calls waited for the " << c.name;
  }
  // Once they ended, the probe meets its version's refusal, and both are taken again.
  EXPECT_EQ(json_text(p.call("restore_backup", probe).body), "Unsupported backup version.");
  EXPECT_EQ(p.call("restore_backup", small).status, 200);
  EXPECT_EQ(p.call("create_backup", R"({"appVersion":"t"})").status, 200);
}

}  // namespace
}  // namespace bridge_test
