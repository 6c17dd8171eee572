// End-to-end: what the program keeps in its data folder is its user's alone,
// whatever the umask it was started with (the test's, which it inherits).

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "dovrin_process.h"

namespace bridge_test {
namespace {

void expect_private_files(const std::filesystem::path& data_dir) {
  EXPECT_EQ(dovrin_test::mode_of(data_dir), 0700u);
  for (const char* file : {"dovrin.sqlite3", "dovrin.sqlite3-wal", "dovrin.sqlite3-shm", "bridge-port"})
    EXPECT_EQ(dovrin_test::mode_of(data_dir / file), 0600u) << file;
}

TEST(DataFolder, AFreshOneAndTheFoldersMadeForItArePrivate) {
  dovrin_test::ScopedUmask mask(022);
  // No XDG_DATA_HOME: the folder goes under ~/.local/share, which is missing too.
  DovrinProcess dovrin(std::map<std::string, std::string>{{"XDG_DATA_HOME", ""}});
  const auto share = dovrin.home() / ".local/share";
  ASSERT_EQ(dovrin.call("list_projects", "{}").status, 200);
  expect_private_files(share / "dev.dovrin.app");
  EXPECT_EQ(dovrin_test::mode_of(dovrin.home() / ".local"), 0700u);
  EXPECT_EQ(dovrin_test::mode_of(share), 0700u);
}

TEST(DataFolder, AnEarlierBuildsReadableOneIsMadePrivateAndTheUsersFoldersAreLeftAlone) {
  dovrin_test::ScopedUmask mask(022);
  std::shared_ptr<dovrin_test::TempDir> home;
  {
    DovrinProcess first;
    home = first.shared_home();
    ASSERT_EQ(first.stop(), 0);
    // As an earlier build left them.
    ASSERT_EQ(::chmod(first.data_dir().c_str(), 0755), 0);
    for (const char* file : {"dovrin.sqlite3", "bridge-port"})
      ASSERT_EQ(::chmod((first.data_dir() / file).c_str(), 0644), 0);
    ASSERT_EQ(::chmod(first.data_dir().parent_path().c_str(), 0755), 0);
  }
  DovrinProcess again(home);
  ASSERT_EQ(again.call("list_projects", "{}").status, 200);
  expect_private_files(again.data_dir());
  EXPECT_EQ(dovrin_test::mode_of(again.data_dir().parent_path()), 0755u);
}

}  // namespace
}  // namespace bridge_test
