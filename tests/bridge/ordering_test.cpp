// The dispatcher's order: main-loop commands are answered one at a time in
// arrival order; the pool commands run beside them.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "dovrin_process.h"
#include "test_support.h"

namespace bridge_test {
namespace {

using namespace std::chrono_literals;

bool ready(std::future<HttpReply>& f) { return f.wait_for(0s) == std::future_status::ready; }

TEST(Ordering, AMainLoopCommandHoldsBackTheCallsAfterIt) {
  // A "docker" that reads a FIFO until the test writes: a command that is
  // slow for exactly as long as the test wants (files are never opened
  // blocking, so no file read can stand in for it).
  dovrin_test::TempDir bin;
  dovrin_test::write_file(bin / "docker", "#!/bin/sh\nexec cat \"$HOME/slow\" >/dev/null\n");
  std::filesystem::permissions(bin / "docker", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  DovrinProcess p({{"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")}});
  std::string fifo = (p.home() / "slow").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto slow = std::async(std::launch::async, [&] { return p.call("check_docker_status", "{}"); });
  std::this_thread::sleep_for(200ms);
  auto later = std::async(std::launch::async, [&] { return p.call("list_all_tags", "{}"); });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(ready(later)) << "answered while an earlier command was still running";

  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "done", 4), 4);
  close(fd);
  HttpReply first = slow.get();
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, "true");
  EXPECT_EQ(later.get().body, "[]");
}

TEST(Ordering, PoolCommandsRunBesideMainLoopCommands) {
  DovrinProcess p;
  // A session store held under an exclusive lock keeps the session scan
  // waiting (up to the store's busy timeout) on its worker.
  auto store = p.home() / ".local/share/opencode/opencode.db";
  std::filesystem::create_directories(store.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE session(id TEXT); BEGIN EXCLUSIVE; INSERT INTO session VALUES('x');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto project = p.home() / "project";
  std::filesystem::create_directories(project);

  auto scan = std::async(std::launch::async, [&] {
    return p.call("list_agent_sessions", "{\"rootPath\":\"" + project.string() + "\",\"tools\":[\"OpenCode\"]}");
  });
  std::this_thread::sleep_for(300ms);
  HttpReply tags = p.call("list_all_tags", "{}");
  EXPECT_EQ(tags.body, "[]");
  EXPECT_FALSE(ready(scan)) << "the pool command did not wait for the locked store";

  sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  HttpReply sessions = scan.get();
  EXPECT_EQ(sessions.status, 200) << sessions.body;
  EXPECT_NE(sessions.body.find("\"sources\""), std::string::npos) << sessions.body;
}

}  // namespace
}  // namespace bridge_test
