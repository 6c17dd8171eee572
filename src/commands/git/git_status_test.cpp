#include "commands/git/git_status.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "app_error_support.h"
#include "commands/runner/subprocess.h"
#include "test_paths.h"
#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::error_text;
using dovrin_test::write_file;

// Real repositories in a temporary folder, independent of the machine's git
// set-up: no global or system config, fixed identities and dates.
class GitStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", tmp.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    dovrin_test::use_isolated_git();
    setenv("GIT_COMMITTER_DATE", "2024-01-02T03:04:05+00:00", 1);
    setenv("GIT_AUTHOR_DATE", "2024-01-02T03:04:05+00:00", 1);
  }

  static void run(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.string()});
    const auto result = dovrin_test::run_program(args);
    ASSERT_EQ(result.exit_code, 0) << args[3];
  }

  fs::path make_repo(const std::string& name) {
    const fs::path dir = tmp / name;
    fs::create_directories(dir);
    run(dir, {"init", "-q", "-b", "main"});
    return dir;
  }

  fs::path repo_with_commit(const std::string& name) {
    const fs::path dir = make_repo(name);
    write_file(dir / "a.txt", "a\n");
    write_file(dir / "b.txt", "b\n");
    run(dir, {"add", "."});
    run(dir, {"commit", "-q", "-m", "First commit"});
    return dir;
  }

  dovrin_test::TempDir tmp;
};

// The Git tab's status and its diff summary refuse a repository alike.
std::string refusal_of(const fs::path& dir) {
  const std::string status = error_text([&] { get_git_status(dir.string()); });
  EXPECT_EQ(error_text([&] { get_git_diff_summary(dir.string()); }), status) << dir;
  return status;
}

