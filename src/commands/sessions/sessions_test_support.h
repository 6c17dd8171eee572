#pragma once
// Helpers for the session reader tests: a temporary home with a project
// folder, SQLite stores, file times, and running a scan as an unprivileged
// user so that unreadable folders stay unreadable when the tests run as root.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/sessions/agent_session.h"
#include "db/sqlite.h"
#include "test_support.h"

namespace sessions_test {

namespace fs = std::filesystem;
using dovrin_test::write_file;

struct Home {
  dovrin_test::TempDir dir;
  fs::path home = dir / "home";
  fs::path project;

  explicit Home(const std::string& project_rel = "work/app") {
    fs::create_directories(home);
    fs::create_directories(dir / project_rel);
    project = fs::canonical(dir / project_rel);
  }
  fs::path operator/(const fs::path& rel) const { return home / rel; }
};

inline void make_db(const fs::path& path, const std::string& sql) {
  fs::create_directories(path.parent_path());
  auto conn = kavel::sqlite::Connection::open(path);
  conn.exec(sql);
}

// Sets the file's modification time to `seconds` since 1970 (and `nanos`).
inline void set_mtime(const fs::path& path, int64_t seconds, long nanos = 0) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

inline std::vector<std::string> ids(const std::vector<kavel::AgentSession>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

inline const kavel::AgentSession& by_id(const std::vector<kavel::AgentSession>& records,
                                        const std::string& id) {
  for (const auto& r : records) {
    if (r.id == id) return r;
  }
  throw std::runtime_error("no session " + id);
}

// Runs `body` in a child process as the user "nobody" when the tests run as
// root (root reads any folder), else in this process. Answers what `body`
// returned, or "exception: <text>" when it threw.
inline std::string unprivileged(const fs::path& tree, const std::function<std::string()>& body) {
  const auto run = [&]() -> std::string {
    try {
      return body();
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
  };
  if (geteuid() != 0) return run();
  // nobody must be able to reach the tree.
  for (fs::path p = tree; p != fs::temp_directory_path() && p != p.parent_path();
       p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string out = run();
    const ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 4);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

}  // namespace sessions_test
