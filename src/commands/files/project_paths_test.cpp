#include "commands/files/project_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "commands/files/files_test_util.h"
#include "test_support.h"

namespace kavel::files {
namespace {

using dovrin_test::TempDir;
using dovrin_test::write_file;
using testing::error_text;
using testing::link;

TEST(RelativePathRule, AcceptsPlainNamesAndLeadingDot) {
  for (const char* ok : {"", "src", "src/", "./src", "src/./lib", "a//b", ".hidden/x", "odd name\n"}) {
    EXPECT_EQ(error_text([&] { check_relative_path(ok); }), "") << ok;
  }
}

TEST(RelativePathRule, RefusesAbsoluteParentAndNul) {
  for (const std::string& bad : std::vector<std::string>{"/etc", "..", "src/../..", "a/../b", "a/..", std::string("a\0/../..", 8)}) {
    EXPECT_EQ(error_text([&] { check_relative_path(bad); }), "invalid relative path") << bad;
  }
}

TEST(PathComponents, KeepsOnlyALeadingDot) {
  EXPECT_EQ(path_components("./a/./b//c/"), (std::vector<std::string>{".", "a", "b", "c"}));
  EXPECT_EQ(path_components("/x"), (std::vector<std::string>{"/", "x"}));
  EXPECT_TRUE(path_components("").empty());
}

TEST(PathHasPrefix, ComparesWholeComponents) {
  EXPECT_TRUE(path_has_prefix(".github", ".github"));
  EXPECT_TRUE(path_has_prefix(".github/x", ".github"));
  EXPECT_FALSE(path_has_prefix(".githubx", ".github"));
  EXPECT_FALSE(path_has_prefix(".git", ".github"));
}

TEST(InsideRoot, ComparesWholeComponents) {
  EXPECT_TRUE(is_inside_root("/a/b", "/a/b"));
  EXPECT_TRUE(is_inside_root("/a/b/c", "/a/b"));
  EXPECT_FALSE(is_inside_root("/a/bc", "/a/b"));
  EXPECT_FALSE(is_inside_root("/a", "/a/b"));
  EXPECT_TRUE(is_inside_root("/anything", "/"));
}

TEST(ExcludedDirectory, ExactCaseSensitiveNames) {
  for (const char* name : {".git", "dist", ".next", ".nuxt", ".vite", "build", ".turbo", "target",
                           "vendor", ".output", ".vercel", "coverage", ".svelte-kit", "node_modules"}) {
    EXPECT_TRUE(is_excluded_directory(name)) << name;
  }
  for (const char* name : {"Build", "Node_modules", ".github", "dist2", ".gitx", ""}) {
    EXPECT_FALSE(is_excluded_directory(name)) << name;
  }
}

TEST(ResolveProjectFile, EmptyPathIsTheCanonicalRoot) {
  TempDir dir;
  link(dir.path(), dir / "alias");
  const std::string canonical = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(resolve_project_file((dir / "alias").string(), ""), canonical);
}

TEST(ResolveProjectFile, FollowsLinksInsideAndRefusesLinksOut) {
  TempDir dir, outside;
  const auto root = dir / "p";
  write_file(root / "real/file.txt", "x");
  write_file(outside / "secret.txt", "s");
  link("real", root / "inner");
  link(outside / "secret.txt", root / "leak.txt");
  link(outside.path(), root / "out");

  EXPECT_EQ(resolve_project_file(root.string(), "inner/file.txt"),
            std::filesystem::canonical(root / "real/file.txt").string());
  EXPECT_EQ(error_text([&] { resolve_project_file(root.string(), "leak.txt"); }),
            "requested file is outside the project root");
  EXPECT_EQ(error_text([&] { resolve_project_file(root.string(), "out/secret.txt"); }),
            "requested file is outside the project root");
  EXPECT_EQ(error_text([&] { resolve_project_file(root.string(), "missing"); }),
            "io error: No such file or directory (os error 2)");
  EXPECT_EQ(error_text([&] { resolve_project_file((root / "real/file.txt").string(), ""); }),
            "project path is not a directory");
  EXPECT_EQ(error_text([&] { resolve_project_file((dir / "none").string(), ""); }),
            "io error: No such file or directory (os error 2)");
}

// The open that follows a check never follows a link, whatever component it is at.
TEST(OpenBeneath, RefusesALinkAtAnyComponent) {
  TempDir dir, outside;
  write_file(dir / "a/b/file", "x");
  write_file(outside / "b/file", "o");
  link(outside.path(), dir / "out");
  link(outside / "b/file", dir / "a/b/leak");
  const Fd root(::open(dir.path().c_str(), O_PATH | O_DIRECTORY));

  EXPECT_TRUE(open_beneath(root.get(), "a/b/file", O_RDONLY).valid());
  EXPECT_EQ(error_text([&] { open_beneath(root.get(), "out/b/file", O_RDONLY); }).substr(0, 10),
            "io error: ");
  Fd fd;
  EXPECT_EQ(try_open_beneath(root.get(), "a/b/leak", O_RDONLY, fd), ELOOP);
  EXPECT_NE(try_open_beneath(root.get(), "out", O_RDONLY | O_DIRECTORY, fd), 0);
  EXPECT_EQ(try_open_beneath(root.get(), "a/../out/b/file", O_RDONLY, fd), EXDEV);
}

}  // namespace
}  // namespace kavel::files
