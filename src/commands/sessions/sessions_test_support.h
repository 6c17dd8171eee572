#pragma once
// Helpers for the session reader tests: a temporary home with a project
// folder, SQLite stores, file times, and running a scan as an unprivileged
// user so that unreadable folders stay unreadable when the tests run as root.

#include <fcntl.h>
#include <sys/stat.h>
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

// What `body` answered as an account without root's rights (root reads any
// folder); "child failed: " and why when it could not run so.
inline std::string unprivileged(const fs::path& tree, const std::function<std::string()>& body) {
  const auto seen = dovrin_test::unprivileged(tree, body);
  return seen.ran ? seen.answer : "child failed: " + seen.why_not;
}

}  // namespace sessions_test
