// The folder chooser of the real binary under Xvfb and openbox: a path typed
// into its location entry and Return choose that folder, whatever GTK's
// completion of the path adds.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <filesystem>
#include <future>

#include "desktop_session.h"

namespace desktop_test {
namespace {

struct TypedCase {
  const char* name;
  std::vector<const char*> subfolders;  // made inside the folder
  std::vector<const char*> files;
  const char* typed;  // "FOLDER" stands for the folder's full path
};

TEST(FolderChooser, APathTypedWithReturnChoosesThatFolder) {
  XDisplay display;
  Child openbox = start_openbox(display);
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();

  const TypedCase cases[] = {
      // The completion appends "/" and then the only subfolder's name.
      {"one-subfolder", {"src"}, {}, "FOLDER"},
      {"typed-slash", {"src"}, {"package.json"}, "FOLDER/"},
      {"several", {"src", "docs"}, {"README.md"}, "FOLDER"},
      {"home-relative", {"lib"}, {}, "~/home-relative"},
      {"empty", {}, {}, "FOLDER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = dovrin.home() / c.name;
    std::filesystem::create_directories(folder);
    for (const char* sub : c.subfolders) std::filesystem::create_directories(folder / sub);
    for (const char* file : c.files) dovrin_test::write_file(folder / file, "x\n");
    std::string typed = c.typed;
    if (typed.rfind("FOLDER", 0) == 0) typed = folder.string() + typed.substr(6);

    auto answer = std::async(std::launch::async, [&] {
      return dovrin.call(dovrin.main_token(), "plugin%3Adialog%7Copen", R"({"options":{"directory":true}})");
    });
    std::optional<Window> chooser;
    ASSERT_TRUE(eventually([&] { return (chooser = display.find_window("Open")) && display.is_viewable(*chooser); }))
        << dovrin.error_output();
    display.xdotool("windowfocus --sync " + std::to_string(*chooser));
    display.xdotool("key ctrl+l");
    display.xdotool("type --delay 20 '" + typed + "'");
    display.xdotool("key Return");
    bool answered = eventually([&] {
      return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!answered) {
      display.xdotool("key Escape");
      answer.wait();
    }
    EXPECT_TRUE(answered) << "Return chose nothing";
    Reply reply = answer.get();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "\"" + folder.string() + "\"");
    ASSERT_TRUE(eventually([&] { return !display.find_window("Open") || !display.is_viewable(*chooser); }));
  }
}

}  // namespace
}  // namespace desktop_test
