// Store benchmarks on a real database file in a temporary folder.
//   build/<dir>/bench/store_bench
// list_projects: 1,000 projects with 5 tags each; the "statements" counter is
// the number of SQL statements one listing runs (it must not grow per project).
// backup/restore: 100 MiB of note images (50 images of 2 MiB); "peak_rss_mib"
// is the process's peak resident size after the run (run each alone for a
// clean figure: --benchmark_filter=BM_Backup).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>

#include "commands/projects/backup.h"
#include "commands/projects/notes.h"
#include "commands/projects/projects.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "dovrin-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

int count_statement(unsigned, void* counter, void*, void* sql) {
  // Statements run by triggers are reported with a leading "--"; count top-level ones only.
  if (std::string_view(static_cast<const char*>(sql)).substr(0, 2) != "--") ++*static_cast<int64_t*>(counter);
  return 0;
}

void BM_ListProjects(benchmark::State& state) {
  TempFolder tmp;
  auto db = kavel::init_db(tmp.path / "data");
  {
    auto conn = db->lock();
    conn->exec("BEGIN");
    for (int i = 0; i < 1000; ++i) {
      const std::string number = std::to_string(i);
      conn->prepare("INSERT INTO projects (name, local_path) VALUES (?1, ?2)")
          .bind_all(number, (tmp.path / number).string())
          .run();
      const int64_t id = conn->last_insert_rowid();
      for (int t = 0; t < 5; ++t) {
        std::string tag = "tag";
        tag += std::to_string((i + t) % 50);
        conn->prepare("INSERT OR IGNORE INTO tags (name) VALUES (?1)").bind_all(tag).run();
        conn->prepare("INSERT INTO project_tags (project_id, tag_id) SELECT ?1, id FROM tags WHERE name = ?2")
            .bind_all(id, tag)
            .run();
      }
    }
    conn->exec("COMMIT");
  }
  int64_t statements = 0;
  sqlite3_trace_v2(db->lock()->raw(), SQLITE_TRACE_STMT, count_statement, &statements);
  size_t listed = 0;
  for (auto _ : state) {
    auto projects = kavel::list_projects(*db);
    listed = projects.size();
    benchmark::DoNotOptimize(projects);
  }
  sqlite3_trace_v2(db->lock()->raw(), 0, nullptr, nullptr);
  state.counters["projects"] = static_cast<double>(listed);
  state.counters["statements"] = static_cast<double>(statements) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListProjects)->Unit(benchmark::kMillisecond);

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::unique_ptr<kavel::Db> database_with_images(const fs::path& dir) {
  auto db = kavel::init_db(dir);
  std::string image(2 * 1024 * 1024, '\0');
  for (int i = 0; i < 50; ++i) {
    for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<char>((k * 131 + i) & 0xFF);
    kavel::insert_note_image(*db, "image/png", image);
  }
  return db;
}

void BM_BackupImages(benchmark::State& state) {
  TempFolder tmp;
  auto db = database_with_images(tmp.path / "data");
  size_t size = 0;
  for (auto _ : state) size = kavel::create_backup(*db, "bench").size();
  state.counters["backup_mib"] = static_cast<double>(size) / (1024.0 * 1024.0);
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_BackupImages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestoreImages(benchmark::State& state) {
  TempFolder tmp;
  std::string backup = kavel::create_backup(*database_with_images(tmp.path / "source"), "bench");
  auto target = kavel::init_db(tmp.path / "target");
  for (auto _ : state) benchmark::DoNotOptimize(kavel::restore_backup(*target, backup));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_RestoreImages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
