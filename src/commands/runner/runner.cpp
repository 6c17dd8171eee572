#include "commands/runner/runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "commands/runner/capture_buffer.h"
#include "commands/runner/child_process.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

void to_json(ordered_json& j, const OutputEvent& e) {
  j = ordered_json{{"runId", e.run_id}, {"stream", e.stream}, {"line", e.line}};
}

void to_json(ordered_json& j, const FinishedEvent& e) {
  j = ordered_json{{"runId", e.run_id}, {"exitCode", nullptr}, {"status", e.status}};
  if (e.exit_code) j["exitCode"] = *e.exit_code;
}

void to_json(ordered_json& j, const RunningInfo& r) { j = ordered_json{{"runId", r.run_id}}; }

namespace {

constexpr auto kPollInterval = 200ms;
constexpr auto kSettlePause = 300ms;
constexpr auto kStopGrace = 5s;
constexpr std::size_t kReadChunk = 8192;
// A line that grows past this without a line break (a progress bar redrawn
// with "\r" only) is handed on in pieces, so a run's memory stays bounded.
constexpr std::size_t kMaxLineBytes = 1'000'000;

// What the readers and the waiter of one run share.
struct RunOutput {
  CaptureBuffer out;
  CaptureBuffer err;

  void reader_done() {
    std::lock_guard lock(mutex);
    --readers_open;
    readers_cv.notify_all();
  }
  // The pause after the child ended; ends early once both readers are done,
  // since nothing more can be stored then.
  void settle() {
    std::unique_lock lock(mutex);
    readers_cv.wait_for(lock, kSettlePause, [this] { return readers_open == 0; });
  }

  std::mutex mutex;
  std::condition_variable readers_cv;
  int readers_open = 2;
};

void emit_quietly(EventSink& events, const char* name, const ordered_json& payload) {
  try {
    events.emit(name, payload);
  } catch (...) {
    // A page that cannot be reached must not stop the run.
  }
}

void handle_line(EventSink& events, std::int64_t run_id, const char* stream, CaptureBuffer& buffer,
                 std::string_view raw) {
  // Invalid bytes are replaced instead of ending the reader: a closed pipe
  // would kill the child with SIGPIPE.
  std::string line = is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw);
  buffer.append_line(line);
  emit_quietly(events, "command-output", OutputEvent{run_id, stream, std::move(line)});
}

void read_stream(EventSink& events, std::int64_t run_id, const char* stream, UniqueFd fd,
                 std::shared_ptr<RunOutput> output) {
  CaptureBuffer& buffer = std::string_view(stream) == "stdout" ? output->out : output->err;
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no "\n"
  char chunk[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      std::size_t end = nl;
      if (end > start && pending[end - 1] == '\r') --end;
      handle_line(events, run_id, stream, buffer, std::string_view(pending).substr(start, end - start));
      start = nl + 1;
    }
    pending.erase(0, start);
    while (pending.size() > kMaxLineBytes) {
      std::size_t cut = kMaxLineBytes;
      // Never split a UTF-8 character between two pieces.
      while (cut > 0 && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80) --cut;
      if (cut == 0) cut = kMaxLineBytes;
      handle_line(events, run_id, stream, buffer, std::string_view(pending).substr(0, cut));
      pending.erase(0, cut);
    }
    scanned = pending.size();
  }
  if (!pending.empty()) handle_line(events, run_id, stream, buffer, pending);
  fd.reset();
  output->reader_done();
}

void store_final_row(Db& db, std::int64_t run_id, const std::string& status,
                     std::optional<int> exit_code, RunOutput& output) {
  try {
    auto conn = db.lock();
    std::string out = output.out.copy();
    std::string err = output.err.copy();
    conn->prepare(
            "UPDATE command_runs SET status=?1, exit_code=?2, stdout=?3, stderr=?4, "
            "ended_at=datetime('now') WHERE id=?5")
        .bind_all(status, exit_code, out, err, run_id)
        .run();
  } catch (...) {
    // A row deleted meanwhile, or a busy store: the event still goes out.
  }
}

void wait_for_end(Db& db, RunningProcesses& running, EventSink& events, std::int64_t run_id,
                  std::shared_ptr<ChildProcess> child, std::shared_ptr<RunOutput> output) {
  std::optional<ChildExit> exit;
  while (!(exit = child->poll_exit())) std::this_thread::sleep_for(kPollInterval);
  output->settle();

  std::string status = !exit->code ? "stopped" : *exit->code == 0 ? "success" : "failed";
  store_final_row(db, run_id, status, exit->code, *output);
  running.remove(run_id);
  emit_quietly(events, "command-finished", FinishedEvent{run_id, exit->code, status});
}

