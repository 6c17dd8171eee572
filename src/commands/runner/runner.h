#pragma once
// Runs a project's shell command as a child process, streams its output to
// the page in batches of lines ("command-output", then "command-finished"), records every
// run in `command_runs`, and stops runs on request and when the app quits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/runner/dangerous_command.h"
#include "commands/runner/running_processes.h"
#include "common/event_sink.h"
#include "db/db.h"
#include "db/record_table_types.h"

namespace kavel {

struct FinishedEvent {
  std::int64_t run_id = 0;
  std::optional<std::int32_t> exit_code;  // none: ended by a signal
  std::string status;                     // "success", "failed" or "stopped"
};

struct RunningInfo {
  std::int64_t run_id = 0;
};

// What a live run has printed so far: every line followed by "\n" (the
// newest of them, see RunCapture), how many lines each stream had when it
// was read, those no longer kept included, and the order the kept lines
// were read in: one letter a line, oldest first, "o" for standard output
// and "e" for standard error (CapturedText::order).
struct RunOutputText {
  std::string stdout_text;
  std::string stderr_text;
  std::size_t stdout_lines = 0;
  std::size_t stderr_lines = 0;
  std::string order;
};

KAVEL_RECORD(FinishedEvent, field("runId", &R::run_id), field("exitCode", &R::exit_code), field("status", &R::status));
KAVEL_RECORD(RunningInfo, field("runId", &R::run_id));
KAVEL_RECORD(RunOutputText, field("stdout", &R::stdout_text), field("stderr", &R::stderr_text),
             field("stdoutLines", &R::stdout_lines), field("stderrLines", &R::stderr_lines), field("order", &R::order));

void to_json(nlohmann::ordered_json& j, const FinishedEvent& e);
void to_json(nlohmann::ordered_json& j, const RunningInfo& r);
void to_json(nlohmann::ordered_json& j, const RunOutputText& o);

// Starts `command` in the login shell in `cwd` and returns the run id at once.
// `db`, `running` and `events` must outlive the run's threads (they are the
// application's managed states).
std::int64_t run_command(Db& db, RunningProcesses& running, EventSink& events,
                         std::int64_t project_id, const std::string& command,
                         const std::string& cwd, std::optional<std::int64_t> command_id,
                         std::optional<std::int64_t> session_id);

// SIGTERM to the run's process group (and to what left it) now, SIGKILL to
// them once the registry's grace has passed if any still runs.
void stop_process(RunningProcesses& running, std::int64_t run_id);

// For the quit: no run starts from now on, every live run is stopped as
// stop_process stops it, and this returns once each has its final row and
// every stop's escalation is over.
void stop_all_runs(RunningProcesses& running);

std::vector<RunningInfo> get_running_processes(RunningProcesses& running);

// The captured output of a live run; fails when the run is not live.
RunOutputText get_run_output(RunningProcesses& running, std::int64_t run_id);

std::vector<std::int64_t> get_running_project_ids(Db& db, RunningProcesses& running);

// At start-up: runs left "running" by an earlier instance can no longer end,
// so they become "stopped". Call once before the first run starts.
void mark_abandoned_runs_stopped(Db& db);

}  // namespace kavel
