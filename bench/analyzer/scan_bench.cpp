// scan_directory over a generated tree of 5,000 folders: 50 groups of 99
// folders, two thirds of them projects of different kinds, the rest plain
// folders holding one more level that the default depth does not reach.
// Called as the page calls it (dispatcher, answer text); the reference is
// `find` listing the same tree to the same depth.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/support/bench_table.h"
#include "bench/support/user_call.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 50;
constexpr int kFoldersPerGroup = 99;  // 50 + 50 * 99 = 5,000 folders

void touch(const fs::path& file, const std::string& content = "") {
  std::ofstream(file, std::ios::binary) << content;
}

struct Tree {
  bench::ScratchDir folder;
  fs::path root = folder.path();
  std::unique_ptr<kavel::Db> db;

  Tree() {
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
};

}  // namespace

int main() {
  Tree tree;
  bench::UserCalls calls(*tree.db);
  const std::string body = nlohmann::json({{"basePath", (tree.root / "base").string()}}).dump();
  size_t answer = 0;
  const double ours = bench::median_ms(11, [&] { answer = calls.call("scan_directory", body).size(); });
  // The default depth of the scan: the groups and their folders.
  const double find = bench::median_child_ms(11, {"find", (tree.root / "base").string(), "-maxdepth", "3"});
  std::printf("scan answer: %.1f KiB\n", static_cast<double>(answer) / 1024.0);
  bench::row("scan_directory, 5000 folders", ours, find, "ms", "find, same tree and depth");
  return 0;
}
