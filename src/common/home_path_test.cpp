/*
 * Runs the path functions over tables of inputs, with the environment variables they read set for
 * each case, so the results do not depend on who runs the tests. No folder has to exist, as only
 * the texts of the paths matter.
 */
#include "common/home_path.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kavel {
namespace {

TEST(HomePath, ATildeOrTildeSlashNamesTheHomeFolderAndNothingElseChanges) {
  dovrin_test::ScopedEnv home{"HOME", "/home/alice"};
  const struct {
    const char* typed;
    const char* expanded;
  } cases[] = {
      {"~", "/home/alice"},
      {"~/", "/home/alice/"},
      {"~/projects", "/home/alice/projects"},
      {"~bob/projects", "~bob/projects"},
      {"/srv/~/x", "/srv/~/x"},
      {"projects/~", "projects/~"},
      {"", ""},
  };
  // Compares the native text and not the path, because path equality would overlook a doubled
  // slash.
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.typed).native(), c.expanded) << c.typed;
}

// The XDG base directory rules: only an absolute path counts, anything else
// (unset, empty, relative) falls back to the home folder's default.
TEST(HomePath, TheDataFoldersFollowTheXdgRules) {
  dovrin_test::ScopedEnv home{"HOME", "/home/alice"};
  const struct {
    std::optional<std::string> data_home;
    const char* expected;
  } homes[] = {
      {"/srv/data", "/srv/data"},
      {"/srv/data/", "/srv/data/"},
      {"data", "/home/alice/.local/share"},
      {"./data", "/home/alice/.local/share"},
      {"~/data", "/home/alice/.local/share"},
      {"", "/home/alice/.local/share"},
      {std::nullopt, "/home/alice/.local/share"},
  };
  // "~/data" falls back as well: no shell has expanded it, so it is a relative path here. The
  // trailing slash of "/srv/data/" is kept.
  for (const auto& c : homes) {
    // Set inside the loop so that each case has its own value; nullopt is the unset variable, as
    // distinct from an empty one.
    dovrin_test::ScopedEnv data_home{"XDG_DATA_HOME", c.data_home};
    EXPECT_EQ(xdg_data_home().native(), c.expected) << c.data_home.value_or("(unset)");
  }
  const struct {
    std::optional<std::string> data_dirs;
    std::vector<std::filesystem::path> expected;
  } lists[] = {
      {"/opt/share:/usr/share", {"/opt/share", "/usr/share"}},
      {"relative:/opt/share::", {"/opt/share"}},
      {"relative", {"/usr/local/share", "/usr/share"}},
      {"", {"/usr/local/share", "/usr/share"}},
      {std::nullopt, {"/usr/local/share", "/usr/share"}},
  };
  // "relative:/opt/share::" splits into four entries, the last two empty, and one is absolute. The
  // defaults are expected only where no such entry is left, never added to a list that has one.
  for (const auto& c : lists) {
    dovrin_test::ScopedEnv data_dirs{"XDG_DATA_DIRS", c.data_dirs};
    EXPECT_EQ(xdg_data_dirs(), c.expected) << c.data_dirs.value_or("(unset)");
  }
}

}  // namespace
}  // namespace kavel