void mark_failed(Db& db, std::int64_t run_id, const std::string& error_text) {
  try {
    auto conn = db.lock();
    conn->prepare(
            "UPDATE command_runs SET status='failed', stderr=?1, ended_at=datetime('now') "
            "WHERE id=?2")
        .bind_all(error_text, run_id)
        .run();
  } catch (...) {
    // The start failure is what the caller hears about.
  }
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::int64_t run_command(Db& db, RunningProcesses& running, EventSink& events,
                         std::int64_t project_id, const std::string& command,
                         const std::string& cwd, std::optional<std::int64_t> command_id,
                         std::optional<std::int64_t> session_id) {
  if (!is_directory(cwd)) throw AppError::other("Working directory does not exist: " + cwd);

  std::int64_t run_id;
  {
    auto conn = db.lock();
    conn->prepare(
            "INSERT INTO command_runs (project_id, command_id, session_id, command, status) "
            "VALUES (?1, ?2, ?3, ?4, 'running')")
        .bind_all(project_id, command_id, session_id, command)
        .run();
    run_id = conn->last_insert_rowid();
  }

  Spawned spawned;
  try {
    spawned = spawn({.argv = {login_shell(), "-l", "-c", command},
                     .cwd = cwd,
                     .in = Stdio::Null,
                     .out = Stdio::Pipe,
                     .err = Stdio::Pipe,
                     .new_process_group = true});
  } catch (const AppError& e) {
    mark_failed(db, run_id, e.text());
    throw;
  }

  // The child is unreaped until its waiter reaps it, so its pid is still ours.
  auto child = std::make_shared<ChildProcess>(spawned.pid, open_pidfd(spawned.pid));
  running.insert(run_id, child);
  auto output = std::make_shared<RunOutput>();

  try {
    std::thread(read_stream, std::ref(events), run_id, "stdout", std::move(spawned.out), output)
        .detach();
    std::thread(read_stream, std::ref(events), run_id, "stderr", std::move(spawned.err), output)
        .detach();
    std::thread(wait_for_end, std::ref(db), std::ref(running), std::ref(events), run_id, child,
                output)
        .detach();
  } catch (const std::system_error& e) {
    // A run nobody follows must not go on: end it and record why.
    child->signal(-spawned.pid, SIGKILL);
    try {
      wait_for(spawned.pid);
    } catch (const AppError&) {
    }
    running.remove(run_id);
    AppError error = AppError::io(e.code().value());
    mark_failed(db, run_id, error.text());
    throw error;
  }
  return run_id;
}

void stop_process(RunningProcesses& running, std::int64_t run_id) {
  std::shared_ptr<ChildProcess> child = running.find(run_id);
  if (!child) throw AppError::other("No running process found");

  pid_t target = signal_target(child->pid());
  child->signal(target, SIGTERM);
  try {
    std::thread([child, target] {
      std::this_thread::sleep_for(kStopGrace);
      child->signal_group_even_if_reaped(target, SIGKILL);
    }).detach();
  } catch (const std::system_error&) {
    // Without the escalation the SIGTERM alone has to do.
  }
}

std::vector<RunningInfo> get_running_processes(RunningProcesses& running) {
  std::vector<RunningInfo> infos;
  for (std::int64_t id : running.run_ids()) infos.push_back({id});
  return infos;
}

std::vector<std::int64_t> get_running_project_ids(Db& db, RunningProcesses& running) {
  std::vector<std::int64_t> run_ids = running.run_ids();
  if (run_ids.empty()) return {};

  std::string sql = "SELECT DISTINCT project_id FROM command_runs WHERE id IN (";
  for (std::size_t i = 0; i < run_ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  auto conn = db.lock();
  auto stmt = conn->prepare(sql);
  for (std::size_t i = 0; i < run_ids.size(); ++i) stmt.bind(static_cast<int>(i + 1), run_ids[i]);
  std::vector<std::int64_t> project_ids;
  while (stmt.step()) project_ids.push_back(stmt.get_i64(0));
  return project_ids;
}

bool is_dangerous_command(const std::string& command) {
  static constexpr std::array<std::string_view, 9> kPatterns = {
      "rm -rf",        "sudo ",         "chmod -R", "chown -R", "docker system prune",
      "DROP DATABASE", "drop database", "> /dev/",  "mkfs"};
  for (std::string_view pattern : kPatterns)
    if (command.find(pattern) != std::string::npos) return true;
  return false;
}

void mark_abandoned_runs_stopped(Db& db) {
  auto conn = db.lock();
  conn->prepare(
          "UPDATE command_runs SET status='stopped', ended_at=COALESCE(ended_at, datetime('now')) "
          "WHERE status='running'")
      .run();
}

}  // namespace kavel
