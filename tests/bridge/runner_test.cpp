// End-to-end: commands run through the bridge, their output and end arriving
// as events on the WebSocket, and the dispatcher serving calls meanwhile.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "dovrin_process.h"
#include "events_client.h"
#include "command_tree.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

using nlohmann::json;

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(events.connect(dovrin.port(), dovrin.main_token()));
    project = dovrin.call_ok("create_project", {{"input", {{"name", "Runner"}, {"localPath", folder()}}}})["id"];
  }
  std::string folder() const { return dovrin.home().string(); }
  std::string query(const std::string& sql) { return sqlite3_query(dovrin.database(), sql); }
  int64_t run(const std::string& command) {
    return dovrin.call_ok("run_command", {{"projectId", project}, {"command", command}, {"cwd", folder()}})
        .get<int64_t>();
  }
  // The run's events up to and including its "command-finished"; empty when that did not come in time.
  std::vector<json> events_until_finished(int64_t run_id, double seconds = test_wait::kHangSeconds) {
    std::vector<json> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      auto message = events.next(0.5);
      if (!message) continue;
      auto event = json::parse(*message);
      if (event["payload"]["runId"] != run_id) continue;
      seen.push_back(event);
      if (event["event"] == "command-finished") return seen;
    }
    ADD_FAILURE() << "no command-finished for run " << run_id;
    return {};
  }
  std::string row(int64_t run_id) {
    return query("SELECT status, quote(exit_code), hex(stdout), ended_at IS NOT NULL FROM command_runs WHERE id = " +
                 std::to_string(run_id) + ";");
  }

  DovrinProcess dovrin;
  EventsClient events;
  json project;
};

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST_F(RunnerTest, LinesArriveWithoutLineBreaksAndTheRunEndsAsSuccess) {
  int64_t id = run("printf 'a\\r\\nb'");
  auto seen = events_until_finished(id);
  json output = {{"event", "command-output"}, {"payload", {{"runId", id}, {"stream", "stdout"}}}};
  json a = output, b = output;
  a["payload"]["line"] = "a";
  b["payload"]["line"] = "b";
  json finished = {{"event", "command-finished"}, {"payload", {{"runId", id}, {"exitCode", 0}, {"status", "success"}}}};
  EXPECT_EQ(json(seen), json::array({a, b, finished}));
  EXPECT_EQ(row(id), "success|0|" + hex("a\nb\n") + "|1\n");
}

TEST_F(RunnerTest, AStoppedRunEndsAsStoppedWithoutExitCode) {
  int64_t id = run("sleep 30");
  EXPECT_EQ(row(id), "running|NULL||0\n");
  EXPECT_TRUE(dovrin.call_ok("stop_process", {{"runId", id}}).is_null());
  // Far sooner than the sleep would end on its own.
  auto seen = events_until_finished(id);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["payload"], json({{"runId", id}, {"exitCode", nullptr}, {"status", "stopped"}}));
  EXPECT_EQ(row(id), "stopped|NULL||1\n");
  EXPECT_EQ(dovrin.call_ok("get_running_processes", json::object()), json::array());

  auto again = dovrin.call("stop_process", json({{"runId", id}}).dump());
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json_text(again.body), "No running process found");
}

TEST_F(RunnerTest, OtherCallsAreAnsweredWhileACommandRuns) {
  // The run lasts until the test writes to the FIFO, however slow the machine.
  std::string fifo = dovrin.home().string() + "/release";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int64_t id = run("read line < release && echo \"got $line\"");

  EXPECT_EQ(dovrin.call_ok("list_projects", json::object()).size(), 1u);
  EXPECT_EQ(dovrin.call_ok("get_running_processes", json::object()), json::array({json{{"runId", id}}}));
  EXPECT_EQ(dovrin.call_ok("get_running_project_ids", json::object()), json::array({project}));
  EXPECT_EQ(row(id), "running|NULL||0\n");

  // Opening for writing succeeds once the shell has the FIFO open for reading.
  int fd = -1;
  auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(fd, 0) << "the command never opened the FIFO";
  ASSERT_EQ(write(fd, "done\n", 5), 5);
  close(fd);

  auto seen = events_until_finished(id);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["payload"]["line"], "got done");
  EXPECT_EQ(seen[1]["payload"]["status"], "success");
  EXPECT_EQ(dovrin.call_ok("get_running_project_ids", json::object()), json::array());
}

// Lines of both streams reach the page in the order the program wrote them,
// and a page that reads the live run back gets that order too.
TEST_F(RunnerTest, LinesOfBothStreamsArriveInTheOrderTheyWereWritten) {
  int64_t id =
      run("echo out-1; echo err-2 >&2; echo out-3; echo err-4 >&2; "
          "until [ -e order-done ]; do sleep 0.05; done");
  std::vector<std::string> seen;
  while (seen.size() < 4) {
    auto message = events.next(test_wait::kHangSeconds);
    ASSERT_TRUE(message) << "no line after " << json(seen).dump();
    auto event = json::parse(*message);
    if (event["event"] == "command-output" && event["payload"]["runId"] == id)
      seen.push_back(event["payload"]["stream"].get<std::string>() + " " + event["payload"]["line"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"stdout out-1", "stderr err-2", "stdout out-3", "stderr err-4"}));
  EXPECT_EQ(dovrin.call_ok("get_run_output", {{"runId", id}}), json({{"stdout", "out-1\nout-3\n"},
                                                                     {"stderr", "err-2\nerr-4\n"},
                                                                     {"stdoutLines", 2},
                                                                     {"stderrLines", 2},
                                                                     {"order", "oeoe"}}));
  dovrin_test::write_file(dovrin.home() / "order-done", "");
  ASSERT_FALSE(events_until_finished(id).empty());
  EXPECT_EQ(query("SELECT stdout, stderr FROM command_runs WHERE id = " + std::to_string(id) + ";"),
            "out-1\nout-3\n|err-2\nerr-4\n\n");
}

