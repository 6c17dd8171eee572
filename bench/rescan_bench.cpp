// rescan_all_projects over 100 and over 2,000 generated project folders of
// four kinds (a Vite app with env template, README and git remote; a monorepo
// with two sub-projects; a Rust crate with Compose; a Go module), registered
// first, so that the rescan finds nothing new. Called as the page calls it,
// beside find and cat reading every file of the same folders. Also printed: the longest another thread waited for `Db`
// during the rescans: the lock is free while folders are analysed, so the
// wait is bounded by one project's merge and commit, not by the whole run.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/support/bench_table.h"
#include "bench/support/user_call.h"
#include "commands/analyzer/analysis.h"
#include "commands/projects/registration.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

const std::string kVitePackage =
    R"({"scripts":{"dev":"vite","build":"vite build","test":"vitest","lint":"eslint ."},)"
    R"("dependencies":{"react":"^18.2.0"},"devDependencies":{"vite":"^5.0.0","typescript":"^5.3.0"}})";

void write_project(const fs::path& dir, int kind) {
  switch (kind) {
    case 0:
      write(dir / "package.json", kVitePackage);
      write(dir / ".env.example", "API_URL=\nAPI_KEY=\nSENTRY_DSN=\n");
      write(dir / ".env", "API_URL=http://localhost\n");
      write(dir / "README.md", "# App\n\nA generated app for the benchmark.\n");
      write(dir / ".git" / "config", "[remote \"origin\"]\n\turl = git@github.com:acme/app.git\n");
      break;
    case 1:
      write(dir / "apps" / "web" / "package.json", kVitePackage);
      write(dir / "apps" / "api" / "go.mod", "module example.com/api\n\ngo 1.22\n");
      write(dir / "README.md", "# Monorepo\nWeb and API.\n");
      break;
    case 2:
      write(dir / "Cargo.toml", "[package]\nname = \"svc\"\nversion = \"0.1.0\"\n");
      write(dir / "docker-compose.yml",
            "services:\n  db:\n    image: postgres:16\n    ports:\n      - \"5432:5432\"\n");
      break;
    default:
      write(dir / "go.mod", "module example.com/tool\n\ngo 1.22\n");
      break;
  }
}

struct Catalogue {
  bench::ScratchDir folder;
  fs::path root = folder.path();
  std::unique_ptr<kavel::Db> db;

  explicit Catalogue(int projects) {
    db = kavel::init_db(root / "data");
    for (int i = 0; i < projects; ++i) {
      const fs::path dir = root / "projects" / ("project" + std::to_string(i));
      write_project(dir, i % 4);
      kavel::register_analyzed_project(*db, kavel::analyzer::run_analysis(dir));
    }
  }
};

// The "updated" count of a summary, -1 when there is none.
long updated_of(const std::string& summary) {
  const std::string key = "\"updated\":";
  const auto at = summary.find(key);
  return at == std::string::npos ? -1 : std::strtol(summary.c_str() + at + key.size(), nullptr, 10);
}

bool run(int projects) {
  Catalogue catalogue(projects);
  bench::UserCalls calls(*catalogue.db);
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> max_wait_us{0};
  std::thread other_user([&] {
    while (!stop) {
      const auto start = Clock::now();
      { auto conn = catalogue.db->lock(); }
      const int64_t waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      int64_t seen = max_wait_us;
      while (waited > seen && !max_wait_us.compare_exchange_weak(seen, waited)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string summary;
  const double ours = bench::median_ms(9, [&] { summary = calls.call("rescan_all_projects", "{}"); });
  stop = true;
  other_user.join();
  if (summary.find("\"scanned\":" + std::to_string(projects)) == std::string::npos ||
      summary.find("\"skipped\":[]") == std::string::npos) {
    std::fprintf(stderr, "not every project was rescanned: %s\n", summary.c_str());
    return false;
  }
  // Nothing changed since registration: a rescan that says otherwise wrote for nothing.
  std::printf("rescan of %d: \"updated\" %ld; longest wait of another store user %.2f ms\n", projects,
              updated_of(summary), static_cast<double>(max_wait_us) / 1000.0);
  // The reference walks the same folders and reads every file in them.
  const double walk = bench::median_child_ms(
      9, {"find", (catalogue.root / "projects").string(), "-type", "f", "-exec", "cat", "{}", "+"});
  bench::row("rescan_all_projects, " + std::to_string(projects) + " unchanged project folders", ours, walk, "ms",
             "find + cat of every file");
  return true;
}

}  // namespace

int main() {
  for (const int projects : {100, 2000}) {
    if (!run(projects)) return 1;
  }
  return 0;
}
