// The texts the page shows for native failures, as the real binary answers
// them: the page shows them as they stand.

#include <gtest/gtest.h>

#include "dovrin_process.h"

namespace bridge_test {
namespace {

using nlohmann::json;

TEST(NativeTexts, AFolderRegisteredTwiceNamesItsProject) {
  DovrinProcess dovrin;
  const std::string folder = (dovrin.home() / "shop").string();
  std::filesystem::create_directories(folder);
  dovrin.call_ok("create_project", {{"input", {{"name", "Shop"}, {"localPath", folder}}}});
  for (const char* command : {"create_project", "register_analyzed_project"}) {
    const json args = std::string(command) == "create_project"
                          ? json{{"input", {{"name", "Again"}, {"localPath", folder}}}}
                          : json{{"analysis", dovrin.call_ok("analyze_project", {{"path", folder}})}};
    const HttpReply reply = dovrin.call(command, args.dump());
    EXPECT_EQ(reply.status, 400) << command;
    EXPECT_EQ(json_text(reply.body), "This folder is already registered as the project \"Shop\".") << command;
  }
  EXPECT_EQ(dovrin.call_ok("list_projects", json::object()).size(), 1u);
}

TEST(NativeTexts, AnEditorThatIsNotInstalledIsAFailure) {
  // A machine without the editor: no tool on any search path the login
  // shell knows, no desktop entry.
  auto home = std::make_shared<dovrin_test::TempDir>();
  const std::filesystem::path nothing = (*home) / "empty";
  std::filesystem::create_directories(nothing);
  for (const char* profile : {".zprofile", ".profile", ".bash_profile"})
    dovrin_test::write_file((*home) / profile, "PATH='" + nothing.string() + "'\n");
  DovrinProcess dovrin(home, {{"PATH", nothing.string()}, {"XDG_DATA_DIRS", nothing.string()},
                              {"ZDOTDIR", home->path().string()}});
  const HttpReply reply = dovrin.call("open_in_editor", json({{"path", home->path().string()}, {"editor", "vscode"}}).dump());
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(json_text(reply.body),
            "Could not start the editor Visual Studio Code: it is not installed (no \"code\" command and no "
            "code.desktop entry)");
}

}  // namespace
}  // namespace bridge_test
