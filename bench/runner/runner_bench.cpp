// Memory and throughput of a command run with a lot of output: the capture
// keeps about 1 MB per stream however long the run is.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/support/bench_table.h"
#include "commands/runner/runner.h"

namespace {

// Lets the benchmark thread sleep until a run has ended: emit raises a flag on "command-finished"
// and wait blocks on it. emit_to forwards to emit, so the event counts whichever way it is sent.
class FinishSink : public kavel::EventSink {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json&) override {
    if (event != "command-finished") return;
    std::lock_guard lock(mutex_);
    finished_ = true;
    cv_.notify_all();
  }
  void emit_to(const std::string&, const std::string& event, const nlohmann::ordered_json& p) override {
    emit(event, p);
  }
  // The output lines themselves are not the measure; only the end of the run is.
  void emit_output(kavel::OutputBatch) override {}
  void wait() {
    std::unique_lock lock(mutex_);
    // The flag is what is waited for, not the notification, so an event that arrives before this
    // call is not lost. It is cleared afterwards for the next run.
    cv_.wait(lock, [this] { return finished_; });
    finished_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
};

long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return 0;
}

// Writing 5 to clear_refs sets VmHWM back to the present resident size, so the peak read later
// leaves out earlier memory use.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_RunPrinting200MB(benchmark::State& state) {
  static const bench::ScratchDir folder;
  static const std::string dir = folder.path().string();
  static auto db = kavel::init_db(dir);
  static kavel::RunningProcesses running;
  static FinishSink sink;
  std::int64_t project_id;
  {
    // The block gives the lock back before run_command is handed the same database.
    auto conn = db->lock();
    conn->prepare("INSERT OR IGNORE INTO projects (name, local_path) VALUES ('bench', ?1)").bind_all(dir).run();
    auto stmt = conn->prepare("SELECT id FROM projects WHERE local_path=?1");
    stmt.bind_all(dir);
    stmt.step();
    project_id = stmt.get_i64(0);
  }
  // 2,000,000 lines of 100 bytes.
  const std::string command = "yes " + std::string(98, 'y') + " | head -c 200000000";
  long before = status_kib("VmRSS");
  reset_peak_rss();
  for (auto _ : state) {
    kavel::run_command(*db, running, sink, project_id, command, dir, std::nullopt, std::nullopt);
    sink.wait();
  }
  state.counters["rss_before_MiB"] = before / 1024.0;
  state.counters["peak_rss_MiB"] = status_kib("VmHWM") / 1024.0;
  state.counters["rss_after_MiB"] = status_kib("VmRSS") / 1024.0;
  // Has to match the byte count given to head in the command.
  state.SetBytesProcessed(state.iterations() * 200'000'000);
}
// Real time, because a child process produces the output while this thread mostly sleeps in wait;
// its own CPU time would say little about throughput.
BENCHMARK(BM_RunPrinting200MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
