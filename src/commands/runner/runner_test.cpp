#include "commands/runner/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "byte_strings.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "common/utf8.h"
#include "db/sqlite.h"
#include "command_tree.h"
#include "test_support.h"
#include "test_wait.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct Event {
  std::string name;
  ordered_json payload;
};

class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
    changed_.notify_all();
  }
  void emit_to(const std::string&, const std::string& event, const ordered_json& payload) override {
    emit(event, payload);
  }

  // A batch as the page's event client reads it: an event for each line of
  // the element's "lines", with its index in the stream (the element's
  // "first" counts on). Count-only batches carry no events.
  void emit_output(OutputBatch batch) override {
    if (batch.messages.empty()) {
      std::lock_guard lock(mutex_);
      counted_ += batch.count;
      return;
    }
    const auto element = ordered_json::parse(batch.messages, nullptr, false);
    if (!element.is_object() || !element.contains("lines") || !element["lines"].is_string()) {
      ADD_FAILURE() << "not a batch the page reads: " << batch.messages;
      return;
    }
    if (element.value("first", ordered_json()) != batch.first)
      ADD_FAILURE() << "a batch whose first index is not its own: " << batch.messages;
    const std::string& lines = element["lines"].get_ref<const std::string&>();
    std::size_t index = batch.first;
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(lines.find('\n', start), lines.size());
      emit(element.value("event", ""), {{"runId", batch.run_id},
                         {"stream", batch.stream},
                         {"line", lines.substr(start, end - start)},
                         {"index", index++}});
      if (end == lines.size()) break;
      start = end + 1;
    }
    count_batch();
  }
  std::size_t output_lines_wanted() const override { return wanted_; }

  // A sink that asks for only the newest `wanted` lines of each read.
  explicit RecordingSink(std::size_t wanted = kAllOutputLines) : wanted_(wanted) {}

  std::size_t counted() {
    std::lock_guard lock(mutex_);
    return counted_;
  }

  std::vector<Event> of_run(std::int64_t run_id) {
    std::lock_guard lock(mutex_);
    std::vector<Event> found;
    for (const auto& e : events_)
      if (e.payload["runId"] == run_id) found.push_back(e);
    return found;
  }

  // Waits until more than `seen` batches of output have come (of any run);
  // how many have.
  std::size_t wait_batch_after(std::size_t seen) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test_wait::kHangLimit, [&] { return batches_ > seen; });
    return batches_;
  }

  // Waits until the run has printed `count` lines on `stream`; whether it did.
  bool wait_lines(std::int64_t run_id, const std::string& stream, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_wait::kHangLimit, [&] {
      std::size_t seen = 0;
      for (const auto& e : events_)
        if (e.name == "command-output" && e.payload["runId"] == run_id && e.payload["stream"] == stream) ++seen;
      return seen >= count;
    });
  }

  // The run's "command-finished" payload, or null when it did not come in time.
  ordered_json wait_finished(std::int64_t run_id, std::chrono::milliseconds timeout = test_wait::kHangLimit) {
    std::unique_lock lock(mutex_);
    ordered_json result;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.name == "command-finished" && e.payload["runId"] == run_id) result = e.payload;
      return !result.is_null();
    });
    return result;
  }

 protected:
  void count_batch() {
    std::lock_guard lock(mutex_);
    ++batches_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::size_t counted_ = 0;
  std::size_t batches_ = 0;
  const std::size_t wanted_;
};

// A sink that keeps no lines, for a flood nobody reads line by line: it
// counts the batches and records the other events.
class BatchCountingSink : public RecordingSink {
 public:
  void emit_output(OutputBatch) override { count_batch(); }
};

// Run threads are detached and outlive single tests, so the states they use
// live for the whole test binary.
// A stop's grace for the runs that sit it out: SIGKILL follows soon.
constexpr auto kShortGrace = 100ms;

struct Shared {
  dovrin_test::TempDir home;
  std::unique_ptr<Db> db;
  RunningProcesses running;
  RunningProcesses short_grace{kShortGrace};
  RecordingSink events;
  std::int64_t project_id = 0;

  Shared() {
    setenv("HOME", home.path().c_str(), 1);
    setenv("ZDOTDIR", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    db = init_db(home / "data");
    auto conn = db->lock();
    conn->prepare("INSERT INTO projects (name, local_path) VALUES ('p', ?1)")
        .bind_all(home.path().string())
        .run();
    project_id = conn->last_insert_rowid();
  }
};

Shared& shared() {
  static Shared* instance = new Shared;
  return *instance;
}

struct Row {
  std::string status;
  std::optional<std::int64_t> exit_code;
  std::string out, err;
};

Row row_of(std::int64_t run_id) {
  auto conn = shared().db->lock();
  auto stmt = conn->prepare("SELECT status, exit_code, stdout, stderr FROM command_runs WHERE id=?1");
  stmt.bind_all(run_id);
  if (!stmt.step()) return {"<missing>", {}, "", ""};
  return {stmt.get_text(0), stmt.get_opt_i64(1), stmt.get_text(2), stmt.get_text(3)};
}

std::int64_t start(const std::string& command) {
  Shared& s = shared();
  return run_command(*s.db, s.running, s.events, s.project_id, command, s.home.path().string(),
                     std::nullopt, std::nullopt);
}

// A run whose stops escalate after kShortGrace.
std::int64_t start_short_grace(const std::string& command) {
  Shared& s = shared();
  return run_command(*s.db, s.short_grace, s.events, s.project_id, command, s.home.path().string(),
                     std::nullopt, std::nullopt);
}

std::vector<std::string> lines_of(std::int64_t run_id, const std::string& stream) {
  std::vector<std::string> lines;
  for (const auto& e : shared().events.of_run(run_id))
    if (e.name == "command-output" && e.payload["stream"] == stream) lines.push_back(e.payload["line"]);
  return lines;
}

bool is_live(std::int64_t run_id) {
  for (const auto& info : get_running_processes(shared().running))
    if (info.run_id == run_id) return true;
  return false;
}

// The processes other than zombies in process group `group`.
int live_members(pid_t group) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read: its stat file then reads as empty.
    std::string text;
    if (FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r")) {
      char buffer[1024];
      text.assign(buffer, std::fread(buffer, 1, sizeof buffer, stat));
      std::fclose(stat);
    }
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
        pgrp == group && state != 'Z')
      ++count;
  }
  return count;
}

