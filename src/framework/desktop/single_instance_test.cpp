#include "framework/desktop/single_instance.h"

#include <gtest/gtest.h>

#include <set>

namespace kavel::desktop {
namespace {

const std::filesystem::path kDefault = "/home/ann/.local/share/dev.dovrin.app";

TEST(ApplicationId, TheDefaultFolderHasThePlainIdAndEveryOtherItsOwn) {
  struct Case {
    std::filesystem::path folder;
    bool plain;
  } cases[] = {
      {kDefault, true},
      {"/home/ann/.local/share/./dev.dovrin.app", true},
      {"/home/ann/.local//share/dev.dovrin.app", true},
      {"/tmp/t1/data/dev.dovrin.app", false},
      {"/tmp/t2/data/dev.dovrin.app", false},
      {"/home/bob/.local/share/dev.dovrin.app", false},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    const std::string id = application_id(c.folder, kDefault);
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_EQ(id == kApplicationId, c.plain) << c.folder;
    EXPECT_EQ(id.rfind(kApplicationId, 0), 0u) << id;
    ids.insert(id);
  }
  // One plain id, and a different one for each of the three other folders.
  EXPECT_EQ(ids.size(), 4u);
}

TEST(ApplicationId, TheSameFolderAlwaysGivesTheSameId) {
  // Two starts, even of different builds, must meet on the bus.
  EXPECT_EQ(application_id("/tmp/t1/data/dev.dovrin.app", kDefault), "dev.dovrin.app.d2e10c10b4db985d9");
}

}  // namespace
}  // namespace kavel::desktop
