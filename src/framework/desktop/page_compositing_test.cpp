#include "framework/desktop/page_compositing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kavel::desktop {
namespace {

TEST(PageCompositing, SoftwareOnlyWhenMesaIsToldSoOrNoRenderNodeIsThere) {
  struct Case {
    const char* name;
    const char* always_software;
    std::vector<std::string> dri;  // the folder's entries
    bool dri_exists;
    bool expected;
  };
  const Case cases[] = {
      {"a render node", nullptr, {"card0", "renderD128", "by-path"}, true, false},
      {"a second GPU's node alone", nullptr, {"renderD129"}, true, false},
      {"a display card without a render node", nullptr, {"card0", "by-path"}, true, true},
      {"an empty folder", nullptr, {}, true, true},
      {"no folder", nullptr, {}, false, true},
      {"told 1, with a GPU", "1", {"renderD128"}, true, true},
      {"told true", "TRUE", {"renderD128"}, true, true},
      {"told yes", "yes", {"renderD128"}, true, true},
      {"told 0", "0", {"renderD128"}, true, false},
      {"told false", "false", {"renderD128"}, true, false},
      {"told nothing", "", {"renderD128"}, true, false},
      {"told 0, no GPU", "0", {}, false, true},
  };
  for (const auto& c : cases) {
    dovrin_test::TempDir dir;
    const auto dri = dir / "dri";
    if (c.dri_exists) std::filesystem::create_directory(dri);
    for (const auto& name : c.dri) dir.write("dri/" + name, "");
    EXPECT_EQ(software_gl_only(c.always_software, dri), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavel::desktop