bool group_has_live_member(pid_t group) { return live_members(group) > 0; }

TEST(RunnerTest, StreamsLinesWithoutLineBreaksAndStoresThem) {
  auto run_id = start("printf 'a\\r\\nb'");
  auto finished = shared().events.wait_finished(run_id);
  EXPECT_EQ(finished.dump(), ordered_json({{"runId", run_id}, {"exitCode", 0}, {"status", "success"}}).dump());
  EXPECT_EQ(lines_of(run_id, "stdout"), (std::vector<std::string>{"a", "b"}));
  Row row = row_of(run_id);
  EXPECT_EQ(row.status, "success");
  EXPECT_EQ(row.exit_code, 0);
  EXPECT_EQ(row.out, "a\nb\n");
  EXPECT_FALSE(is_live(run_id));
}

// A stalled page keeps only the newest lines, and with no page none are
// wanted: the others are counted, not written out, and the run's stored
// output stays whole.
TEST(RunnerTest, LinesNobodyWillSeeAreOnlyCounted) {
  struct Case {
    std::size_t wanted;
    std::size_t most_streamed;
  };
  // seq writes whole 4 KiB blocks (about 800 lines), so each read holds many.
  for (Case c : {Case{3, 100}, Case{0, 0}}) {
    SCOPED_TRACE(c.wanted);
    Shared& s = shared();
    // Kept for the whole binary, as the run threads may outlive the test.
    static std::map<std::size_t, RecordingSink> sinks;
    RecordingSink* events = &sinks.try_emplace(c.wanted, c.wanted).first->second;
    auto run_id = run_command(*s.db, s.running, *events, s.project_id, "seq 1 5000",
                              s.home.path().string(), std::nullopt, std::nullopt);
    ASSERT_FALSE(events->wait_finished(run_id).is_null());
    std::vector<std::string> streamed;
    for (const auto& e : events->of_run(run_id))
      if (e.name == "command-output") streamed.push_back(e.payload["line"]);
    EXPECT_EQ(streamed.size() + events->counted(), 5000u);
    EXPECT_LE(streamed.size(), c.most_streamed);
    if (c.wanted > 0) {
      ASSERT_GE(streamed.size(), c.wanted);
      EXPECT_EQ(streamed.back(), "5000");
      EXPECT_TRUE(std::is_sorted(streamed.begin(), streamed.end(),
                                 [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); }));
    }
    std::string all;
    for (int i = 1; i <= 5000; ++i) all += std::to_string(i) + "\n";
    EXPECT_EQ(row_of(run_id).out, all);
  }
}

TEST(RunnerTest, TheRunKeepsItsCommandAndSessionIds) {
  Shared& s = shared();
  auto run_id = run_command(*s.db, s.running, s.events, s.project_id, "true", s.home.path().string(), 41, 42);
  ASSERT_FALSE(s.events.wait_finished(run_id).is_null());
  auto conn = s.db->lock();
  auto stmt = conn->prepare("SELECT command_id, session_id FROM command_runs WHERE id=?1");
  stmt.bind_all(run_id);
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.get_opt_i64(0), 41);
  EXPECT_EQ(stmt.get_opt_i64(1), 42);
}

TEST(RunnerTest, TheShellIsALoginShellThatReadsTheUsersProfile) {
  // Whichever shell runs it (zsh, bash or sh), its login profile sets this.
  const fs::path home = shared().home.path();
  for (const char* profile : {".zprofile", ".bash_profile", ".profile"}) {
    dovrin_test::write_file(home / profile, "export DOVRIN_FROM_PROFILE=read\n");
  }
  auto run_id = start("echo \"profile:$DOVRIN_FROM_PROFILE\"");
  ASSERT_FALSE(shared().events.wait_finished(run_id).is_null());
  EXPECT_EQ(lines_of(run_id, "stdout"), std::vector<std::string>{"profile:read"});
}

