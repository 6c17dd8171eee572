/*
 * Checks that temporary folders vanish whole while whatever their links point to survives. A
 * separate scratch folder holds the link targets, so damage outside the deleted tree would show.
 * The logging case runs in a child process, because it changes the process-wide log sinks and
 * needs standard error captured.
 */
#include "platform/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/global.h"
#include "platform/testing/process_state.h"

namespace halvane::os {
namespace {

namespace fs = std::filesystem;
using halvane::testing::ScratchDir;

TEST(TempDir, DeletesTheTreeButNotWhatLinksPointTo) {
  ScratchDir outside;
  outside.write("keep/precious.txt", "data");

  auto dir = TempDir::create();
  ASSERT_TRUE(dir.ok());
  fs::path root = dir->path();
  ASSERT_TRUE(fs::is_directory(root));
  fs::create_directories(root / "a/b/c");
  std::ofstream(root / "a/b/c/file") << "x";
  std::ofstream(root / "top") << "y";
  // One link leads to a real folder and the other to nothing; both must go as plain entries.
  fs::create_directory_symlink(outside.path().string() + "/keep", root / "a/link");
  fs::create_symlink("/nonexistent", root / "dangling");

  dir->deinit();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(outside.path().string() + "/keep/precious.txt"));
  EXPECT_EQ(dir->dir_fd, -1);
}

TEST(TempDir, FailedDeletionIsLogged) {
  auto run = halvane::testing::run_in_child([] {
    global::state.log_sinks = {.stderr = true, .syslog = false};
    auto dir = TempDir::create();
    // A distinct exit code tells a failed creation from a failed deletion, which still returns 0.
    if (!dir.ok()) return 10;
    std::string path = dir->path();
    // Deleted underneath: the removal fails and is only logged.
    rmdir(path.c_str());
    dir->deinit();
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  // The missing folder gives ENOENT, which has no error code of its own and so becomes Unexpected.
  EXPECT_EQ(run.err, "error(tempdir): error deleting temp dir err=error.Unexpected\n");
}

// The iterator's own descriptor is counted as well, so only a comparison of two calls means
// something.
size_t open_descriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The tests' and benchmarks' folder: made as the engine makes its own, removed
// whole, even folders a test locked, and nothing a link inside points to changed.
TEST(ScratchDir, RemovesItsTreeHoldsNoDescriptorAndLeavesLinkTargetsAlone) {
  ScratchDir outside;
  outside.write("kept", "data");
  fs::permissions(outside / "kept", fs::perms::owner_read);
  const size_t before = open_descriptors();
  fs::path root;
  {
    ScratchDir dir;
    root = dir.path();
    EXPECT_EQ(open_descriptors(), before);
    dir.write("a/b/file", "x");
    fs::create_symlink(outside / "kept", dir / "a/link");
    // With no permissions left, the folder cannot be listed or emptied until they are restored.
    fs::permissions(dir / "a/b", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(root));
  // A permission change that followed the link would show up here on the target.
  EXPECT_EQ(fs::status(outside / "kept").permissions() & fs::perms::all, fs::perms::owner_read);
}

}  // namespace
}  // namespace halvane::os
