// scan_directory over a generated tree of 5,000 folders: 50 groups of 99
// folders, two thirds of them projects of different kinds, the rest plain
// folders holding one more level that the default depth does not reach.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "commands/analyzer/scan.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 50;
constexpr int kFoldersPerGroup = 99;  // 50 + 50 * 99 = 5,000 folders

void touch(const fs::path& file, const std::string& content = "") {
  std::ofstream(file, std::ios::binary) << content;
}

struct Tree {
  fs::path root;
  std::unique_ptr<kavel::Db> db;

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "dovrin-scan-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    db = kavel::init_db(root / "data");
    const fs::path base = root / "base";
    for (int g = 0; g < kGroups; ++g) {
      const fs::path group = base / ("group" + std::to_string(g));
      for (int f = 0; f < kFoldersPerGroup; ++f) {
        const fs::path dir = group / ("folder" + std::to_string(f));
        fs::create_directories(dir);
        switch (f % 3) {
          case 0:
            touch(dir / "package.json", std::string(64 * 1024, ' ') + "{}");
            touch(dir / "docker-compose.yml", "services:\n");
            break;
          case 1:
            fs::create_directory(dir / ".git");
            touch(dir / "README.md", "# x\n");
            break;
          default:
            touch(dir / "notes.txt", "plain");
            break;
        }
      }
    }
    // A hundred of the projects are registered.
    auto conn = db->lock();
    for (int i = 0; i < 100; ++i) {
      const fs::path dir = base / ("group" + std::to_string(i % kGroups)) /
                           ("folder" + std::to_string(3 * (i / kGroups)));
      conn->prepare("INSERT INTO projects (name, local_path) VALUES ('p', ?1)")
          .bind_all(dir.string())
          .run();
    }
  }

  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_ScanDirectory5000Folders(benchmark::State& state) {
  static Tree tree;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto candidates = kavel::analyzer::scan_directory(*tree.db, tree.root / "base");
    found = candidates.size();
    benchmark::DoNotOptimize(candidates.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanDirectory5000Folders)->Unit(benchmark::kMillisecond);

}  // namespace
