/*
 * Runs software_gl_only over a table of cases, each with the two Mesa values as arguments and a
 * temporary folder in place of /dev/dri. The process's own environment is not touched, so the
 * results do not depend on how the machine is set up, apart from whether the test runs as root.
 */
#include "framework/desktop/page_compositing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kavel::desktop {
namespace {

TEST(PageCompositing, SoftwareOnlyWhenMesaIsToldSoOrNoRenderNodeIsThere) {
  // A null value stands for a variable that is not set, as getenv would return it.
  struct Case {
    const char* name;
    const char* always_software;
    const char* gallium_driver;
    std::vector<std::string> dri;  // the folder's entries
    bool dri_exists;
    bool expected;
  };
  // Permissions do not hold root back.
  const bool running_as_root = geteuid() == 0;
  // The rows told "0" or "false" come with a GPU and expect false; "0" without a folder expects
  // true, which shows that a no from Mesa does not skip the search for a node.
  const Case cases[] = {
      {"a render node", nullptr, nullptr, {"card0", "renderD128", "by-path"}, true, false},
      {"a second GPU's node alone", nullptr, nullptr, {"renderD129"}, true, false},
      {"a display card without a render node", nullptr, nullptr, {"card0", "by-path"}, true, true},
      {"an empty folder", nullptr, nullptr, {}, true, true},
      {"no folder", nullptr, nullptr, {}, false, true},
      {"told 1, with a GPU", "1", nullptr, {"renderD128"}, true, true},
      {"told true", "TRUE", nullptr, {"renderD128"}, true, true},
      {"told yes", "yes", nullptr, {"renderD128"}, true, true},
      {"told 0", "0", nullptr, {"renderD128"}, true, false},
      {"told false", "false", nullptr, {"renderD128"}, true, false},
      {"told nothing", "", nullptr, {"renderD128"}, true, false},
      {"told 0, no GPU", "0", nullptr, {}, false, true},
      {"the software driver asked for", nullptr, "llvmpipe", {"renderD128"}, true, true},
      {"a GPU's driver asked for", nullptr, "radeonsi", {"renderD128"}, true, false},
      {"a render node this user may not open", nullptr, nullptr, {"renderD128!"}, true, !running_as_root},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no node is left over from the one before.
    dovrin_test::TempDir dir;
    const auto dri = dir / "dri";
    if (c.dri_exists) std::filesystem::create_directory(dri);
    // A copy of the name, since the mark is cut off below: "renderD128!" becomes the file
    // "renderD128" with no permissions, which access() refuses to everyone but root.
    for (auto name : c.dri) {
      // A trailing "!": a node without access for this user.
      const bool closed = name.ends_with('!');
      if (closed) name.pop_back();
      // A plain empty file is enough: only the name and the access rights are looked at, not the
      // kind of file.
      dir.write("dri/" + name, "");
      if (closed) std::filesystem::permissions(dri / name, std::filesystem::perms::none);
    }
    EXPECT_EQ(software_gl_only(c.always_software, c.gallium_driver, dri), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavel::desktop
