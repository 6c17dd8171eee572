#include "commands/files/path_rules.h"

#include <gtest/gtest.h>

#include "commands/files/files_test_util.h"
#include "test_support.h"

namespace kavel::files {
namespace {

using testing::error_text;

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

TEST(ExcludedDirectory, ExactCaseSensitiveNames) {
  for (const char* name : {".git", "dist", ".next", ".nuxt", ".vite", "build", ".turbo", "target",
                           "vendor", ".output", ".vercel", "coverage", ".svelte-kit", "node_modules"}) {
    EXPECT_TRUE(is_excluded_directory(name)) << name;
  }
  for (const char* name : {"Build", "Node_modules", ".github", "dist2", ".gitx", ""}) {
    EXPECT_FALSE(is_excluded_directory(name)) << name;
  }
}

}  // namespace
}  // namespace kavel::files