// $SHELL, set for the duration of a test.
class ScopedShell {
 public:
  explicit ScopedShell(const char* shell) {
    if (const char* was = std::getenv("SHELL")) was_ = was;
    if (shell) {
      setenv("SHELL", shell, 1);
    } else {
      unsetenv("SHELL");
    }
  }
  ~ScopedShell() {
    if (was_) {
      setenv("SHELL", was_->c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }

 private:
  std::optional<std::string> was_;
};

TEST(RunnerTest, TheRunsShellIsTheUsersOwnEvenWhereZshIsInstalled) {
  ASSERT_EQ(::access("/bin/zsh", X_OK), 0) << "the case needs zsh installed beside bash";
  const fs::path home = shared().home.path();
  // What the other profile test looks for stays there too.
  dovrin_test::write_file(home / ".bash_profile", "export DOVRIN_FROM_PROFILE=read DOVRIN_LOGIN_SHELL=bash\n");
  dovrin_test::write_file(home / ".zprofile", "export DOVRIN_FROM_PROFILE=read DOVRIN_LOGIN_SHELL=zsh\n");
  for (const char* shell : {"/bin/bash", "/bin/zsh"}) {
    SCOPED_TRACE(shell);
    ScopedShell user(shell);
    auto run_id = start("echo \"shell:$DOVRIN_LOGIN_SHELL\"");
    ASSERT_FALSE(shared().events.wait_finished(run_id).is_null());
    EXPECT_EQ(lines_of(run_id, "stdout"), std::vector<std::string>{std::string("shell:") + (shell + 5)});
  }
}

TEST(RunnerTest, TheLoginShellFallsBackFromSHELLToTheUserDatabaseToSh) {
  dovrin_test::TempDir tmp;
  const std::string not_executable = (tmp / "not-executable").string();
  dovrin_test::write_file(not_executable, "#!/bin/sh\n");
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    const char* name;
    const char* env;
    const char* passwd;
    std::string expected;
  };
  const Case cases[] = {
      {"SHELL first", "/bin/bash", "/bin/zsh", "/bin/bash"},
      {"unset SHELL: the user database", nullptr, "/bin/zsh", "/bin/zsh"},
      {"empty SHELL", "", "/bin/zsh", "/bin/zsh"},
      {"relative SHELL", "bash", "/bin/zsh", "/bin/zsh"},
      {"missing SHELL", "/nonexistent/shell", "/bin/zsh", "/bin/zsh"},
      {"SHELL not executable", not_executable.c_str(), "/bin/zsh", "/bin/zsh"},
      {"SHELL a folder", "/bin", "/bin/zsh", "/bin/zsh"},
      {"neither usable", nullptr, "", "/bin/sh"},
      {"no user entry", "relative", nullptr, "/bin/sh"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_login_shell(c.env, c.passwd), c.expected) << c.name;
  }
  ScopedShell user("/bin/bash");
  EXPECT_EQ(login_shell(), "/bin/bash");
}

TEST(RunnerTest, ExitStatusDecidesTheFinalState) {
  struct Case {
    std::string command;
    std::string status;
    std::optional<std::int64_t> exit_code;
    std::string err;
  } cases[] = {
      {"true", "success", 0, ""},
      {"echo oops >&2; exit 2", "failed", 2, "oops\n"},
      {"kill -KILL $$", "stopped", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto run_id = start(c.command);
    auto finished = shared().events.wait_finished(run_id);
    EXPECT_EQ(finished["status"], c.status) << c.command;
    Row row = row_of(run_id);
    EXPECT_EQ(row.status, c.status) << c.command;
    EXPECT_EQ(row.exit_code, c.exit_code) << c.command;
    EXPECT_EQ(row.err, c.err) << c.command;
    if (!c.err.empty()) {
      EXPECT_EQ(lines_of(run_id, "stderr"), std::vector<std::string>{"oops"});
    }
  }
}

// Every exit code a shell can give, and the signals that most often end a
// command (the command the shell became by exec dies of it; bash itself
// ignores SIGQUIT), each through a whole run: the event and the row agree
// on it. A run ended by a signal has no exit code; it was stopped.
TEST(RunnerTest, EveryExitCodeAndCommonSignalGivesItsFinalState) {
  struct Case {
    std::string command;
    std::string status;
    std::optional<std::int64_t> exit_code;
  };
  std::vector<Case> cases;
  for (int code = 0; code <= 255; ++code)
    cases.push_back({"exit " + std::to_string(code), code == 0 ? "success" : "failed", code});
  for (const char* name : {"HUP", "INT", "QUIT", "ILL", "TRAP", "ABRT", "BUS", "FPE", "KILL", "USR1", "SEGV", "USR2",
                           "PIPE", "ALRM", "TERM", "XCPU", "XFSZ", "SYS"})
    cases.push_back({std::string("exec sh -c 'ulimit -c 0; kill -") + name + " $$'", "stopped", std::nullopt});
  // A program that dies of a signal inside the shell is the shell's exit code.
  cases.push_back({"sh -c 'kill -SEGV $$'; exit $?", "failed", 128 + SIGSEGV});
  // A few at a time, so that a small machine's threads and descriptors suffice.
  constexpr std::size_t kAtOnce = 16;
  for (std::size_t first = 0; first < cases.size(); first += kAtOnce) {
    std::vector<std::pair<const Case*, std::int64_t>> runs;
    for (std::size_t i = first; i < std::min(first + kAtOnce, cases.size()); ++i)
      runs.emplace_back(&cases[i], start(cases[i].command));
    for (const auto& [c, run_id] : runs) {
      SCOPED_TRACE(c->command);
      auto finished = shared().events.wait_finished(run_id);
      ASSERT_FALSE(finished.is_null());
      EXPECT_EQ(finished["status"], c->status);
      EXPECT_EQ(finished["exitCode"], c->exit_code ? ordered_json(*c->exit_code) : ordered_json(nullptr));
      Row row = row_of(run_id);
      EXPECT_EQ(row.status, c->status);
      EXPECT_EQ(row.exit_code, c->exit_code);
    }
  }
}

// Each line tells its place in its stream, also after lines only counted
// for a stalled page or for none: the lines are numbered from 1, their
// indices from 0. Lines with "\r" and invalid bytes take the line-by-line way.
TEST(RunnerTest, EachLineTellsItsIndexInItsStream) {
  struct Case {
    const char* command;
    std::size_t wanted;
  };
  const Case cases[] = {
      {"seq 1 5000; seq 1 3000 >&2", kAllOutputLines},
      {"seq 1 5000; seq 1 3000 >&2", 3},
      {"seq 1 5000 | sed 's/$/\\r/'; seq 1 3000 | sed 's/$/\\xff/' >&2", 3},
  };
  // Kept for the whole binary, as the run threads may outlive the test.
  static std::map<std::size_t, RecordingSink> sinks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (" wanting " + std::to_string(c.wanted)));
    Shared& s = shared();
    RecordingSink* events = &sinks.try_emplace(c.wanted, c.wanted).first->second;
    const std::size_t counted_before = events->counted();
    auto run_id = run_command(*s.db, s.running, *events, s.project_id, c.command, s.home.path().string(), std::nullopt,
                              std::nullopt);
    ASSERT_FALSE(events->wait_finished(run_id).is_null());
    std::map<std::string, std::string> last;
    std::size_t streamed = 0, misplaced = 0;
    for (const auto& e : events->of_run(run_id)) {
      if (e.name != "command-output") continue;
      ++streamed;
      const std::string line = e.payload["line"];
      if (e.payload["index"] != std::stoul(line) - 1) ++misplaced;
      last[e.payload["stream"]] = line;
    }
    EXPECT_EQ(misplaced, 0u) << "of " << streamed << " lines";
    EXPECT_EQ(streamed + events->counted() - counted_before, 8000u);
    if (c.wanted > 0) {
      EXPECT_EQ(std::stoul(last["stdout"]), 5000u);
      EXPECT_EQ(std::stoul(last["stderr"]), 3000u);
    }
  }
}

