// The real binary as a desktop application under Xvfb: one instance per user
// and catalogue, which a second start brings back as it was left.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "command_tree.h"
#include "wayland_session.h"

namespace desktop_test {
namespace {

std::filesystem::path bridge_port_file(const DovrinDesktop& dovrin) {
  return dovrin.home() / "data" / "dev.dovrin.app" / "bridge-port";
}

// The file's contents and its change time to the nanosecond.
std::pair<std::string, timespec> file_state(const std::filesystem::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return {dovrin_test::read_file(file), st.st_ctim};
}

// Moves the main page to /settings: its sidebar highlight low in the sidebar.
// Repeated until the page, once it listens, has taken the action.
bool on_settings(const XDisplay& display, const DovrinDesktop& dovrin, Window main) {
  return eventually([&] {
    dovrin.call(dovrin.launcher_token(), "dispatch_app_action", R"({"action":{"action":"navigate","route":"/settings"}})");
    return eventually([&] { auto row = highlight_row(display, main); return row && *row > 300; }, 10);
  });
}

bool shows_settings(const XDisplay& display, Window main) {
  auto row = highlight_row(display, main);
  return row && *row > 300;
}

TEST(SingleInstance, ASecondStartShowsTheFirstWindowAsItWasLeft) {
  XDisplay display;
  SessionBus bus;
  TrayHost panel(bus);  // a close only hides where the tray can bring the window back
  DovrinDesktop dovrin(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  Window main = shown_windows(display, dovrin, 60).main;
  ASSERT_TRUE(on_settings(display, dovrin, main)) << "the main page never showed /settings";

  // The class and name a desktop entry's StartupWMClass is matched against.
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(display.x(), main, &hint), 0);
  EXPECT_STREQ(hint.res_name, "dev.dovrin.app");
  EXPECT_STREQ(hint.res_class, "dev.dovrin.app");
  XFree(hint.res_name);
  XFree(hint.res_class);

  const auto port_before = file_state(bridge_port_file(dovrin));
  auto unchanged = [&] {
    auto now = file_state(bridge_port_file(dovrin));
    return now.first == port_before.first && now.second.tv_sec == port_before.second.tv_sec &&
           now.second.tv_nsec == port_before.second.tv_nsec;
  };

  // Shown: a second start ends at once with success, and the first goes on.
  EXPECT_EQ(dovrin.launch_again(), 0);
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(dovrin.running());
  EXPECT_TRUE(display.is_viewable(main));

  // Closed (hidden): a second start brings the window back on the same page,
  // not reloaded (a reload starts on the projects list).
  display.request_close(main);
  ASSERT_TRUE(eventually([&] { return !display.is_viewable(main); }));
  EXPECT_EQ(dovrin.launch_again(), 0);
  EXPECT_TRUE(eventually([&] { return display.is_viewable(main); })) << dovrin.error_output();
  EXPECT_TRUE(eventually([&] { return shows_settings(display, main); }));
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(dovrin.running());

  // `dovrin --launcher` shows the running instance's launcher (the command a
  // user binds to a key of their own where the desktop gives out none).
  std::optional<Window> launcher = display.find_window("Dovrin Launcher");
  ASSERT_TRUE(launcher);
  EXPECT_FALSE(display.is_viewable(*launcher));
  EXPECT_EQ(dovrin.launch_again({"--launcher"}), 0) << dovrin.again_error_output();
  EXPECT_TRUE(eventually([&] { return display.is_viewable(*launcher); })) << dovrin.error_output();
  EXPECT_TRUE(unchanged());

  // Another catalogue (its own data folder) is another instance.
  DovrinDesktop other(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  EXPECT_TRUE(other.wait_started()) << other.error_output();
  EXPECT_TRUE(other.running());

  // A first instance that is stuck holds the name but cannot answer: a
  // later start says so on standard error and in a window, and fails.
  ASSERT_EQ(kill(dovrin.pid(), SIGSTOP), 0);
  const pid_t again = dovrin.start_again();
  std::optional<Window> told;
  EXPECT_TRUE(eventually([&] {
    return (told = display.find_window("Dovrin: the running Dovrin does not answer")) && display.is_viewable(*told);
  })) << dovrin.again_error_output();
  const std::string said = dovrin.again_error_output();
  EXPECT_NE(said.find("did not answer within 5 seconds"), std::string::npos) << said;
  EXPECT_NE(said.find("kill " + std::to_string(dovrin.pid())), std::string::npos) << said;
  if (told) display.request_close(*told);
  int status = 0;
  EXPECT_TRUE(test_wait::until([&] { return waitpid(again, &status, WNOHANG) == again; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  kill(dovrin.pid(), SIGCONT);
}

// The tray's "Open Dovrin" brings the hidden window back on the page it was
// left on, as a second start does.
TEST(SingleInstance, TheTraysOpenDovrinShowsTheWindowAsItWasLeft) {
  XDisplay display;
  SessionBus bus;
  TrayHost panel(bus);
  DovrinDesktop dovrin(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  Window main = shown_windows(display, dovrin, 60).main;
  ASSERT_TRUE(on_settings(display, dovrin, main)) << "the main page never showed /settings";
  display.request_close(main);
  ASSERT_TRUE(eventually([&] { return !display.is_viewable(main); }));

  TrayMenuClient tray(bus);
  ASSERT_TRUE(eventually([&] { return tray.find(); })) << dovrin.error_output();
  ASSERT_TRUE(tray.click("Open Dovrin"));
  EXPECT_TRUE(eventually([&] { return display.is_viewable(main); })) << dovrin.error_output();
  EXPECT_TRUE(eventually([&] { return shows_settings(display, main); }));
}

// The tray's "Quit Dovrin" stops the commands the app started before the
// process ends, as the Stop button stops them: no process of the run's tree
// is left, the one that left the group with setsid included, and the row
// holds its final status and output.
TEST(Quit, TheTraysQuitStopsTheRunningCommandsFirst) {
  XDisplay display;
  SessionBus bus;
  // Its exit status is looked at: what the system's font and script
  // libraries keep until the process ends is not a leak of ours.
  dovrin_test::TempDir scratch;
  dovrin_test::write_file(scratch / "lsan.supp", "leak:libfontconfig.so\nleak:libjavascriptcoregtk\n");
  DovrinDesktop dovrin(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                 {"LSAN_OPTIONS", "suppressions=" + (scratch / "lsan.supp").string()}});
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const std::string folder = dovrin.home().string();
  Reply created = dovrin.call(dovrin.main_token(), "create_project",
                              nlohmann::json({{"input", {{"name", "Quit"}, {"localPath", folder}}}}).dump());
  ASSERT_EQ(created.status, 200) << created.body;
  const auto project = nlohmann::json::parse(created.body)["id"];
  Reply run = dovrin.call(dovrin.main_token(), "run_command",
                          nlohmann::json({{"projectId", project},
                                          {"command", dovrin_test::process_tree_command()},
                                          {"cwd", folder}})
                              .dump());
  ASSERT_EQ(run.status, 200) << run.body;
  const auto tree = dovrin_test::wait_process_tree(dovrin.home());
  ASSERT_TRUE(tree.has_value()) << "the command never started its processes";

  TrayMenuClient tray(bus);
  ASSERT_TRUE(eventually([&] { return tray.find(); })) << dovrin.error_output();
  ASSERT_TRUE(tray.click("Quit Dovrin"));
  // The run is stopped first: once its row is final, only the app's own end
  // is left, which a lost wake-up would hold up for good.
  const std::string database = (dovrin.home() / "data/dev.dovrin.app/dovrin.sqlite3").string();
  ASSERT_TRUE(eventually([&] {
    return dovrin_test::run_program(
               {"sqlite3", database, "SELECT status FROM command_runs WHERE id = " + run.body + ";"})
               .output == "stopped\n";
  })) << dovrin.error_output();
  EXPECT_EQ(dovrin.wait_exit(30), 0) << "no end once the run had stopped: " << dovrin.error_output();
  EXPECT_TRUE(dovrin_test::detached_got_term(dovrin.home())) << "the detached process got SIGKILL only";
  for (const pid_t pid : {tree->shell, tree->member, tree->detached}) {
    EXPECT_FALSE(dovrin_test::process_lives(pid)) << pid << " outlived the app";
    if (dovrin_test::process_lives(pid)) kill(pid, SIGKILL);
  }
  const auto row = dovrin_test::run_program(
      {"sqlite3", database,
       "SELECT status, quote(exit_code), stdout, ended_at IS NOT NULL FROM command_runs WHERE id = " + run.body + ";"});
  EXPECT_EQ(row.output, "stopped|NULL|started\n|1\n");
}

// A start while the running Dovrin quits and waits out a command's grace:
// the quitting one says so, and the later start runs once it has ended,
// so that Dovrin is there afterwards. The first is held still while the
// later one asks, so that the ask comes within the grace however slow the
// start.
TEST(SingleInstance, ALaunchWhileTheAppQuitsStartsItOnceTheQuittingOneHasEnded) {
  XDisplay display;
  SessionBus bus;
  DovrinDesktop dovrin(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const std::string folder = dovrin.home().string();
  Reply created = dovrin.call(dovrin.main_token(), "create_project",
                              nlohmann::json({{"input", {{"name", "Grace"}, {"localPath", folder}}}}).dump());
  ASSERT_EQ(created.status, 200) << created.body;
  // It outlives SIGTERM, so the quit waits for the grace before SIGKILL.
  Reply run =
      dovrin.call(dovrin.main_token(), "run_command",
                  nlohmann::json({{"projectId", nlohmann::json::parse(created.body)["id"]},
                                  {"command", "trap ': > term.seen' TERM; : > ready; while :; do sleep 1; done"},
                                  {"cwd", folder}})
                      .dump());
  ASSERT_EQ(run.status, 200) << run.body;
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dovrin.home() / "ready"); }));
  // What is asked of the running instance on the bus.
  const std::filesystem::path asked = dovrin.home() / "asked.txt";
  Child monitor({"sh", "-c",
                 "exec dbus-monitor --address '" + bus.address() +
                     "' \"type='method_call',interface='org.freedesktop.Application'\" > '" + asked.string() + "'"},
                {});
  ASSERT_TRUE(eventually([&] { return !dovrin_test::read_file(asked).empty(); })) << "dbus-monitor never listened";

  TrayMenuClient tray(bus);
  ASSERT_TRUE(eventually([&] { return tray.find(); })) << dovrin.error_output();
  ASSERT_TRUE(tray.click("Quit Dovrin"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dovrin.home() / "term.seen"); }))
      << "the quit never stopped the command";
  ASSERT_EQ(kill(dovrin.pid(), SIGSTOP), 0);
  const pid_t again = dovrin.start_again();
  int later_status = 0;
  bool later_ended = false;
  auto later_ends = [&] { return later_ended = later_ended || waitpid(again, &later_status, WNOHANG) == again; };
  // Activate or ActivateAction, whichever way it asks.
  const bool was_asked = eventually(
      [&] { return later_ends() || dovrin_test::read_file(asked).find("member=Activate") != std::string::npos; });
  kill(dovrin.pid(), SIGCONT);
  ASSERT_TRUE(was_asked) << dovrin.again_error_output();

