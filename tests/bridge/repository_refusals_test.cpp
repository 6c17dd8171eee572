// End-to-end: repositories git cannot read, through the real binary. A FIFO
// git waits on holds back no other call while git runs, and git is stopped
// at its deadline; every refusal (the guard's or git's own) is an error that
// names its reason, never a clean repository; nothing is marked safe.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "dovrin_process.h"
#include "test_support.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

bool ready(std::future<HttpReply>& f) { return f.wait_for(0s) == std::future_status::ready; }

// A repository with one commit and two uncommitted changes, made by `owner`
// ("" for ours, else an account's name, through setpriv).
void make_repository(const fs::path& dir, const std::string& owner = "") {
  const std::string script =
      "set -e; export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=T "
      "GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@example.com; "
      "git init -q -b main \"$0\"; cd \"$0\"; echo a > a.txt; git add a.txt; git commit -q -m First; "
      "echo changed > a.txt; echo new > b.txt";
  std::vector<std::string> argv = {"sh", "-c", script, dir.string()};
  if (!owner.empty()) {
    fs::create_directories(dir);
    ASSERT_EQ(dovrin_test::run_program({"chown", owner, dir.string()}).exit_code, 0);
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + owner, "--regid=nogroup", "--clear-groups"});
  }
  ASSERT_EQ(dovrin_test::run_program(argv).exit_code, 0);
}

// The page's answer to get_git_status on `dir`.
HttpReply git_status(const DovrinProcess& dovrin, const fs::path& dir) {
  return dovrin.call("get_git_status", json{{"path", dir.string()}}.dump());
}

TEST(RepositoryRefusals, AGitWaitingOnAFifoHoldsBackNoCallAndIsStoppedAtItsDeadline) {
  dovrin_test::TempDir tmp;
  const fs::path repo = tmp / "stuck";
  make_repository(repo);
  // git opens HEAD before anything else, and waits on a FIFO there.
  fs::remove(repo / ".git/HEAD");
  const std::string head = (repo / ".git/HEAD").string();
  ASSERT_EQ(mkfifo(head.c_str(), 0600), 0);
  DovrinProcess dovrin;
  dovrin.call_ok("create_project", {{"input", {{"name", "stuck"}, {"localPath", repo.string()}}}});

  // While git waits, the page's other calls and the page itself are
  // answered. git is given a writer that writes nothing, so it waits until
  // its deadline stops it; an attempt where that came before the other
  // answers (a very loaded machine) proves nothing and is made again.
  bool beside = false;
  for (int attempt = 0; attempt < 3 && !beside; ++attempt) {
    auto status = std::async(std::launch::async, [&] { return git_status(dovrin, repo); });
    int writer = -1;
    ASSERT_TRUE(
        test_wait::until([&] { return (writer = open(head.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || ready(status); },
                         "git to open the FIFO"));
    const HttpReply listed = dovrin.call("list_projects", "{}");
    const HttpReply page = dovrin.request("GET", "/index.html", "");
    beside = writer >= 0 && !ready(status);
    EXPECT_EQ(listed.status, 200) << listed.body;
    EXPECT_NE(listed.body.find("\"stuck\""), std::string::npos) << listed.body;
    EXPECT_EQ(page.status, 200);

    const HttpReply answer = status.get();
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(json_text(answer.body),
              "git is not run on this repository: reading its configuration did not finish within 5 seconds and was "
              "stopped");
    if (writer >= 0) close(writer);
    // git was stopped, not left behind: nobody reads the FIFO now.
    errno = 0;
    EXPECT_LT(open(head.c_str(), O_WRONLY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENXIO);
  }
  EXPECT_TRUE(beside) << "the other calls waited for git";
}

// Each refusal is an error naming its reason, the same from the Git tab's
// status, its diff summary and the diagnostics.
TEST(RepositoryRefusals, ARepositoryGitCannotReadIsAnErrorNamingWhyNeverAClean) {
  dovrin_test::TempDir tmp;
  // Another account can reach the folder it owns.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string fifo = (tmp / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string reason;  // the start of the error
  };
  const std::vector<Case> cases = {
      {"includes-fifo",
       [&](const fs::path& dir) {
         make_repository(dir);
         std::ofstream(dir / ".git/config", std::ios::app) << "[include]\n\tpath = " << fifo << "\n";
       },
       "git is not run on this repository: " + fifo + ", included by " + (tmp / "includes-fifo/.git/config").string() +
           ", is a FIFO, not a regular file"},
      {"driver",
       [&](const fs::path& dir) {
         make_repository(dir);
         std::ofstream(dir / ".git/config", std::ios::app) << "[filter \"a=b\"]\n\tclean = cat\n";
       },
       "git is not run on this repository: its configuration names the filter \"a=b\""},
      {"nobody", [&](const fs::path& dir) { make_repository(dir, "nobody"); },
       "git cannot read this repository: detected dubious ownership in repository at '" + (tmp / "nobody").string() +
           "'"},
  };
  DovrinProcess dovrin;
  bool without_other_account = false;
  for (const Case& c : cases) {
    if (std::string(c.name) == "nobody" && geteuid() != 0) {
      without_other_account = true;
      continue;
    }
    const fs::path dir = tmp / c.name;
    c.make(dir);
    const HttpReply status = git_status(dovrin, dir);
    EXPECT_EQ(status.status, 400) << c.name << ": " << status.body;
    EXPECT_TRUE(json_text(status.body).starts_with(c.reason)) << c.name << ": " << status.body;
    // The diff summary and the diagnostics name the same reason.
    const HttpReply diff = dovrin.call("get_git_diff_summary", json{{"path", dir.string()}}.dump());
    EXPECT_EQ(diff.status, 400) << c.name << ": " << diff.body;
    EXPECT_EQ(json_text(diff.body), json_text(status.body)) << c.name;
    const json project = dovrin.call_ok("create_project", {{"input", {{"name", c.name}, {"localPath", dir.string()}}}});
    const json items = dovrin.call_ok("run_diagnostics", {{"projectId", project["id"]}});
    ASSERT_GE(items.size(), 2u) << items.dump();
    EXPECT_EQ(items[1],
              json({{"key", "git"}, {"label", "Git status"}, {"level", "warn"}, {"detail", json_text(status.body)}}))
        << c.name;
  }
  // Nothing was marked safe for the user.
  EXPECT_FALSE(fs::exists(dovrin.home() / ".gitconfig"));
  EXPECT_FALSE(fs::exists(dovrin.home() / ".config/git/config"));
  if (without_other_account) GTEST_SKIP() << "the other account's repository needs root to make it as nobody";
}

}  // namespace
}  // namespace bridge_test
