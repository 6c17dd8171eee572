// Time and peak memory of listing 1,000 Claude Code transcripts of 10 MB
// each: transcripts are streamed line by line, so memory stays near one line
// however large the files are.
//
// The transcripts are hard links to one generated file (10 MB of disk, but
// every link is opened and read in full, as distinct files would be).
// DOVRIN_BENCH_TRANSCRIPTS and DOVRIN_BENCH_TRANSCRIPT_MB change the sizes.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/sessions/agent_sessions.h"

namespace {

namespace fs = std::filesystem;

long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

long env_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value ? std::stol(value) : fallback;
}

// A transcript of about `bytes`: a prompt, then assistant lines of 2 KB and,
// every 1,000 lines, one tool result of 512 KB.
void write_transcript(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"sessionId":"bench","timestamp":"2024-05-01T10:00:00Z","type":"user","message":{"content":"benchmark the session listing"}})"
      << '\n';
  const std::string small(2000, 'a');
  const std::string large(512 * 1024, 'b');
  size_t written = 0;
  for (size_t line = 0; written < bytes; ++line) {
    const std::string& body = line % 1000 == 999 ? large : small;
    out << R"({"sessionId":"bench","timestamp":"2024-05-01T10:00:01Z","type":"assistant","message":{"content":")"
        << body << "\"}}\n";
    written += body.size() + 110;
  }
}

void BM_ClaudeTranscripts(benchmark::State& state) {
  const long count = env_number("DOVRIN_BENCH_TRANSCRIPTS", 1000);
  const long megabytes = env_number("DOVRIN_BENCH_TRANSCRIPT_MB", 10);
  char pattern[] = "/tmp/sessions-bench-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const fs::path project = root / "work/app";
  const fs::path folder = root / "home/.claude/projects/-work-app";
  fs::create_directories(project);
  fs::create_directories(folder);
  write_transcript(root / "transcript.jsonl", static_cast<size_t>(megabytes) * 1000 * 1000);
  for (long i = 0; i < count; ++i) {
    fs::create_hard_link(root / "transcript.jsonl", folder / (std::to_string(i) + ".jsonl"));
  }
  setenv("HOME", (root / "home").c_str(), 1);

  const long before = status_kib("VmRSS");
  reset_peak_rss();
  size_t sessions = 0;
  for (auto _ : state) {
    sessions = kavel::list_agent_sessions(project.string(), {"Claude"}).sessions.size();
  }
  state.counters["sessions"] = static_cast<double>(sessions);
  state.counters["rss_before_MiB"] = before / 1024.0;
  state.counters["peak_rss_MiB"] = status_kib("VmHWM") / 1024.0;
  state.SetBytesProcessed(state.iterations() * fs::file_size(root / "transcript.jsonl") * count);
  fs::remove_all(root);
}
BENCHMARK(BM_ClaudeTranscripts)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
