/*
 * Exercises the opener and the bounded reader on real entries in a temporary folder: a file, a
 * link, pipes, devices, a folder and a missing name.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;

TEST(OpenRegularFile, OpensFilesAndLinksToThemOnly) {
  dovrin_test::TempDir dir;
  dovrin_test::write_file(dir / "file", "hello");
  fs::create_symlink(dir / "file", dir / "link");
  for (const char* name : {"file", "link"}) {
    std::uint64_t size = 0;
    const int fd = open_regular_file(dir / name, &size);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(size, 5u);
    // A limit equal to the length passes: 0 + 5 is not above 5, and the next read returns 0 and
    // ends the loop.
    EXPECT_EQ(read_at_most(fd, 5), "hello");
    ::close(fd);
  }
  const int fd = open_regular_file(dir / "file");
  EXPECT_EQ(read_at_most(fd, 4), std::nullopt);  // more than the limit
  EXPECT_EQ(errno, EFBIG);
  ::close(fd);
}

TEST(OpenRegularFile, PipesDevicesAndFoldersAreRefusedWithoutBlocking) {
  dovrin_test::TempDir dir;
  // Nobody opens the pipe for writing, so a blocking open would hang the test here instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "pipe", dir / "pipe-link");
  struct Case {
    fs::path path;
    int error;
  };
  const Case cases[] = {
      {dir / "pipe", ENODEV}, {dir / "pipe-link", ENODEV}, {dir / "zero", ENODEV},
      {"/dev/null", ENODEV},  {dir.path(), EISDIR},        {dir / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    // Cleared so that an errno left by the case before cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(open_regular_file(c.path), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
}

}  // namespace
}  // namespace kavel
