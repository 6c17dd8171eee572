// Backup and restore of a catalogue of 1,000,000 notes in the release
// `dovrin --headless`, and the page's other calls meanwhile: while
// create_backup and while restore_backup run on one connection, another
// connection calls list_projects, get_project and create_project_note one
// after another; each row gives the longest of those waits beside the same
// calls with nothing else running. Then the times of the backup, of the
// restore of its document and of the refusal of that document with another
// version, beside sqlite3 dumping the same file and loading the dump.
//   make bench-catalogue-copy   (DOVRIN_BENCH_NOTES=100000 for a short run)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_table.h"
#include "bench/support/bridge_client.h"
#include "db/db.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 1,000 projects and `notes` empty notes spread over them, written straight
// into the catalogue before the app starts (a million make a document of
// about 200 MB, whose restore body stays under the bridge's 256 MiB).
void fill(const fs::path& data, long notes) {
  auto db = kavel::init_db(data);
  auto conn = db->lock();
  conn->exec("BEGIN");
  conn->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO projects (id, name, local_path) SELECT i, 'Project ' || i, '/srv/project-' || i FROM n");
  conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(notes) +
             ") INSERT INTO project_notes (id, project_id) SELECT i, 1 + i % 1000 FROM n");
  conn->exec("COMMIT");
}

// The waits of calls made while something else ran, in milliseconds.
struct Waits {
  std::vector<double> ms;
  double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  double share_within(double limit) const {
    return ms.empty() ? 1
                      : static_cast<double>(std::count_if(ms.begin(), ms.end(), [&](double m) { return m <= limit; })) /
                            static_cast<double>(ms.size());
  }
};

struct During {
  double total_ms = 0;
  Waits waits;
  bench::Answer answer;
};

const char* const kCalls[][2] = {
    {"list_projects", "{}"},
    {"get_project", R"({"id":1})"},
    {"create_project_note", R"({"projectId":2,"title":"t","body":"b","noteType":"idea"})"},
};

// The three calls made one after another until `stop`.
template <class Stop>
Waits calls_until(const bench::Bridge& b, bench::Connection& other, Stop stop) {
  Waits waits;
  for (size_t i = 0; !stop(waits); ++i) {
    const auto& [command, body] = kCalls[i % 3];
    const auto start = Clock::now();
    other.send_all(bench::call_request(b, command, body));
    if (other.answer().status != 200) throw std::runtime_error(std::string(command) + " failed");
    waits.ms.push_back(ms_since(start));
  }
  return waits;
}

// `command` with `body` on a connection of its own, the calls beside it.
During beside(const bench::Bridge& b, const std::string& command, const std::string& body) {
  bench::Connection one(b.port), other(b.port);
  During d;
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  std::thread running([&] {
    one.send_all(bench::call_request(b, command, body));
    d.answer = one.answer();
    d.total_ms = ms_since(start);
    done = true;
  });
  d.waits = calls_until(b, other, [&](const Waits&) { return done.load(); });
  running.join();
  if (d.answer.status != 200) throw std::runtime_error(command + " failed: " + d.answer.body.substr(0, 200));
  std::printf("%s: %.0f ms, %.1f MiB answer; %zu calls meanwhile, %.1f %% within 100 ms, the longest %.2f ms\n",
              command.c_str(), d.total_ms, static_cast<double>(d.answer.body.size()) / (1024.0 * 1024.0),
              d.waits.ms.size(), 100 * d.waits.share_within(100), d.waits.longest());
  return d;
}

}  // namespace

int main() {
  const char* notes_text = std::getenv("DOVRIN_BENCH_NOTES");
  const long notes = notes_text != nullptr ? std::atol(notes_text) : 1'000'000;
  const std::string count = std::to_string(notes) + " notes";
  bench::ScratchDir home;
  const fs::path data = home.path() / "data" / "dev.dovrin.app";
  fill(data, notes);
  const bench::Bridge b = bench::start_bridge(bench::build_root() / "dovrin", home.path());
  // Stopped however the run ends: a failed call must not leave the app running.
  struct Stop {
    const bench::Bridge& b;
    ~Stop() { bench::stop_bridge(b); }
  } stop{b};

  // The calls with nothing else running: the longest of 300.
  double idle = 0;
  {
    bench::Connection other(b.port);
    idle = calls_until(b, other, [](const Waits& w) { return w.ms.size() == 300; }).longest();
  }

  const During backup = beside(b, "create_backup", R"({"appVersion":"bench"})");
  bench::row("a call during create_backup of " + count + ", longest wait", backup.waits.longest(), idle, "ms",
             "the same calls with nothing else running");

  const std::string body = R"({"json":)" + backup.answer.body + "}";
  const During restore = beside(b, "restore_backup", body);
  std::printf("restore_backup answered %s\n", restore.answer.body.c_str());
  bench::row("a call during restore_backup of " + count + ", longest wait", restore.waits.longest(), idle, "ms",
             "the same calls with nothing else running");

  // The document's version is its last member.
  std::string other_version = body;
  const size_t version = other_version.rfind(R"(\"version\": 1)");
  other_version.replace(version, 14, R"(\"version\": 2)");
  double refused_ms = 0;
  {
    bench::Connection one(b.port);
    const auto start = Clock::now();
    one.send_all(bench::call_request(b, "restore_backup", other_version));
    const bench::Answer refused = one.answer();
    refused_ms = ms_since(start);
    if (refused.body != R"("Unsupported backup version.")") throw std::runtime_error("not refused: " + refused.body);
  }

  const std::string file = (data / kavel::kDatabaseFileName).string();
  const std::string dump = (home.path() / "dump.sql").string();
  const bench::ChildRun dumped = bench::run_child({"sqlite3", file, ".dump"}, "", dump);
  const bench::ChildRun loaded = bench::run_child({"sqlite3", (home.path() / "loaded.sqlite3").string()}, dump, "");
  bench::row("create_backup of " + count, backup.total_ms, dumped.ms, "ms", "sqlite3 .dump");
  bench::row("restore_backup of " + count, restore.total_ms, loaded.ms, "ms", "sqlite3 loading the dump");
  bench::row("restore_backup of " + count + " of another version, refused", refused_ms, restore.total_ms, "ms",
             "the restore of the same document");
  return 0;
}
