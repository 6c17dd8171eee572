// The store as the page uses it, beside the bare sqlite3 doing the same work
// on the same database file:
//   list_projects  1,000 projects with 5 tags each, every project a real
//                  folder (a third git repositories with a remote, a third
//                  without, a third plain); the answer's JSON text included.
//                  References: the same two statements through the sqlite3
//                  library (every column read) and through the sqlite3 program.
//   backup         the same catalogue plus 100 MiB of note images (50 of
//                  2 MiB): create_backup's answer text, against "sqlite3 .dump".
//   restore        that answer sent back as restore_backup's body into an
//                  empty catalogue, against loading the dump into an empty file.
// Peak memory is the growth of this process's peak resident size during the
// call (the request body, held before, is counted in).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/support/bench_table.h"
#include "bench/support/user_call.h"
#include "commands/projects/notes.h"
#include "db/db.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProjects = 1000;

const char* const kListStatements =
    "SELECT id, name, description, local_path, status, primary_language, framework, package_manager, github_url, "
    "production_url, staging_url, admin_url, last_worked_at, created_at, updated_at, archived_at, is_favorite "
    "FROM projects ORDER BY is_favorite DESC, COALESCE(last_worked_at, updated_at) DESC;"
    "SELECT pt.project_id, t.id, t.name FROM project_tags pt JOIN tags t ON t.id = pt.tag_id "
    "ORDER BY t.name COLLATE NOCASE;";

// A real repository made once by git, copied for each project that has one.
fs::path template_repository(const fs::path& root, bool remote) {
  const fs::path repo = root / (remote ? "template-remote" : "template-local");
  fs::create_directories(repo);
  bench::run_child({"git", "init", "-q", repo.string()});
  if (remote) bench::run_child({"git", "-C", repo.string(), "remote", "add", "origin", "https://example.invalid/x.git"});
  return repo / ".git";
}

void fill_catalogue(kavel::Db& db, const fs::path& folders) {
  const fs::path with_remote = template_repository(folders, true);
  const fs::path without_remote = template_repository(folders, false);
  auto conn = db.lock();
  conn->exec("BEGIN");
  for (int i = 0; i < kProjects; ++i) {
    const fs::path folder = folders / ("project-" + std::to_string(i));
    fs::create_directories(folder);
    if (i % 3 == 0) fs::copy(with_remote, folder / ".git", fs::copy_options::recursive);
    if (i % 3 == 1) fs::copy(without_remote, folder / ".git", fs::copy_options::recursive);
    std::ofstream(folder / "README.md") << "# project " << i << "\n";
    conn->prepare("INSERT INTO projects (name, description, local_path, primary_language, framework) "
                  "VALUES (?1, ?2, ?3, 'TypeScript', 'React')")
        .bind_all("Project " + std::to_string(i), "A \"described\" project №" + std::to_string(i), folder.string())
        .run();
    const int64_t id = conn->last_insert_rowid();
    for (int t = 0; t < 5; ++t) {
      const std::string tag = "tag" + std::to_string((i + t) % 50);
      conn->prepare("INSERT OR IGNORE INTO tags (name) VALUES (?1)").bind_all(tag).run();
      conn->prepare("INSERT INTO project_tags (project_id, tag_id) SELECT ?1, id FROM tags WHERE name = ?2")
          .bind_all(id, tag)
          .run();
    }
    conn->prepare("INSERT INTO project_commands (project_id, name, command) VALUES (?1, 'dev', 'npm run dev')")
        .bind_all(id)
        .run();
    conn->prepare("INSERT INTO project_notes (project_id, title, body) VALUES (?1, 'note', ?2)")
        .bind_all(id, std::string(400, 'n'))
        .run();
  }
  conn->exec("COMMIT");
}

void add_images(kavel::Db& db) {
  std::string image(2 * 1024 * 1024, '\0');
  for (int i = 0; i < 50; ++i) {
    for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<char>((k * 131 + i) & 0xFF);
    kavel::insert_note_image(db, "image/png", image);
  }
}