TEST_F(RunnerTest, CommandRunsAreListedWithoutALimitNewestFiftyFirst) {
  query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
        " INSERT INTO command_runs (project_id, command, status, started_at) SELECT " +
        project.dump() + ", 'run ' || i, 'success', '2024-01-01 00:00:' || printf('%02d', i) FROM n;");
  const json runs = dovrin.call_ok("list_command_runs", {{"projectId", project}});
  ASSERT_EQ(runs.size(), 50u);
  EXPECT_EQ(runs.front()["command"], "run 60");
  EXPECT_EQ(runs.back()["command"], "run 11");
  EXPECT_EQ(dovrin.call_ok("list_command_runs", {{"projectId", project}, {"limit", 2}}).size(), 2u);
}

// A process that ended without stopping its runs (a crash, a kill) leaves
// them "running"; they can no longer end, so the next start stops them.
TEST(RunnerRestart, RunsLeftRunningAreStoppedAtTheNextStart) {
  std::shared_ptr<dovrin_test::TempDir> home;
  std::filesystem::path database;
  json project;
  {
    DovrinProcess first;
    project = first.call_ok("create_project", {{"input", {{"name", "Crashed"}, {"localPath", first.home().string()}}}})["id"];
    home = first.shared_home();
    database = first.database();
    ASSERT_EQ(first.stop(), 0);
  }
  // The rows as the killed process left them.
  sqlite3_query(database, "INSERT INTO command_runs (project_id, command, status) VALUES (" + project.dump() +
                              ", 'left running', 'running'), (" + project.dump() + ", 'ended', 'success');");

  DovrinProcess second(home);
  const std::string rows = sqlite3_query(
      database, "SELECT command, status, ended_at IS NOT NULL FROM command_runs ORDER BY id;");
  EXPECT_EQ(rows, "left running|stopped|1\nended|success|0\n");
  EXPECT_EQ(second.call_ok("get_running_processes", json::object()), json::array());
}

// However the app is told to end (SIGTERM, SIGINT, SIGHUP), it first stops
// the commands it started as the Stop button does: once it has exited, no
// process of the run's tree is left, the one that left the group with setsid
// included, and the row holds its final status, end time and output.
TEST(QuitTest, EachSignalStopsTheRunningCommandsBeforeTheAppEnds) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    DovrinProcess dovrin;
    const std::string folder = dovrin.home().string();
    json project = dovrin.call_ok("create_project", {{"input", {{"name", "Quit"}, {"localPath", folder}}}})["id"];
    const int64_t id =
        dovrin.call_ok("run_command", {{"projectId", project}, {"command", dovrin_test::process_tree_command()},
                                       {"cwd", folder}})
            .get<int64_t>();
    const auto tree = dovrin_test::wait_process_tree(dovrin.home());
    ASSERT_TRUE(tree.has_value()) << "the command never started its processes";

    ASSERT_EQ(kill(dovrin.pid(), signal), 0);
    // The run is stopped first: once its row is final, only the app's own
    // end is left, which a lost wake-up would hold up for good.
    ASSERT_TRUE(test_wait::until(
        [&] {
          try {
            return sqlite3_query(dovrin.database(), "SELECT status FROM command_runs WHERE id = " + std::to_string(id) +
                                                        ";") == "stopped\n";
          } catch (const std::runtime_error&) {
            return false;  // the store was busy
          }
        },
        "the run's final row"));
    const auto ended = test_wait::until(
        [&] {
          siginfo_t info{};
          return waitid(P_PID, static_cast<id_t>(dovrin.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid != 0;
        },
        "the app's end once its run had stopped", std::chrono::seconds(30));
    if (!ended) kill(dovrin.pid(), SIGKILL);  // stuck: nothing more to wait for
    ASSERT_TRUE(ended);
    EXPECT_EQ(dovrin.stop(signal), 0) << dovrin.error_output();
    EXPECT_TRUE(dovrin_test::detached_got_term(dovrin.home())) << "the detached process got SIGKILL only";
    for (const pid_t pid : {tree->shell, tree->member, tree->detached}) {
      EXPECT_FALSE(dovrin_test::process_lives(pid)) << pid << " outlived the app";
      if (dovrin_test::process_lives(pid)) kill(pid, SIGKILL);
    }
    EXPECT_EQ(sqlite3_query(dovrin.database(), "SELECT status, quote(exit_code), stdout, ended_at IS NOT NULL "
                                               "FROM command_runs WHERE id = " + std::to_string(id) + ";"),
              "stopped|NULL|started\n|1\n");
  }
}

}  // namespace
}  // namespace bridge_test
