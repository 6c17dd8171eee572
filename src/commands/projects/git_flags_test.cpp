/*
 * Builds real directory layouts on disk and checks the repository and remote flags reported for
 * them, both by the single-folder functions and by the listing cache. Two tables of cases pair a
 * setup function with the expected flags: one for ordinary, linked and pointer layouts, one for
 * FIFOs and devices. The cache test instead edits the same two folders between calls, and has to
 * wait for files to age past the cache's two-second limit before an entry can be kept. The last
 * test lets git itself create a linked worktree.
 */
#include "commands/projects/git_flags.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "test_support.h"
#include "test_wait.h"

namespace kavel {
namespace {

using dovrin_test::TempDir;
using dovrin_test::write_file;
namespace fs = std::filesystem;

// The assertion returns from this helper only, so after a failed git command the calling test
// carries on and its later expectations fail too.
void git(const fs::path& dir, std::vector<std::string> args) {
  dovrin_test::use_isolated_git();
  std::vector<std::string> argv = {"git", "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_EQ(dovrin_test::run_program(argv).exit_code, 0);
}

// `make` receives a project folder that already exists inside a temporary directory, so a path
// such as "../main" lands beside the project yet is still removed with it.
struct Case {
  const char* name;
  std::function<void(const fs::path& folder)> make;
  bool repository;
  bool remote;
};

TEST(GitFlagsTest, LooksOnlyAtFiles) {
  std::vector<Case> cases = {
      {"no .git", [](const fs::path&) {}, false, false},
      {"git init without remote", [](const fs::path& f) { git(f, {"init", "-q"}); }, true, false},
      {"git init with a remote",
       [](const fs::path& f) {
         git(f, {"init", "-q"});
         git(f, {"remote", "add", "origin", "https://example.invalid/x.git"});
       },
       true, true},
      {"indented section with capital R",
       [](const fs::path& f) { write_file(f / ".git/config", "[core]\n  \t[Remote \"up\"]\n"); }, true, true},
      {"remote only inside a value",
       [](const fs::path& f) { write_file(f / ".git/config", "[core]\n\tx = [remote \"a\"]\n"); }, true, false},
      {"no config file", [](const fs::path& f) { fs::create_directories(f / ".git"); }, true, false},
      {".git file without gitdir:",
       [](const fs::path& f) { write_file(f / ".git", "nothing here\n"); }, true, false},
      {".git file that is not UTF-8",
       [](const fs::path& f) { write_file(f / ".git", "gitdir: \xff\xfe\n"); }, true, false},
      {"relative gitdir of a hand-made worktree with commondir",
       [](const fs::path& f) {
         write_file(f / "../main/.git/config", "[remote \"origin\"]\n");
         // The worktree directory has no "config", so the look falls back to this file. "../.."
         // taken from main/.git/worktrees/wt gives main/.git, whose config declares the remote.
         write_file(f / "../main/.git/worktrees/wt/commondir", "../..\n");
         write_file(f / ".git", "gitdir: ../main/.git/worktrees/wt\n");
       },
       true, true},
      {"gitdir pointing nowhere",
       [](const fs::path& f) { write_file(f / ".git", "gitdir: /nonexistent/dir\n"); }, true, false},
      {".git as a link to a repository inside the project",
       [](const fs::path& f) {
         write_file(f / "real/config", "[remote \"o\"]\n");
         fs::create_directory_symlink(f / "real", f / ".git");
       },
       true, true},
      // What leads out of the project is not the project's.
      {".git as a link to a repository outside the project",
       [](const fs::path& f) {
         write_file(f / "../real/config", "[remote \"o\"]\n");
         fs::create_directories(f);
         fs::create_directory_symlink(f / "../real", f / ".git");
       },
       false, false},
      {".git/config as a link outside the project",
       [](const fs::path& f) {
         write_file(f / "../real/config", "[remote \"o\"]\n");
         fs::create_directories(f / ".git");
         // The folder ".git" still makes this a repository. Its config counts as absent and there
         // is no "commondir" to fall back on, so the remote stays false although the link's target
         // declares one.
         fs::create_symlink(f / "../real/config", f / ".git/config");
       },
       true, false},
      {"dangling .git link",
       [](const fs::path& f) {
         fs::create_directories(f);
         fs::create_directory_symlink(f / "../gone", f / ".git");
       },
       false, false},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps siblings such as "../real" from leaking into the next
    // one.
    TempDir tmp;
    const fs::path folder = tmp / "project";
    fs::create_directories(folder);
    c.make(folder);
    EXPECT_EQ(is_git_repository(folder), c.repository) << c.name;
    EXPECT_EQ(has_git_remote(folder), c.remote) << c.name;
    // An empty cache has nothing to compare with, so this takes the full look and must agree with
    // the direct calls above.
    GitFlagsCache cache;
    const GitFlags listed = cache.flags_of({folder.string()})[0];
    EXPECT_EQ(listed.repository, c.repository) << c.name;
    EXPECT_EQ(listed.remote, c.remote) << c.name;
  }
}

// Declared early because the cache test below also needs it.
void make_fifo(const fs::path& path);

// Waits until `path` was last changed more than two seconds ago, the age from
// which the listing cache keeps what it read. That is a moment on the clock,
// not an event: the wait sleeps until it, known from the change time, once.
void wait_until_settled(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The change time is used because both it and the modification time must be old enough for an
  // entry to be kept, and a write moves both.
  const int64_t changed_ns = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  // Two seconds and a little more, as the file system's clock may lag the
  // system's by a tick.
  const int64_t settled_ns = changed_ns + 2'000'000'000 + 20'000'000;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t now_ns = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  if (settled_ns > now_ns) std::this_thread::sleep_for(std::chrono::nanoseconds(settled_ns - now_ns));
}

TEST(GitFlagsTest, ListingCacheSeesEveryChangeBetweenCalls) {
  TempDir tmp;
  const fs::path repo = tmp / "repo", plain = tmp / "plain";
  // Two configs of the same length: an edit in place keeps inode and size.
  const std::string without_remote = "[core]\n\tbare = false\n\n";
  const std::string with_remote = "[remote \"o\"]\n\turl = x\n";
  // Both texts are 22 bytes, so a size comparison cannot reveal the edit and the cache has to
  // notice it by the file's times.
  ASSERT_EQ(without_remote.size(), with_remote.size());
  write_file(repo / ".git/config", without_remote);
  fs::create_directories(plain);
  // Without these waits the first call would keep nothing, and the second would read the files
  // again instead of testing the cache.
  wait_until_settled(repo / ".git/config");
  wait_until_settled(plain);

  GitFlagsCache cache;
  const std::vector<std::string> folders = {repo.string(), plain.string()};
  // Pairs are compared because GitFlags has no equality operator.
  auto flags = [&] {
    std::vector<std::pair<bool, bool>> out;
    for (const GitFlags& f : cache.flags_of(folders)) out.emplace_back(f.repository, f.remote);
    return out;
  };
  using Flags = std::vector<std::pair<bool, bool>>;
  EXPECT_EQ(flags(), (Flags{{true, false}, {false, false}}));
  EXPECT_EQ(flags(), (Flags{{true, false}, {false, false}}));  // from the cache

  write_file(repo / ".git/config", with_remote);
  // Creating ".git" changes the stat of the plain folder, which is what its entry has been
  // watching until now.
  write_file(plain / ".git/config", with_remote);
  EXPECT_EQ(flags(), (Flags{{true, true}, {true, true}}));
  // Kept once settled: what the cache answers is what was read last.
  wait_until_settled(repo / ".git/config");
  // The entry for the plain folder now has to watch ".git/config" instead of the folder. The next
  // call stores that and the one after it is answered from it.
  wait_until_settled(plain / ".git/config");
  EXPECT_EQ(flags(), (Flags{{true, true}, {true, true}}));
  EXPECT_EQ(flags(), (Flags{{true, true}, {true, true}}));
  // Changed and settled before the next listing: read again, then kept.
  write_file(repo / ".git/config", without_remote);
  // An old enough file is not the same as an unchanged one: the stored stamp must differ from the
  // new times even though the edit has settled.
  wait_until_settled(repo / ".git/config");
  EXPECT_EQ(flags(), (Flags{{true, false}, {true, true}}));
  EXPECT_EQ(flags(), (Flags{{true, false}, {true, true}}));

  fs::remove(repo / ".git/config");
  // The path still exists, but its stamp no longer matches, so the cached answer is dropped and
  // the FIFO is found not to be a regular file. For the plain folder the watched path is gone,
  // which also forces a new look.
  make_fifo(repo / ".git/config");
  fs::remove_all(plain / ".git");
  EXPECT_EQ(flags(), (Flags{{true, false}, {false, false}}));
}

void make_fifo(const fs::path& path) {
  // mkfifo does not create missing parent directories.
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// FIFOs and devices under the git names: never read, and never waited on.
TEST(GitFlagsTest, SpecialFilesNeverBlock) {
  std::vector<Case> cases = {
      {"FIFO as .git/config", [](const fs::path& f) { make_fifo(f / ".git/config"); }, true, false},
      {"FIFO as .git", [](const fs::path& f) { make_fifo(f / ".git"); }, false, false},
      {"FIFO as a worktree's commondir",
       [](const fs::path& f) {
         write_file(f / "../gd/HEAD", "ref: refs/heads/main\n");
         // With no "config" in gd, the look goes on to "commondir" and so reaches the FIFO.
         make_fifo(f / "../gd/commondir");
         write_file(f / ".git", "gitdir: ../gd\n");
       },
       true, false},
      {"FIFO as the config a gitdir file points at",
       [](const fs::path& f) {
         make_fifo(f / "../gd/config");
         write_file(f / ".git", "gitdir: ../gd\n");
       },
       true, false},
      {".git/config linked to a device",
       [](const fs::path& f) {
         fs::create_directories(f / ".git");
         fs::create_symlink("/dev/zero", f / ".git/config");
       },
       true, false},
      {".git linked to a device",
       [](const fs::path& f) {
         fs::create_directories(f);
         fs::create_symlink("/dev/null", f / ".git");
       },
       false, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path folder = tmp / "project";
    fs::create_directories(folder);
    c.make(folder);
    // Run on another thread so that a blocked open shows up as a timeout and not as a hung test.
    auto flags = std::async(std::launch::async, [&] { return git_flags(folder); });
    if (flags.wait_for(test_wait::kHangLimit) != std::future_status::ready) {
      // Release a reader stuck in open() on one of the FIFOs, then fail.
      for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        if (e.is_fifo()) ::close(::open(e.path().c_str(), O_WRONLY | O_NONBLOCK));
      // The task refers to `folder`, and the future's destructor would wait for it anyway, so it
      // must finish before this iteration ends.
      flags.wait();
      ADD_FAILURE() << c.name << ": blocked";
      continue;
    }
    const GitFlags got = flags.get();
    EXPECT_EQ(got.repository, c.repository) << c.name;
    EXPECT_EQ(got.remote, c.remote) << c.name;
  }
}

TEST(GitFlagsTest, LinkedWorktreeReadsTheMainRepositorysConfig) {
  TempDir tmp;
  const fs::path main = tmp / "main";
  fs::create_directories(main);
  git(main, {"init", "-q"});
  // Gives the new worktree a commit to check out.
  git(main, {"commit", "-q", "--allow-empty", "-m", "first"});
  git(main, {"worktree", "add", "-q", (tmp / "wt").string()});
  // Confirms that git wrote a pointer file, so the checks below really follow "gitdir:" and
  // "commondir".
  EXPECT_TRUE(fs::is_regular_file(tmp / "wt/.git"));
  EXPECT_TRUE(is_git_repository(tmp / "wt"));
  // False before the remote is added and true afterwards shows that the answer comes from the main
  // repository's config, the only one changed in between.
  EXPECT_FALSE(has_git_remote(tmp / "wt"));
  git(main, {"remote", "add", "origin", "https://example.invalid/x.git"});
  EXPECT_TRUE(has_git_remote(tmp / "wt"));
}

}  // namespace
}  // namespace kavel