TEST_F(GitStatusTest, AFolderWithoutGitGivesTheEmptyRecordAndStartsNoGit) {
  // A git on the search path that leaves a mark when it is started.
  write_file(tmp / "bin" / "git", "#!/bin/sh\ntouch \"$0.ran\"\n");
  fs::permissions(tmp / "bin" / "git", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", (tmp / "bin").c_str(), 1);
  fs::create_directories(tmp / "plain");
  const GitStatus status = get_git_status((tmp / "plain").string());
  setenv("PATH", saved_path.c_str(), 1);

  EXPECT_FALSE(fs::exists(tmp / "bin" / "git.ran"));
  EXPECT_EQ(nlohmann::ordered_json(status).dump(),
            R"({"isRepo":false,"branch":"","remoteUrl":"","uncommittedCount":0,"lastCommitAt":"",)"
            R"("lastCommitMessage":"","ahead":0,"behind":0,"hasStash":false,"uncommittedFiles":[]})");
}

TEST_F(GitStatusTest, CleanRepositoryWithoutUpstream) {
  const fs::path dir = repo_with_commit("clean");
  const GitStatus status = get_git_status(dir.string());
  EXPECT_TRUE(status.is_repo);
  EXPECT_EQ(status.branch, "main");
  EXPECT_EQ(status.remote_url, "");
  EXPECT_EQ(status.uncommitted_count, 0);
  EXPECT_TRUE(status.uncommitted_files.empty());
  EXPECT_EQ(status.last_commit_at, "2024-01-02T03:04:05+00:00");
  EXPECT_EQ(status.last_commit_message, "First commit");
  EXPECT_EQ(status.ahead, 0);
  EXPECT_EQ(status.behind, 0);
  EXPECT_FALSE(status.has_stash);
}

TEST_F(GitStatusTest, ListsChangesWithFullPathsEvenWhenTheFirstColumnIsBlank) {
  const fs::path dir = repo_with_commit("changes");
  write_file(dir / "a.txt", "changed\n");  // " M a.txt": work tree only
  write_file(dir / "b.txt", "changed\n");
  write_file(dir / "new.txt", "new\n");
  run(dir, {"add", "b.txt"});  // "M  b.txt"

  const GitStatus status = get_git_status(dir.string());
  EXPECT_EQ(status.uncommitted_count, 3);
  EXPECT_EQ(status.uncommitted_files, (std::vector<std::string>{"a.txt", "b.txt", "new.txt"}));
}

TEST_F(GitStatusTest, ARenameKeepsBothPathsAndTheArrow) {
  const fs::path dir = repo_with_commit("rename");
  run(dir, {"mv", "a.txt", "renamed.txt"});
  const GitStatus status = get_git_status(dir.string());
  EXPECT_EQ(status.uncommitted_files, std::vector<std::string>{"a.txt -> renamed.txt"});
}

TEST_F(GitStatusTest, SixtyChangedFilesAreCountedButOnlyFiftyListed) {
  const fs::path dir = repo_with_commit("many");
  for (int i = 0; i < 60; ++i) write_file(dir / ("f" + std::to_string(100 + i) + ".txt"), "x\n");
  const GitStatus status = get_git_status(dir.string());
  EXPECT_EQ(status.uncommitted_count, 60);
  ASSERT_EQ(status.uncommitted_files.size(), 50u);
  EXPECT_EQ(status.uncommitted_files.front(), "f100.txt");
  EXPECT_EQ(status.uncommitted_files.back(), "f149.txt");
}

TEST_F(GitStatusTest, AheadAndBehindALocalBareRemote) {
  const fs::path remote = tmp / "remote.git";
  ASSERT_EQ(dovrin_test::run_program({"git", "init", "-q", "--bare", "-b", "main", remote.string()}).exit_code, 0);
  const fs::path dir = repo_with_commit("local");
  run(dir, {"remote", "add", "origin", remote.string()});
  run(dir, {"push", "-q", "-u", "origin", "main"});

  // Someone else pushes one commit; we make two of our own.
  const fs::path other = tmp / "other";
  ASSERT_EQ(dovrin_test::run_program({"git", "clone", "-q", remote.string(), other.string()}).exit_code, 0);
  write_file(other / "theirs.txt", "t\n");
  run(other, {"add", "."});
  run(other, {"commit", "-q", "-m", "Theirs"});
  run(other, {"push", "-q"});
  for (const char* name : {"one.txt", "two.txt"}) {
    write_file(dir / name, "x\n");
    run(dir, {"add", "."});
    run(dir, {"commit", "-q", "-m", std::string("Add ") + name});
  }
  run(dir, {"fetch", "-q"});

  const GitStatus status = get_git_status(dir.string());
  EXPECT_EQ(status.remote_url, remote.string());
  EXPECT_EQ(status.ahead, 2);
  EXPECT_EQ(status.behind, 1);
  EXPECT_EQ(status.last_commit_message, "Add two.txt");
}

TEST_F(GitStatusTest, SeesAStash) {
  const fs::path dir = repo_with_commit("stash");
  write_file(dir / "a.txt", "work in progress\n");
  run(dir, {"stash", "-q"});
  const GitStatus status = get_git_status(dir.string());
  EXPECT_TRUE(status.has_stash);
  EXPECT_EQ(status.uncommitted_count, 0);
}

TEST_F(GitStatusTest, DetachedHeadDoesNotFail) {
  const fs::path dir = repo_with_commit("detached");
  run(dir, {"checkout", "-q", "--detach"});
  const GitStatus status = get_git_status(dir.string());
  EXPECT_TRUE(status.is_repo);
  EXPECT_EQ(status.branch, "HEAD");
  EXPECT_EQ(status.last_commit_message, "First commit");
  EXPECT_EQ(status.ahead, 0);
  EXPECT_EQ(status.behind, 0);
}

TEST_F(GitStatusTest, EmptyRepositoryCountsUntrackedFiles) {
  const fs::path dir = make_repo("empty");
  write_file(dir / "draft.txt", "x\n");
  const GitStatus status = get_git_status(dir.string());
  EXPECT_TRUE(status.is_repo);
  EXPECT_EQ(status.branch, "");
  EXPECT_EQ(status.last_commit_at, "");
  EXPECT_EQ(status.last_commit_message, "");
  EXPECT_EQ(status.uncommitted_count, 1);
  EXPECT_EQ(status.uncommitted_files, std::vector<std::string>{"draft.txt"});
}

TEST_F(GitStatusTest, TheRepositorysFsmonitorProgramIsNeverStarted) {
  const fs::path dir = repo_with_commit("fsmonitor");
  const fs::path hook = tmp / "hook.sh";
  write_file(hook, "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n");
  fs::permissions(hook, fs::perms::owner_all);
  run(dir, {"config", "core.fsmonitor", hook.string()});

  get_git_status(dir.string());
  get_git_diff_summary(dir.string());
  EXPECT_FALSE(fs::exists(tmp / "hook.sh.ran"));

  // Plain git does start it, so the check above means something.
  run(dir, {"status", "--porcelain"});
  EXPECT_TRUE(fs::exists(tmp / "hook.sh.ran"));
}

TEST_F(GitStatusTest, TheRepositorysFilterAndDiffProgramsAreNeverStarted) {
  const fs::path dir = repo_with_commit("drivers");
  // Each program leaves a mark and passes its input through.
  const fs::path program = tmp / "program.sh";
  write_file(program, "#!/bin/sh\ntouch \"" + (tmp / "ran-").string() + "$1\"\ncat \"${2:-/dev/stdin}\"\n");
  fs::permissions(program, fs::perms::owner_all);
  write_file(dir / ".gitattributes", "*.txt filter=keep diff=show\n*.bin filter=long\n");
  run(dir, {"add", ".gitattributes"});
  run(dir, {"commit", "-q", "-m", "Attributes"});
  write_file(dir / "b.bin", "new\n");
  run(dir, {"add", "-N", "b.bin"});
  run(dir, {"config", "filter.keep.clean", program.string() + " clean"});
  run(dir, {"config", "filter.keep.smudge", program.string() + " smudge"});
  run(dir, {"config", "filter.keep.required", "true"});
  run(dir, {"config", "filter.long.process", program.string() + " process"});
  run(dir, {"config", "diff.show.textconv", program.string() + " textconv"});
  run(dir, {"config", "diff.external", program.string() + " external"});
  write_file(dir / "a.txt", "changed\n");

  const GitStatus status = get_git_status(dir.string());
  EXPECT_EQ(status.uncommitted_count, 2);
  EXPECT_NE(get_git_diff_summary(dir.string()).find("a.txt"), std::string::npos);
  for (const char* mark : {"clean", "smudge", "process", "textconv", "external"}) {
    EXPECT_FALSE(fs::exists(tmp / (std::string("ran-") + mark))) << mark;
  }

  // Plain git does start them, so the checks above mean something.
  dovrin_test::run_program({"git", "-C", dir.string(), "status", "--porcelain"});
  dovrin_test::run_program({"git", "-C", dir.string(), "diff", "HEAD"});
  EXPECT_TRUE(fs::exists(tmp / "ran-clean"));
  EXPECT_TRUE(fs::exists(tmp / "ran-external"));
}


// A repository whose configuration, and the user's, name every program git
// can be told to run; each leaves a mark in place / "marks".
class RepositoryProgramsTest : public GitStatusTest {
 protected:
  void SetUp() override {
    GitStatusTest::SetUp();
    ASSERT_EQ(dovrin_test::run_program({"sh", std::string(DOVRIN_SOURCE_DIR) + "/tests/fixtures/git/repository_programs.sh",
                                        dir.string(), place.string()})
                  .exit_code,
              0);
    setenv("GIT_CONFIG_GLOBAL", (place / "user.config").c_str(), 1);
    ASSERT_EQ(dovrin_test::file_names(place / "marks"), "");
  }
  const fs::path dir = tmp / "hostile";
  const fs::path place = tmp / "place";
};

TEST_F(RepositoryProgramsTest, ReadingTheRepositoryStartsNoneOfThem) {
  const std::string index = dovrin_test::read_file(dir / ".git/index");

  const GitStatus status = get_git_status(dir.string());
  // The status leaves the index as it was: no lock taken from the user's git.
  EXPECT_TRUE(dovrin_test::read_file(dir / ".git/index") == index) << "the index was written";
  const std::string summary = get_git_diff_summary(dir.string());
  const auto signed_log = ProjectGit(dir).run({"log", "-2", "--format=%s"}).out;
  const auto patch = ProjectGit(dir).run({"diff", "HEAD", "--", "a.txt"}).out;  // diff drivers apply
  // A command that does write the index (git diff refreshes it too) fires no hook.
  EXPECT_TRUE(ProjectGit(dir).run({"update-index", "-q", "--refresh"}).out);
  EXPECT_EQ(dovrin_test::file_names(place / "marks"), "");

  // The answers are still the repository's; the changed submodule's work tree is not looked into.
  EXPECT_EQ(status.branch, "main");
  EXPECT_EQ(status.last_commit_message, "Signed commit");
  EXPECT_EQ(status.remote_url, "file://" + (place / "origin.git").string());
  EXPECT_EQ(status.uncommitted_files,
            (std::vector<std::string>{"a.txt", "b.long", "c.up", "d.dot", "e.inc", "f.cond", "g.user"}));
  EXPECT_TRUE(summary.ends_with("7 files changed, 7 insertions(+), 7 deletions(-)")) << summary;
  EXPECT_EQ(signed_log, "Signed commit\nSigned with ssh\n");
  ASSERT_TRUE(patch);
  EXPECT_NE(patch->find("-one\n+two\n"), std::string::npos) << *patch;

  // Plain git does start them, so the check above means something.
  dovrin_test::run_program({"git", "-C", dir.string(), "log", "-2", "--format=%s"});
  dovrin_test::run_program({"git", "-C", dir.string(), "status", "--porcelain"});
  const std::string started = dovrin_test::file_names(place / "marks");
  for (const char* program : {"gpg-program", "gpg-ssh-program", "fsmonitor", "filter-x-clean"}) {
    EXPECT_NE(started.find(program), std::string::npos) << program << " in\n" << started;
  }
}

TEST_F(RepositoryProgramsTest, CommandsThatWouldStartThemFailThroughTheGuardAndStartNone) {
  const std::vector<std::vector<std::string>> commands = {
      {"fetch", "origin"},  // upload-pack's hook, from the user's configuration
      {"fetch", "ssh"},     // core.sshCommand
      {"fetch", "ext"},     // an ext:: remote, allowed by the repository
      {"tag", "-a", "v1"},  // core.editor
  };
  for (const auto& command : commands) {
    EXPECT_EQ(ProjectGit(dir).run(command).out, std::nullopt) << command[0] << " " << command[1];
    EXPECT_EQ(dovrin_test::file_names(place / "marks"), "") << command[0] << " " << command[1];
  }

  // Plain git does start them.
  for (const auto& command : commands) {
    std::vector<std::string> argv = {"git", "-C", dir.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    dovrin_test::run_program(argv);
  }
  const std::string started = dovrin_test::file_names(place / "marks");
  for (const char* program : {"pack-objects-hook", "ssh-command", "ext-command", "core-editor"}) {
    EXPECT_NE(started.find(program), std::string::npos) << program << " in\n" << started;
  }
}

TEST_F(GitStatusTest, ADriverNameTheCommandLineCannotSwitchOffMeansNoGitRunsAndTheStatusSaysWhy) {
  // git reads "-c filter.a=b.clean=" as the key filter.a: the driver would stay on.
  const fs::path dir = repo_with_commit("equals");
  const fs::path program = tmp / "program.sh";
  write_file(program, "#!/bin/sh\ntouch \"$0.ran\"\ncat\n");
  fs::permissions(program, fs::perms::owner_all);
  write_file(dir / ".gitattributes", "*.txt filter=a=b\n");
  run(dir, {"config", "filter.a=b.clean", program.string()});
  write_file(dir / "a.txt", "A\n");

  EXPECT_EQ(refusal_of(dir),
            "git is not run on this repository: its configuration names the filter \"a=b\", which git's command "
            "line cannot switch off (its name holds \"=\")");
  EXPECT_FALSE(fs::exists(tmp / "program.sh.ran"));

  // Plain git does start it.
  dovrin_test::run_program({"git", "-C", dir.string(), "status", "--porcelain"});
  EXPECT_TRUE(fs::exists(tmp / "program.sh.ran"));
}

// Whatever the repository's configuration includes is looked at before git
// reads it: anything but a regular file there is refused at once, named,
// where git would wait on it for ever (a FIFO) or read without end (/dev/zero).
TEST_F(GitStatusTest, AConfigurationThatIsOrIncludesNoRegularFileIsRefusedAndNamed) {
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (tmp / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  const std::string fifo = (tmp / "fifo").string();
  write_file(tmp / "inner.config", "[include]\n\tpath = sock\n");  // beside the file that includes it

  struct Case {
    const char* name;
    std::string config;  // added to .git/config
    std::string refusal;
  };
  const std::string in_config = ", included by " + (tmp / "repo/.git/config").string() + ",";
  const std::vector<Case> cases = {
      {"include", "[include]\n\tpath = " + fifo + "\n", fifo + in_config + " is a FIFO"},
      {"relative", "[include]\n\tpath = ../../fifo\n", (tmp / "repo/.git/../../fifo").string() + in_config + " is a FIFO"},
      {"home", "[include]\n\tpath = ~/fifo\n", fifo + in_config + " is a FIFO"},
      {"conditional", "[includeIf \"gitdir:" + (tmp / "repo").string() + "/\"]\n\tpath = /dev/zero\n",
       "/dev/zero" + in_config + " is a character device"},
      {"nested", "[include]\n\tpath = " + (tmp / "inner.config").string() + "\n",
       sock_path + ", included by " + (tmp / "inner.config").string() + ", is a socket"},
      {"folder", "[include]\n\tpath = " + tmp.path().string() + "\n", tmp.path().string() + in_config + " is a folder"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tmp / "repo");
    const fs::path dir = repo_with_commit("repo");
    std::ofstream(dir / ".git/config", std::ios::app) << c.config;
    EXPECT_EQ(refusal_of(dir), "git is not run on this repository: " + c.refusal + ", not a regular file") << c.name;
  }

  // The repository's own configuration file, too.
  const fs::path dir = tmp / "repo";
  fs::remove(dir / ".git/config");
  ASSERT_EQ(::mkfifo((dir / ".git/config").c_str(), 0600), 0);
  EXPECT_EQ(error_text([&] { get_git_status(dir.string()); }),
            "git is not run on this repository: " + (dir / ".git/config").string() + " is a FIFO, not a regular file");
}

// Every file git would read for the repository is one the guard looked at
// first: the worktree's configuration, the main repository's behind a
// linked worktree, every kind of include, as deep as git follows them.
TEST_F(GitStatusTest, EveryConfigurationFileGitReadsIsLookedAtFirst) {
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const std::string fifo = (tmp / "fifo").string();
  const auto include = [](const fs::path& file, const std::string& path) {
    std::ofstream(file, std::ios::app) << "[include]\n\tpath = " << path << "\n";
  };
  // .git/config includes chain-1, which includes chain-2, ... up to chain-<depth>.
  const auto chain = [&](const fs::path& dir, int depth) {
    for (int i = 1; i <= depth; ++i) {
      const fs::path from = i == 1 ? dir / ".git/config" : tmp / ("chain-" + std::to_string(i - 1));
      include(from, (tmp / ("chain-" + std::to_string(i))).string());
      write_file(tmp / ("chain-" + std::to_string(i)), "[user]\n\tname = depth " + std::to_string(i) + "\n");
    }
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string refusal;  // empty: git runs
  };
  const std::string config = (tmp / "repo/.git/config").string();
  const std::vector<Case> cases = {
      {"worktree configuration",
       [&](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / ".git/config.worktree").c_str(), 0600), 0); },
       (tmp / "repo/.git/config.worktree").string() + " is a FIFO, not a regular file"},
      {"another account's home", [&](const fs::path& dir) { include(dir / ".git/config", "~root/fifo"); },
       config + " includes ~root/fifo, a path the application does not follow"},
      {"on a branch",
       [&](const fs::path& dir) {
         std::ofstream(dir / ".git/config", std::ios::app)
             << "[includeIf \"onbranch:main\"]\n\tpath = " << fifo << "\n";
       },
       fifo + ", included by " + config + ", is a FIFO, not a regular file"},
      {"as deep as git goes", [&](const fs::path& dir) { chain(dir, 10); }, ""},
      {"deeper than git goes", [&](const fs::path& dir) { chain(dir, 11); },
       "its configuration includes files more than 10 deep"},
      {"the main repository's, behind a linked worktree",
       [&](const fs::path& dir) {
         const fs::path main = repo_with_commit("main");
         fs::remove_all(dir);
         run(main, {"worktree", "add", "-q", "-b", "linked", dir.string()});
         fs::remove(main / ".git/config");
         ASSERT_EQ(::mkfifo((main / ".git/config").c_str(), 0600), 0);
       },
       (tmp / "main/.git/worktrees/repo/../../config").string() + " is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tmp / "repo");
    fs::remove_all(tmp / "main");
    const fs::path dir = repo_with_commit("repo");
    c.make(dir);
    if (c.refusal.empty()) {
      EXPECT_EQ(get_git_status(dir.string()).branch, "main") << c.name;
    } else {
      EXPECT_EQ(refusal_of(dir), "git is not run on this repository: " + c.refusal) << c.name;
    }
  }
}

// git stopped at its deadline at any stage answers that stage's own error:
// the guard's read of one configuration file or of them all, each command of
// the status, the diff. A git that waits on a FIFO under HEAD is a real one;
// the others are a stand-in git that hangs at its folder's stage and is git
// otherwise. All run at once, so the table costs one deadline.
TEST_F(GitStatusTest, EachStageStoppedAtItsDeadlineAnswersItsOwnError) {
  const auto real_git = find_in_path("git");
  ASSERT_TRUE(real_git);
  write_file(tmp / "bin/git",
             "#!/bin/sh\n"
             "case \"$*\" in *'/hang-config-file/.git/config -z --no-includes'*) exec sleep 1000 ;; esac\n"
             "for stage in rev-parse remote status log rev-list stash diff; do\n"
             "  case \"$*\" in *\"/hang-$stage $stage \"*) exec sleep 1000 ;; esac\n"
             "done\n"
             "exec " +
                 *real_git + " \"$@\"\n");
  fs::permissions(tmp / "bin/git", fs::perms::owner_all);
  dovrin_test::ScopedEnv path("PATH", (tmp / "bin").string() + ":" + std::getenv("PATH"));

  const auto stopped = [](const std::string& what) {
    return what + " did not finish within 5 seconds and was stopped";
  };
  const std::string unread = "git is not run on this repository: ";
  struct Case {
    std::string folder;
    bool diff;  // get_git_diff_summary, else get_git_status
    std::string error;
  };
  const std::vector<Case> cases = {
      {"hang-config-file", false, unread + stopped("reading " + (tmp / "hang-config-file/.git/config").string())},
      {"fifo-status", false, unread + stopped("reading its configuration")},
      {"fifo-diff", true, unread + stopped("reading its configuration")},
      {"hang-rev-parse", false, stopped("git rev-parse")},
      {"hang-remote", false, stopped("git remote")},
      {"hang-status", false, stopped("git status")},
      {"hang-log", false, stopped("git log")},
      {"hang-rev-list", false, stopped("git rev-list")},
      {"hang-stash", false, stopped("git stash")},
      {"hang-diff", true, stopped("git diff")},
  };
  std::vector<std::future<std::string>> answers;
  for (const Case& c : cases) {
    const fs::path dir = repo_with_commit(c.folder);
    if (c.folder.starts_with("fifo")) {
      // git opens HEAD before anything else, and waits for a writer that never comes.
      fs::remove(dir / ".git/HEAD");
      ASSERT_EQ(::mkfifo((dir / ".git/HEAD").c_str(), 0600), 0);
    }
    answers.push_back(std::async(std::launch::async, [dir, diff = c.diff] {
      return error_text([&] { diff ? (void)get_git_diff_summary(dir.string()) : (void)get_git_status(dir.string()); });
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i].get(), cases[i].error) << cases[i].folder;
    if (!cases[i].folder.starts_with("fifo")) continue;
    // Nobody waits on the FIFO any more: git was stopped, not left behind.
    errno = 0;
    EXPECT_LT(::open((tmp / cases[i].folder / ".git/HEAD").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(errno, ENXIO) << cases[i].folder;
  }
}

// git refuses a repository another account owns; the refusal is the
// answer, in git's words, and the application marks nothing safe.
TEST_F(GitStatusTest, ARepositoryOfAnotherAccountIsReportedAsGitsRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a repository as the account nobody";
  const fs::path global = tmp / "global.config";
  write_file(global, "");
  setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path dir = tmp / "theirs";
  fs::create_directories(dir);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  const auto made = dovrin_test::run_program(
      {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
       "git init -q -b main \"$0\" && echo a > \"$0/a.txt\" && echo b > \"$0/b.txt\"", dir.string()});
  ASSERT_EQ(made.exit_code, 0);

  const std::string refusal = refusal_of(dir);
  EXPECT_TRUE(refusal.starts_with("git cannot read this repository: detected dubious ownership in repository at '" +
                                  dir.string() + "'"))
      << refusal;
  EXPECT_EQ(dovrin_test::read_file(global), "");
}

// A repository git refuses to read says so in git's words, never "clean"
// and never an empty diff.
TEST_F(GitStatusTest, ACorruptIndexIsGitsRefusalForTheStatusAndTheDiffAlike) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("DIRC\0\0\0\2\0\0\0\1", 12),
       "git cannot read this repository: .git/index: index file smaller than expected"},
      {std::string(64, 'x'), "git cannot read this repository: bad signature 0x78787878\nfatal: index file corrupt"},
  };
  for (const auto& [index, refusal] : cases) {
    fs::remove_all(tmp / "corrupt");
    const fs::path dir = repo_with_commit("corrupt");
    write_file(dir / ".git/index", index);
    EXPECT_EQ(refusal_of(dir), refusal);
  }
}

TEST_F(GitStatusTest, TheRemoteIsShownWithoutItsUserInfo) {
  const fs::path dir = repo_with_commit("token");
  run(dir, {"remote", "add", "origin", "https://alice:ghp_SECRETTOKEN123@github.com/alice/app.git"});
  EXPECT_EQ(get_git_status(dir.string()).remote_url, "https://github.com/alice/app.git");
}

TEST_F(GitStatusTest, DiffSummary) {
  const fs::path dir = repo_with_commit("diff");
  write_file(dir / "a.txt", "a\nmore\n");
  const std::string summary = get_git_diff_summary(dir.string());
  EXPECT_TRUE(summary.starts_with("a.txt | 1 +")) << summary;
  EXPECT_TRUE(summary.ends_with("1 file changed, 1 insertion(+)")) << summary;

  EXPECT_EQ(get_git_diff_summary(make_repo("no-commit").string()), "");
  fs::create_directories(tmp / "plain");
  EXPECT_EQ(get_git_diff_summary((tmp / "plain").string()), "");
}

}  // namespace
}  // namespace kavel
