// Time and peak memory of listing 1,000 Claude Code transcripts of 10 MB
// each, beside wc -l reading the same files: a transcript is read from its
// start up to its first prompt and from its end back to its last time stamp,
// a line at a time, so time and memory do not grow with the file.
//
// The transcripts are hard links to one generated file (10 MB of disk; every
// link is opened and read as a distinct file would be).
// DOVRIN_BENCH_TRANSCRIPTS and DOVRIN_BENCH_TRANSCRIPT_MB change the sizes.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_table.h"
#include "commands/sessions/agent_sessions.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace

int main() {
  const long count = env_number("DOVRIN_BENCH_TRANSCRIPTS", 1000);
  const long megabytes = env_number("DOVRIN_BENCH_TRANSCRIPT_MB", 10);
  bench::ScratchDir tmp;
  const fs::path root = tmp.path();
  const fs::path project = root / "work/app";
  const fs::path folder = root / "home/.claude/projects/-work-app";
  fs::create_directories(project);
  fs::create_directories(folder);
  write_transcript(root / "transcript.jsonl", static_cast<size_t>(megabytes) * 1000 * 1000);
  for (long i = 0; i < count; ++i) {
    fs::create_hard_link(root / "transcript.jsonl", folder / (std::to_string(i) + ".jsonl"));
  }
  setenv("HOME", (root / "home").c_str(), 1);

  size_t sessions = 0;
  const bench::Measured ours = bench::measure_once(
      [&] { sessions = kavel::list_agent_sessions(project.string(), {"Claude"}).sessions.size(); });
  if (sessions != static_cast<size_t>(count)) {
    std::fprintf(stderr, "expected %ld sessions, got %zu\n", count, sessions);
    return 1;
  }
  // The reference reads the same files line by line and only counts them.
  const bench::ChildRun lines = bench::run_child({"find", folder.string(), "-name", "*.jsonl", "-exec", "wc", "-l", "{}", "+"});
  const std::string measure = "Claude sessions, " + std::to_string(count) + " transcripts of " +
                              std::to_string(megabytes) + " MB";
  bench::row(measure + ", time", ours.ms, lines.ms, "ms", "wc -l of the same files");
  bench::row(measure + ", peak memory growth", ours.peak_growth_mib, lines.peak_mib, "MiB", "wc -l of the same files");
  return 0;
}