  // Told that the first quits, the later start waits instead of ending.
  ASSERT_TRUE(
      eventually([&] { return later_ends() || dovrin.again_error_output().find("is quitting") != std::string::npos; }));
  ASSERT_FALSE(later_ended) << "the later start ended with " << later_status << ": " << dovrin.again_error_output();
  EXPECT_EQ(dovrin.wait_exit(), 0) << dovrin.error_output();
  std::optional<Window> main;
  EXPECT_TRUE(eventually(
      [&] { return later_ends() || ((main = display.find_window("Dovrin")) && display.is_viewable(*main)); }));
  EXPECT_FALSE(later_ended) << "the later start ended with " << later_status << ": " << dovrin.again_error_output();
  if (later_ended) return;
  kill(again, SIGTERM);
  waitpid(again, nullptr, 0);
}

// Whether sway's tree holds a window with this app id.
bool has_app_id(const WaylandDisplay& wayland, const std::string& app_id) {
  auto tree = wayland.swaymsg("-t get_tree");
  if (!tree) return false;
  auto json = nlohmann::json::parse(*tree, nullptr, false);
  std::function<bool(const nlohmann::json&)> holds = [&](const nlohmann::json& node) {
    if (node.is_object() && node.contains("app_id") && node["app_id"] == app_id) return true;
    for (const char* children : {"nodes", "floating_nodes"})
      if (node.is_object() && node.contains(children))
        for (const auto& child : node[children])
          if (holds(child)) return true;
    return false;
  };
  return !json.is_discarded() && holds(json);
}

// On Wayland (sway: no global shortcut registers), a close hides the window
// where a panel shows the tray, and starting the program again is a way back.
// The window's app id is the desktop entry's name.
TEST(SingleInstance, OnWaylandASecondStartShowsTheWindowAClosedHid) {
  WaylandDisplay wayland;
  SessionBus bus;
  TrayHost panel(bus);
  auto env = wayland.client_env();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  DovrinDesktop dovrin(env);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return wayland.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
  EXPECT_TRUE(has_app_id(wayland, "dev.dovrin.app")) << wayland.swaymsg("-t get_tree").value_or("");

  wayland.swaymsg("'[title=\"^Dovrin$\"]' kill");
  ASSERT_TRUE(eventually([&] { return !wayland.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
  EXPECT_TRUE(dovrin.running());
  EXPECT_EQ(dovrin.launch_again(), 0);
  EXPECT_TRUE(eventually([&] { return wayland.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
}

// Without a session bus there is nobody to ask: the program runs alone and says so.
TEST(SingleInstance, WithoutASessionBusTheProgramStillStarts) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  shown_windows(display, dovrin, 60);
  EXPECT_NE(dovrin.error_output().find("single instance off (no session bus): "), std::string::npos)
      << dovrin.error_output();
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "list_projects", "{}").body, "[]");
}

// How wide the sidebar's highlighted item is: the longest run of its purple
// from column 20 rightwards in the window's top 240 rows (the content's own
// purple, past the sidebar's border, never joins it), or nothing while none.
std::optional<int> highlight_width(const XDisplay& display, Window main) {
  auto [x, y] = display.position_of(main);
  const int width = display.size_of(main).first, height = 240;
  auto pixels = display.screen_pixels(x, y, width, height);
  int widest = 0;
  for (int row = 0; row < height; ++row) {
    int run = 0;
    while (20 + run < width && near_colour(pixels[row * width + 20 + run], 0x8a52b5)) ++run;
    widest = std::max(widest, run);
  }
  if (widest == 0) return std::nullopt;
  return widest;
}

// Tiled into half of a small screen: the window takes 640x480 and the page,
// sidebar collapsed to its icons, fits it.
TEST(SmallWindow, TheMainWindowTakes640By480AndThePageFitsIt) {
  XDisplay display(1366, 768);
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  Window main = shown_windows(display, dovrin, 60).main;
  // The page has drawn its sidebar, the projects list highlighted, labels and all.
  ASSERT_TRUE(eventually([&] { auto width = highlight_width(display, main); return width && *width > 150; }))
      << "the page never highlighted an item in its full sidebar";

  display.xdotool("windowsize " + std::to_string(main) + " 640 480");
  EXPECT_TRUE(eventually([&] { return display.size_of(main) == std::make_pair(640, 480); }))
      << display.size_of(main).first << "x" << display.size_of(main).second;
  EXPECT_TRUE(eventually([&] { auto width = highlight_width(display, main); return width && *width < 40; }))
      << "the sidebar never collapsed";
  EXPECT_EQ(display.size_of(main), std::make_pair(640, 480));
}

}  // namespace
}  // namespace desktop_test
