#include "platform/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/global.h"
#include "platform/test_support.h"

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
  fs::create_directory_symlink(outside.path() + "/keep", root / "a/link");
  fs::create_symlink("/nonexistent", root / "dangling");

  dir->deinit();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(outside.path() + "/keep/precious.txt"));
  EXPECT_EQ(dir->dir_fd, -1);
}

TEST(TempDir, FailedDeletionIsLogged) {
  auto run = halvane::testing::run_in_child([] {
    global::state.log_sinks = {.stderr = true, .syslog = false};
    auto dir = TempDir::create();
    if (!dir.ok()) return 10;
    std::string path = dir->path();
    // Deleted underneath: the removal fails and is only logged.
    rmdir(path.c_str());
    dir->deinit();
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "error(tempdir): error deleting temp dir err=error.Unexpected\n");
}

}  // namespace
}  // namespace halvane::os