TEST(RunnerTest, InvalidUtf8IsReplacedAndTheStreamKeepsGoing) {
  auto run_id = start("printf 'ok\\n\\377bad\\n'; printf 'after\\n'; exit 0");
  auto finished = shared().events.wait_finished(run_id);
  EXPECT_EQ(finished["status"], "success");  // no SIGPIPE for the child
  EXPECT_EQ(lines_of(run_id, "stdout"), (std::vector<std::string>{"ok", "\xEF\xBF\xBD" "bad", "after"}));
  EXPECT_EQ(row_of(run_id).out, "ok\n\xEF\xBF\xBD" "bad\nafter\n");
}

// A sink that keeps the lines of each batch as the page reads them (the
// batch parsed as JSON), quickly enough for a run of very many lines.
class LineSink : public RecordingSink {
 public:
  void emit(const std::string& event, const ordered_json& payload) override {
    RecordingSink::emit(event, payload);
    std::lock_guard lock(mutex_);
    ended_ = ended_ || event == "command-finished";
    more_.notify_all();
  }
  void emit_output(OutputBatch batch) override {
    const auto element = ordered_json::parse(batch.messages, nullptr, false);
    std::lock_guard lock(mutex_);
    if (!element.is_object() || !element["lines"].is_string()) {
      ADD_FAILURE() << "not a batch the page reads";
      ended_ = true;
    } else {
      const std::string& text = element["lines"].get_ref<const std::string&>();
      for (size_t start = 0;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines_.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
      }
    }
    more_.notify_all();
  }
  // The lines once `count` have come, or the run has ended (its readers are
  // done by then, so no more come), or a batch was not one the page reads.
  std::vector<std::string> wait_lines(size_t count) {
    std::unique_lock lock(mutex_);
    more_.wait_for(lock, test_wait::kHangLimit, [&] { return lines_.size() >= count || ended_; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// Every byte a program writes, in every place beside every other, reaches
// the page as the line it reads: a valid line as it is, one line break's
// "\r" dropped, each sequence that is no UTF-8 replaced. Output that is all
// valid text is read another way than output with bad bytes in it: both.
TEST(RunnerTest, EveryByteAProgramWritesReachesThePageInItsLine) {
  Shared& s = shared();
  for (const bool valid_only : {false, true}) {
    SCOPED_TRACE(valid_only ? "valid text" : "every byte");
    std::string written;
    for (const std::string& bytes : dovrin_test::byte_strings())
      if (!valid_only || dovrin_test::valid_utf8(bytes)) written += bytes + "\n";
    dovrin_test::write_file(s.home / "bytes", written);
    std::vector<std::string> expected;
    for (size_t start = 0; start < written.size();) {
      const size_t end = written.find('\n', start);
      std::string line = written.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      expected.push_back(utf8_lossy(line));
      start = end + 1;
    }
    // Kept for the whole binary, as the run threads may outlive the test.
    static std::map<bool, LineSink> sinks;
    LineSink& events = sinks[valid_only];
    auto run_id = run_command(*s.db, s.running, events, s.project_id, "cat bytes", s.home.path().string(), std::nullopt,
                              std::nullopt);
    const std::vector<std::string> read = events.wait_lines(expected.size());
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], expected[i]) << "line " << i;
    EXPECT_EQ(events.wait_finished(run_id)["status"], "success");
  }
}

TEST(RunnerTest, AnEndlessLineIsHandedOnInPieces) {
  // 2.5 MB without a line break, a two-byte character across the first cut.
  auto run_id = start("head -c 999999 /dev/zero | tr '\\0' a; printf '\\303\\251'; "
                      "head -c 1500000 /dev/zero | tr '\\0' b");
  shared().events.wait_finished(run_id);
  // The reader may hand on the last piece after the run's end on a loaded machine.
  test_wait::until([&] { return lines_of(run_id, "stdout").size() >= 3; }, 20ms);
  const auto lines = lines_of(run_id, "stdout");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(999'999, 'a'));
  EXPECT_EQ(lines[1], "\xC3\xA9" + std::string(999'998, 'b'));
  EXPECT_EQ(lines[2], std::string(500'002, 'b'));
}

TEST(RunnerTest, CaptureKeepsTheLastHalfMegabyteOfALongRun) {
  // The shell waits for the test to have seen "x": what is stored after the
  // end's short pause must not depend on how fast a loaded machine reads.
  auto run_id = start("head -c 1000000 /dev/zero | tr '\\0' a; echo; echo x; "
                      "while [ ! -e capture-seen ]; do sleep 0.05; done");
  ASSERT_TRUE(shared().events.wait_lines(run_id, "stdout", 2));
  dovrin_test::write_file(shared().home / "capture-seen", "");
  shared().events.wait_finished(run_id);
  Row row = row_of(run_id);
  EXPECT_EQ(row.status, "success");
  EXPECT_EQ(row.out.size(), 500'002u);
  EXPECT_TRUE(row.out == std::string(499'999, 'a') + "\nx\n");
}

TEST(RunnerTest, StopEndsALongRunAsStopped) {
  Shared& s = shared();
  // On SIGTERM the shell waits for the test's word, then dies of the
  // signal: the run's end comes only once the test has looked.
  auto run_id = start("trap 'until [ -e stop-seen ]; do sleep 0.05; done; trap - TERM; kill -TERM $$' TERM; "
                      "echo ready; sleep 30 & wait");
  ASSERT_TRUE(s.events.wait_lines(run_id, "stdout", 1));
  EXPECT_EQ(row_of(run_id).status, "running");
  EXPECT_TRUE(is_live(run_id));
  EXPECT_EQ(get_running_project_ids(*s.db, s.running), std::vector<std::int64_t>{s.project_id});

  stop_process(s.running, run_id);
  EXPECT_TRUE(is_live(run_id));  // until the waiter has seen the end
  dovrin_test::write_file(s.home / "stop-seen", "");
  // SIGTERM ends it, long before the grace would bring SIGKILL.
  auto finished = s.events.wait_finished(run_id);
  ASSERT_FALSE(finished.is_null());
  EXPECT_EQ(finished.dump(), ordered_json({{"runId", run_id}, {"exitCode", nullptr}, {"status", "stopped"}}).dump());
  Row row = row_of(run_id);
  EXPECT_EQ(row.status, "stopped");
  EXPECT_EQ(row.exit_code, std::nullopt);
  EXPECT_FALSE(is_live(run_id));
}

TEST(RunnerTest, ShellThatExitsOnTermEndsAsFailed) {
  auto run_id = start("trap 'exit 143' TERM; echo ready; sleep 30 & wait");
  ASSERT_TRUE(shared().events.wait_lines(run_id, "stdout", 1));
  stop_process(shared().running, run_id);
  auto finished = shared().events.wait_finished(run_id);
  EXPECT_EQ(finished["status"], "failed");
  EXPECT_EQ(finished["exitCode"], 143);
}

using dovrin_test::ended_or_killed;

// Waits until no stop's escalation runs any more (each has a thread of its
// own): what it was to send has been sent, and a test can look at once.
bool stops_are_over() {
  auto stopper_runs = [] {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      if (name == "run-stopper") return true;
    }
    return false;
  };
  return test_wait::until([&] { return !stopper_runs(); }, 1ms);
}

TEST(RunnerTest, RunIgnoringTermIsKilledWithItsWholeGroup) {
  auto run_id = start_short_grace("trap '' TERM; sh -c \"trap '' TERM; echo \\$\\$; exec sleep 60\" & wait");
  ASSERT_TRUE(shared().events.wait_lines(run_id, "stdout", 1));
  pid_t grandchild = std::stoi(lines_of(run_id, "stdout").front());
  pid_t group = getpgid(grandchild);
  ASSERT_GT(group, 0);
  ASSERT_NE(group, getpgrp());
  ASSERT_TRUE(group_has_live_member(group));

  auto stopped_at = std::chrono::steady_clock::now();
  stop_process(shared().short_grace, run_id);
  ASSERT_TRUE(stops_are_over());
  // SIGTERM was ignored; SIGKILL came after the grace, to all of the group.
  EXPECT_GE(std::chrono::steady_clock::now() - stopped_at, kShortGrace);
  bool killed = true;
  for (const pid_t pid : {group, grandchild}) {
    if (!ended_or_killed(pid)) ADD_FAILURE() << pid << " outlived the escalation";
    killed = killed && ended_or_killed(pid);
  }
  if (!killed) kill(-group, SIGKILL);  // so that the run ends now
  EXPECT_EQ(shared().events.wait_finished(run_id)["status"], "stopped");
  EXPECT_FALSE(group_has_live_member(group));
}

TEST(RunnerTest, GroupMemberIgnoringTermIsKilledAfterItsLeaderHasGone) {
  // The shell ends on SIGTERM at once; the grandchild in its group ignores it.
  auto run_id = start_short_grace("sh -c \"trap '' TERM; echo \\$\\$; exec sleep 60\" & wait");
  ASSERT_TRUE(shared().events.wait_lines(run_id, "stdout", 1));
  pid_t grandchild = std::stoi(lines_of(run_id, "stdout").front());
  pid_t group = getpgid(grandchild);
  ASSERT_GT(group, 0);
  ASSERT_NE(group, getpgrp());

  stop_process(shared().short_grace, run_id);
  ASSERT_TRUE(stops_are_over());
  EXPECT_TRUE(ended_or_killed(grandchild));
}

using dovrin_test::process_lives;

// A run's children that left its process group and session (setsid), and
// whose own parent ended so that nothing above them is of the run, still
// end with the run: on SIGTERM, which the one that takes it notes, or on
// SIGKILL after the grace when they ignore it.
TEST(RunnerTest, StopEndsWhatTheRunDetachedWithSetsid) {
  dovrin_test::write_file(shared().home / "detach.sh",
                          "(setsid sh -c 'trap \": > plain.term; exit 0\" TERM; echo \"plain $$\"; "
                          "sleep 300 & wait' &)\n"
                          "(setsid sh -c 'trap \"\" TERM; echo \"stubborn $$\"; exec sleep 300' &)\n"
                          "sleep 300\n");
  auto run_id = start_short_grace("sh detach.sh");
  ASSERT_TRUE(shared().events.wait_lines(run_id, "stdout", 2));
  std::map<std::string, pid_t> pids;
  for (const std::string& line : lines_of(run_id, "stdout"))
    pids[line.substr(0, line.find(' '))] = std::stoi(line.substr(line.find(' ') + 1));
  const pid_t plain = pids["plain"], stubborn = pids["stubborn"];
  for (const pid_t pid : {plain, stubborn}) {
    ASSERT_TRUE(process_lives(pid));
    ASSERT_EQ(getsid(pid), pid) << "the child did not detach";
  }

  stop_process(shared().short_grace, run_id);
  ASSERT_TRUE(stops_are_over());
  EXPECT_TRUE(ended_or_killed(plain)) << "a detached child outlived the stop";
  EXPECT_TRUE(fs::exists(shared().home / "plain.term")) << "a detached child got no SIGTERM";
  EXPECT_TRUE(ended_or_killed(stubborn)) << "a detached child that ignores SIGTERM outlived the escalation";
  EXPECT_EQ(shared().events.wait_finished(run_id)["status"], "stopped");
  for (const pid_t pid : {plain, stubborn}) {
    if (process_lives(pid)) kill(pid, SIGKILL);
  }
}

// The quit's stop: every live run is stopped, its row written and each
// process of its tree gone, the one ignoring SIGTERM after the grace, by the
// time it returns; a run asked for afterwards is refused without a row.
TEST(RunnerTest, StoppingAllRunsForTheQuitLeavesNothingRunning) {
  Shared& s = shared();
  // Kept for the whole binary, as the run threads may outlive the test.
  static RunningProcesses* quitting = new RunningProcesses(kShortGrace);
  dovrin_test::TempDir folder;
  auto run = [&](const std::string& command) {
    return run_command(*s.db, *quitting, s.events, s.project_id, command, folder.path().string(), std::nullopt,
                       std::nullopt);
  };
  const std::int64_t tree_run = run(dovrin_test::process_tree_command());
  // Detached and without the run's pipes, it holds up neither the shell's
  // end nor the run's output: only the stop's own wait sees it through.
  const std::int64_t stubborn_run =
      run("setsid sh -c \"trap '' TERM; echo \\$\\$ > stubborn.new && mv stubborn.new stubborn.pid; "
          "exec sleep 300\" </dev/null >/dev/null 2>&1 & wait");
  const auto tree = dovrin_test::wait_process_tree(folder.path());
  ASSERT_TRUE(tree.has_value());
  pid_t stubborn = -1;
  ASSERT_TRUE(test_wait::until([&] {
    std::ifstream file(folder / "stubborn.pid");
    return file >> stubborn && getsid(stubborn) == stubborn;
  }));

  stop_all_runs(*quitting);
  for (const pid_t pid : {tree->shell, tree->member, tree->detached, stubborn})
    EXPECT_FALSE(process_lives(pid)) << pid << " outlived the stop";
  for (const std::int64_t run_id : {tree_run, stubborn_run}) {
    Row row = row_of(run_id);
    EXPECT_EQ(row.status, "stopped") << run_id;
    EXPECT_EQ(row.exit_code, std::nullopt) << run_id;
  }
  EXPECT_EQ(row_of(tree_run).out, "started\n");
  EXPECT_TRUE(dovrin_test::detached_got_term(folder.path())) << "the detached process got SIGKILL only";
  EXPECT_TRUE(get_running_processes(*quitting).empty());

  auto count_rows = [&] {
    auto conn = s.db->lock();
    auto stmt = conn->prepare("SELECT COUNT(*) FROM command_runs");
    stmt.step();
    return stmt.get_i64(0);
  };
  const std::int64_t rows_before = count_rows();
  try {
    run("true");
    ADD_FAILURE() << "a run started after the quit's stop";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "Dovrin is quitting; the command was not started.");
  }
  EXPECT_EQ(count_rows(), rows_before);
}

// The quit returns only once each run's final row is in the catalogue: while
// another program holds the catalogue's write lock, the row waits, and so
// do the quit and the run's place in the registry; once the lock is let go,
// the row is final when the quit returns.
TEST(RunnerTest, TheQuitReturnsOnlyOnceEachRunsFinalRowIsWritten) {
  Shared& s = shared();
  // Kept for the whole binary, as the run threads may outlive the test.
  static RunningProcesses* quitting = new RunningProcesses(kShortGrace);
  const std::int64_t run_id = run_command(*s.db, *quitting, s.events, s.project_id, "echo started; exec sleep 300",
                                          s.home.path().string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(s.events.wait_lines(run_id, "stdout", 1));
  auto holder = sqlite::Connection::open(s.home / "data" / kDatabaseFileName);
  holder.exec("BEGIN IMMEDIATE");
  // The app's own connection says when its write waits for the lock.
  struct Busy {
    std::mutex mutex;
    std::condition_variable seen;
    bool waiting = false;
  } busy;
  auto busy_handler = [](void* data, int) -> int {
    auto* b = static_cast<Busy*>(data);
    {
      std::lock_guard lock(b->mutex);
      b->waiting = true;
    }
    b->seen.notify_all();
    std::this_thread::sleep_for(1ms);
    return 1;  // and tries again
  };
  sqlite3_busy_handler(s.db->lock()->raw(), busy_handler, &busy);
  std::atomic<bool> returned{false};
  std::thread quit([&] {
    stop_all_runs(*quitting);
    returned = true;
  });
  {
    std::unique_lock lock(busy.mutex);
    ASSERT_TRUE(busy.seen.wait_for(lock, test_wait::kHangLimit, [&] { return busy.waiting || returned; }));
  }
  EXPECT_FALSE(returned) << "the quit returned before the row was written";
  EXPECT_EQ(get_running_processes(*quitting).size(), 1u) << "the run left the registry before its row";
  holder.exec("COMMIT");
  quit.join();
  sqlite3_busy_timeout(s.db->lock()->raw(), 5000);
  EXPECT_EQ(row_of(run_id).status, "stopped");
}

TEST(RunnerTest, RefusesMissingWorkingDirectoriesWithoutARow) {
  dovrin_test::TempDir dir;
  dovrin_test::write_file(dir / "file", "");
  Shared& s = shared();
  for (auto path : {(dir / "missing").string(), (dir / "file").string()}) {
    try {
      run_command(*s.db, s.running, s.events, s.project_id, "true", path, std::nullopt, std::nullopt);
      ADD_FAILURE() << path;
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), "Working directory does not exist: " + path);
    }
  }
  auto conn = s.db->lock();
  auto stmt = conn->prepare("SELECT COUNT(*) FROM command_runs WHERE command='true' AND status='running'");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.get_i64(0), 0);
}

TEST(RunnerTest, StartFailureMarksTheRowFailed) {
  // A whole run first: the store then has every file open that an INSERT
  // needs, and sanitizer builds, whose first type check of an object needs
  // free descriptors, know the thread and error types already.
  auto thread_count = [] {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  shared().events.wait_finished(start("true"));
  // No other thread may start or end while descriptors are short: wait for
  // this run's threads and any stop escalation of earlier tests to be gone.
  test_wait::until([&] { return thread_count() <= 1; });
  EXPECT_FALSE(AppError::io(EMFILE).text().empty());
  // With the descriptor limit at the lowest free descriptor, no pipe can be made.
  int lowest_free = ::open("/dev/null", O_RDONLY);
  ::close(lowest_free);
  rlimit old_limit;
  ::getrlimit(RLIMIT_NOFILE, &old_limit);
  rlimit tight = old_limit;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ::setrlimit(RLIMIT_NOFILE, &tight);
  std::string error;
  try {
    start("true");
  } catch (const AppError& e) {
    error = e.text();
  }
  ::setrlimit(RLIMIT_NOFILE, &old_limit);

  EXPECT_EQ(error, "io error: Too many open files (os error 24)");
  auto conn = shared().db->lock();
  auto stmt = conn->prepare("SELECT status, stderr, ended_at IS NOT NULL FROM command_runs ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.get_text(0), "failed");
  EXPECT_EQ(stmt.get_text(1), error);
  EXPECT_TRUE(stmt.get_bool(2));
}

TEST(RunnerTest, UnknownProjectIsTheDatabaseError) {
  Shared& s = shared();
  EXPECT_THROW(run_command(*s.db, s.running, s.events, 987654, "true", s.home.path().string(),
                           std::nullopt, std::nullopt),
               AppError);
}

TEST(RunnerTest, StopOfARunThatIsNotLive) {
  try {
    stop_process(shared().running, 424242);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "No running process found");
  }
}

// Writes each argument "out:TEXT" or "err:TEXT" as a line of that stream,
// each only once the reader has taken the line before it (its pipe is
// empty): lines written a while apart, as a program that prints now and
// then writes them. "touch:FILE" makes a file, "wait:FILE" waits for one,
// "pause:SECONDS" lets that long pass.
std::string in_turn(const std::vector<std::string>& steps) {
  const fs::path script = shared().home / "in_turn.pl";
  if (!fs::exists(script))
    dovrin_test::write_file(
        script,
        "use IO::Handle;\n"
        "my $last;\n"
        "for my $step (@ARGV) {\n"
        "  my ($what, $text) = split(/:/, $step, 2);\n"
        "  if ($what eq 'touch') { open(my $f, '>', $text) or die; close($f); next; }\n"
        "  if ($what eq 'wait') { select(undef, undef, undef, 0.01) until -e $text; next; }\n"
        "  if ($what eq 'pause') { select(undef, undef, undef, $text); next; }\n"
        "  my $n = pack('L', 0);\n"
        "  select(undef, undef, undef, 0.001) while $last && ioctl($last, 0x541B, $n) && unpack('L', $n) > 0;\n"
        "  $last = $what eq 'out' ? \\*STDOUT : \\*STDERR;\n"
        "  print $last \"$text\\n\";\n"
        "  $last->flush;\n"
        "}\n");
  std::string command = "perl '" + script.string() + "'";
  for (const auto& step : steps) command += " '" + step + "'";
  return command;
}

// A page slow to take output: the first batch is held until `release`
// exists, as the event hub holds a run's reader while its queue is full.
class SlowPageSink : public RecordingSink {
 public:
  explicit SlowPageSink(fs::path release) : release_(std::move(release)) {}
  void emit_output(OutputBatch batch) override {
    if (!held_.exchange(true)) test_wait::until([&] { return fs::exists(release_); }, 1ms);
    RecordingSink::emit_output(std::move(batch));
  }

 private:
  const fs::path release_;
  std::atomic<bool> held_{false};
};

// Lines keep the order the program wrote them in over both streams, in
// the events, in what a live run reads back and in the stored streams:
// written at once one after another (echo, then echo >&2), each after the
// reader had taken the one before, and while a page slow to take output
// holds the reader up, when the line written meanwhile on the other stream
// must wait until the one before it has gone out. (The pause before the
// page lets go gives a reader of that stream of its own, were there one,
// the time to hand its line on first; the order does not hang on it.)
TEST(RunnerTest, LinesOfBothStreamsKeepTheOrderTheyWereWrittenIn) {
  Shared& s = shared();
  struct Case {
    const char* name;
    std::string command;
    bool slow_page;
  };
  const Case cases[] = {
      {"at once",
       "echo out-1; echo err-2 >&2; echo out-3; echo err-4 >&2; until [ -e order-done ]; do sleep 0.05; done", false},
      {"a line at a time", in_turn({"out:out-1", "err:err-2", "out:out-3", "err:err-4", "wait:order-done"}), false},
      {"to a slow page",
       in_turn({"out:out-1", "err:err-2", "pause:0.2", "touch:order-released", "out:out-3", "err:err-4",
                "wait:order-done"}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(s.home / "order-done");
    // Kept for the whole binary, as the run threads may outlive the test.
    static auto* sinks = new std::map<std::string, RecordingSink*>;
    RecordingSink*& events = (*sinks)[c.name];
    if (events == nullptr) events = c.slow_page ? new SlowPageSink(s.home / "order-released") : new RecordingSink;
    auto run_id = run_command(*s.db, s.running, *events, s.project_id, c.command, s.home.path().string(), std::nullopt,
                              std::nullopt);
    ASSERT_TRUE(events->wait_lines(run_id, "stderr", 2));
    std::vector<std::string> seen;
    for (const auto& e : events->of_run(run_id))
      if (e.name == "command-output")
        seen.push_back(e.payload["stream"].get<std::string>() + " " + e.payload["line"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"stdout out-1", "stderr err-2", "stdout out-3", "stderr err-4"}));
    EXPECT_EQ(
        ordered_json(get_run_output(s.running, run_id)).dump(),
        R"({"stdout":"out-1\nout-3\n","stderr":"err-2\nerr-4\n","stdoutLines":2,"stderrLines":2,"order":"oeoe"})");
    dovrin_test::write_file(s.home / "order-done", "");
    ASSERT_FALSE(events->wait_finished(run_id).is_null());
    Row row = row_of(run_id);
    EXPECT_EQ(row.out, "out-1\nout-3\n");
    EXPECT_EQ(row.err, "err-2\nerr-4\n");
  }
}

// A page that starts again while a run goes on reads back what it printed.
TEST(RunnerTest, ALiveRunsOutputCanBeReadUntilItEnds) {
  Shared& s = shared();
  auto run_id = start(in_turn({"out:one", "err:two", "out:three", "wait:live-output-done"}));
  EXPECT_TRUE(test_wait::until([&] {
    RunOutputText o = get_run_output(s.running, run_id);
    return o.stdout_text == "one\nthree\n" && o.stderr_text == "two\n";
  }));
  EXPECT_EQ(ordered_json(get_run_output(s.running, run_id)).dump(),
            R"({"stdout":"one\nthree\n","stderr":"two\n","stdoutLines":2,"stderrLines":1,"order":"oeo"})");
  dovrin_test::write_file(s.home / "live-output-done", "");
  ASSERT_FALSE(s.events.wait_finished(run_id).is_null());
  try {
    get_run_output(s.running, run_id);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "Run " + std::to_string(run_id) + " is not running");
  }
}

// The text read back and the count of lines beside it are of one moment,
// whenever the run is read: the last line of seq's output is its count. The
// count goes on past the lines the capture keeps.
TEST(RunnerTest, ALiveRunsOutputTellsHowManyLinesEachStreamHad) {
  Shared& s = shared();
  const auto marker = s.home / "line-counts-done";
  // Kept for the whole binary, as the run threads may outlive the test.
  static BatchCountingSink* events = new BatchCountingSink;
  auto run_id = run_command(*s.db, s.running, *events, s.project_id,
                            "seq 1 300000 >&2 & seq 1 100000; wait; while [ ! -e '" + marker.string() +
                                "' ]; do sleep 0.05; done",
                            s.home.path().string(), std::nullopt, std::nullopt);
  auto last_line = [](std::string_view text) {
    text.remove_suffix(text.empty() ? 0 : 1);
    return std::string(text.substr(text.rfind('\n') + 1));  // npos + 1 is 0
  };
  std::size_t disagreed = 0;
  RunOutputText o;
  // Read whenever a batch of output has been handed on: the capture holds
  // a batch's lines before the batch goes out, so once the last has gone
  // the counts are whole.
  for (std::size_t batches = 0;;) {
    o = get_run_output(s.running, run_id);
    for (const auto& [text, lines] :
         {std::pair{o.stdout_text, o.stdout_lines}, std::pair{o.stderr_text, o.stderr_lines}}) {
      if (lines == 0 ? !text.empty() : last_line(text) != std::to_string(lines)) ++disagreed;
    }
    if (o.stdout_lines >= 100'000 && o.stderr_lines >= 300'000) break;
    const std::size_t now = events->wait_batch_after(batches);
    ASSERT_GT(now, batches) << "the output stopped at " << o.stdout_lines << " and " << o.stderr_lines << " lines";
    batches = now;
  }
  EXPECT_EQ(o.stdout_lines, 100'000u);
  EXPECT_EQ(o.stderr_lines, 300'000u);
  EXPECT_EQ(disagreed, 0u);
  // Under the capture's bound the text holds every line counted; past it,
  // only the newest.
  EXPECT_EQ(std::count(o.stdout_text.begin(), o.stdout_text.end(), '\n'), 100'000);
  EXPECT_LT(std::count(o.stderr_text.begin(), o.stderr_text.end(), '\n'), 300'000);
  EXPECT_EQ(last_line(o.stderr_text), "300000");
  std::ofstream(marker).put('x');
  ASSERT_FALSE(events->wait_finished(run_id).is_null());
}

TEST(RunnerTest, RunningProjectIdsListEachProjectOnce) {
  Db db(sqlite::Connection::open(":memory:"));
  RunningProcesses running;
  EXPECT_TRUE(get_running_project_ids(db, running).empty());  // no query: the table does not exist

  Shared& s = shared();
  auto first = start("sleep 30");
  auto second = start("sleep 30");
  EXPECT_EQ(get_running_project_ids(*s.db, s.running), std::vector<std::int64_t>{s.project_id});
  stop_process(s.running, first);
  stop_process(s.running, second);
  s.events.wait_finished(first);
  s.events.wait_finished(second);
}

TEST(RunnerTest, AbandonedRunsBecomeStopped) {
  Shared& s = shared();
  std::int64_t id;
  {
    auto conn = s.db->lock();
    conn->prepare("INSERT INTO command_runs (project_id, command, status) VALUES (?1, 'x', 'running')")
        .bind_all(s.project_id)
        .run();
    id = conn->last_insert_rowid();
  }
  mark_abandoned_runs_stopped(*s.db);
  EXPECT_EQ(row_of(id).status, "stopped");
}

TEST(RunnerTest, DangerousCommands) {
  struct Case {
    const char* command;
    bool dangerous;
  } cases[] = {
      {"cd x && rm -rf build", true}, {"psql -c 'drop database app'", true},
      {"echo hi > /dev/null", true},  {"sudo apt install x", true},
      {"mkfs.ext4 /dev/sdb", true},   {"docker system prune -a", true},
      {"run sudo", false},            {"SUDO ls", false},
      {"Drop Database x", false},     {"chmod -r 644 x", false},
      {"chmod -R 755 dist", true},    {"chown -R me:me .", true},
      {"mysql -e 'DROP DATABASE app'", true},
      {"npm run dev", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_dangerous_command(c.command), c.dangerous) << c.command;
}

// Destructive commands as people type them: alone or with arguments, with
// sudo, after "&&" or ";", with their options spelled the other usual ways;
// beside them, look-alikes that destroy nothing.
TEST(RunnerTest, DangerousCommandsInTheirUsualSpellings) {
  struct Case {
    const char* command;
    bool dangerous;
  } cases[] = {
      // Removing a tree.
      {"rm -rf", true},
      {"rm -rf /", true},
      {"rm -rf node_modules dist", true},
      {"rm -fr build", true},
      {"rm -Rf build", true},
      {"rm -fR build", true},
      {"rm -rfv build", true},
      {"rm -r -f build", true},
      {"rm -f -r build", true},
      {"rm --recursive --force build", true},
      {"rm -r --force build", true},
      {"/bin/rm -fr build", true},
      {"sudo rm -fr /var/www", true},
      {"make clean && rm -fr out", true},
      {"make clean&&rm -Rf out", true},
      {"cd /tmp; rm -r -f x", true},
      {"true || rm -fr x", true},
      // Changing a whole tree's owner or modes.
      {"chmod -R 777 /", true},
      {"sudo chmod -R 755 .", true},
      {"npm ci && chown -R $USER ~/.npm", true},
      // Containers, file systems, devices, databases.
      {"docker system prune", true},
      {"docker system prune -af --volumes", true},
      {"sudo mkfs -t ext4 /dev/sdb1", true},
      {"mkfs.vfat /dev/sdc1", true},
      {"cat image.iso > /dev/sdb", true},
      {"cat image.iso >/dev/sdb", true},
      {"yes >/dev/sda", true},
      {"psql -c 'DROP DATABASE app;'", true},
      {"createdb x && psql -c \"drop database x\"", true},
      // Anything with sudo: what it runs is the user's own business.
      {"sudo systemctl restart nginx", true},
      {"apt update && sudo apt upgrade", true},
      // Look-alikes.
      {"rm build.log", false},
      {"rm -f build.log", false},
      {"rm -r empty-dir", false},
      {"rmdir -p a/b", false},
      {"npm run format -- --fix", false},
      {"git rm -r --cached .", false},
      {"chmod +x run.sh", false},
      {"chown me file", false},
      {"docker system df", false},
      {"ls -rf", false},
      {"pseudo-build", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_dangerous_command(c.command), c.dangerous) << c.command;
}

}  // namespace
}  // namespace kavel