// The same two statements through the library, every column read.
void bare_list(sqlite3* db) {
  const char* sql = kListStatements;
  while (*sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, &rest) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, c));
      }
    }
    sqlite3_finalize(stmt);
    if (bytes == 0) throw std::runtime_error("no rows");
    sql = rest;
  }
}

// Calls per listing measure: DOVRIN_BENCH_LIST_RUNS, 51 by default (more for profiling).
int list_runs() {
  const char* runs = std::getenv("DOVRIN_BENCH_LIST_RUNS");
  return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 51;
}

// Median CPU time of this process (every thread) per call: what a loaded
// machine disturbs least.
double median_cpu_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  for (int i = 0; i < runs; ++i) {
    const double start = now();
    body();
    times.push_back(now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double mib(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

// Arguments: the parts to run ("list", "backup"); all of them by default.
int main(int argc, char** argv) {
  auto wanted = [&](std::string_view part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (part == argv[i]) return true;
    return false;
  };
  bench::ScratchDir tmp;
  auto db = kavel::init_db(tmp.path() / "data");
  const std::string file = (tmp.path() / "data" / kavel::kDatabaseFileName).string();
  fill_catalogue(*db, tmp.path() / "folders");
  bench::UserCalls calls(*db);
  // The folders as a user has them: not changed in the last seconds (files
  // changed within two seconds are read again at every listing).
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  if (wanted("list")) {
  size_t answer_bytes = 0;
  const double first = bench::median_ms(1, [&] { answer_bytes = calls.call("list_projects", "{}").size(); });
  std::printf("list_projects first call (every git file read afresh): %.2f ms\n", first);
  const double ours = bench::median_ms(list_runs(), [&] { answer_bytes = calls.call("list_projects", "{}").size(); });
  const double ours_cpu = median_cpu_ms(list_runs(), [&] { calls.call("list_projects", "{}"); });
  sqlite3* bare = nullptr;
  sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr);
  const double library = bench::median_ms(51, [&] { bare_list(bare); });
  const double library_cpu = median_cpu_ms(51, [&] { bare_list(bare); });
  sqlite3_close(bare);
  const double cli = bench::median_child_ms(21, {"sqlite3", "-readonly", "-json", file, kListStatements});
  std::printf("list_projects answer: %.1f KiB; CPU time per call (every thread): %.2f ms, sqlite3 library %.2f ms\n",
              static_cast<double>(answer_bytes) / 1024.0, ours_cpu, library_cpu);
  bench::row("list_projects, 1000 projects x 5 tags, real folders", ours, library, "ms", "sqlite3 library, same SQL");
  bench::row("list_projects, 1000 projects x 5 tags, real folders", ours, cli, "ms", "sqlite3 program, same SQL");

  }
  if (!wanted("backup")) return 0;

  add_images(*db);
  std::string answer;
  const auto backup = bench::measure_once([&] { answer = calls.call("create_backup", R"({"appVersion":"bench"})"); });
  const std::string dump = (tmp.path() / "dump.sql").string();
  const auto dumped = bench::run_child({"sqlite3", file, ".dump"}, "", dump);
  const double document = mib(answer.size());
  std::printf("backup document: %.1f MiB; dump: %.1f MiB\n", document, mib(fs::file_size(dump)));
  bench::row("create_backup time", backup.ms, dumped.ms, "ms", "sqlite3 .dump");
  bench::row("create_backup peak memory (document " + std::to_string(static_cast<int>(document)) + " MiB)",
             backup.peak_growth_mib, dumped.peak_mib, "MiB", "sqlite3 .dump");

  // restore
  std::string body = R"({"json":)" + answer + "}";
  answer = std::string();
  auto target = kavel::init_db(tmp.path() / "target");
  bench::UserCalls target_calls(*target);
  const auto restore = bench::measure_once([&] { target_calls.call("restore_backup", std::move(body)); });
  const std::string loaded = (tmp.path() / "loaded.sqlite3").string();
  const auto load = bench::run_child({"sqlite3", loaded}, dump, "");
  bench::row("restore_backup time", restore.ms, load.ms, "ms", "sqlite3 loading the dump");
  bench::row("restore_backup peak memory, body included", restore.peak_growth_mib + document,
             load.peak_mib, "MiB", "sqlite3 loading the dump");
  return 0;
}
