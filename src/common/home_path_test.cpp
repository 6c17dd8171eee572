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
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.typed).native(), c.expanded) << c.typed;
}

}  // namespace
}  // namespace kavel
