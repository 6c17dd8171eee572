/*
 * Tests how an AppAction is read from JSON, the launcher commands, the naming of the desktop and
 * the refreshing of the tray menu. The fixture's desktop records window steps as text in
 * desktop.steps, and emitted events are collected in events.lines(), so a test can compare whole
 * sequences. The launcher's show counter belongs to the process and not to a test, so expected
 * numbers are taken relative to one read first. The tray tests make a refresh fail by renaming the
 * projects table under it.
 */
#include "commands/tray/launcher.h"

#include <gmock/gmock.h>

#include <sqlite3.h>

#include <atomic>

#include "commands/tray/tray_icon.h"
#include "commands/tray/tray_refresher.h"
#include "commands/tray/tray_test_support.h"
#include "test_wait.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AppActionReading, ObjectArrayAndOtherForms) {
  struct Case {
    const char* json;
    const char* written;  // the action written back, or the refusal
  } cases[] = {
      {R"({"action":"navigate","route":"/settings"})", R"({"action":"navigate","projectId":null,"route":"/settings"})"},
      {R"({"route":null,"projectId":4,"action":"resume","extra":[1]})", R"({"action":"resume","projectId":4,"route":null})"},
      {R"({"action":"wave"})", R"({"action":"wave","projectId":null,"route":null})"},
      {R"(["resume",4,null])", R"({"action":"resume","projectId":4,"route":null})"},
      {R"({"route":"/"})", "missing field `action`"},
      {R"({"action":"resume","projectId":"4"})", "invalid type: string \"4\", expected i64"},
      {R"({"action":"resume","projectId":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"action":"resume","projectId":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"action":1})", "invalid type: integer `1`, expected a string"},
      {R"(["navigate",null])", "invalid length 2, expected struct AppAction with 3 elements"},
      {R"([])", "invalid length 0, expected struct AppAction with 3 elements"},
      {R"(["navigate",null,"/",1])", "invalid length 4, expected fewer elements in array"},
      {R"("navigate")", "invalid type: string \"navigate\", expected struct AppAction"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // Parsed into plain json, which sorts the keys, and written through ordered_json, which
      // keeps the record's field order: route, projectId, action in the input comes back as
      // action, projectId, route.
      got = nlohmann::ordered_json(read_value<AppAction>(nlohmann::json::parse(c.json))).dump();
    } catch (const InputError& e) {
      // Results and refusals share one string, so an input accepted by mistake shows its JSON
      // against the expected message.
      got = e.message;
    }
    EXPECT_EQ(got, c.written) << c.json;
  }
}

class LauncherTest : public TrayTest {};

TEST_F(LauncherTest, ShowLauncherHoldsKeysCentresShowsFocusesThenAnnouncesTheShow) {
  // Earlier tests in the same process may have moved the counter. Asking without a number reads it
  // and gives no keys away; if it answers 4, the two shows below announce 5 and 6.
  const int64_t before = launcher_ready(app, std::nullopt);
  show_launcher(app);
  show_launcher(app);  // again while visible: the same steps and the next show
  EXPECT_THAT(desktop.steps, ElementsAre("hold keys launcher", "center launcher", "show launcher", "focus launcher",
                                         "hold keys launcher", "center launcher", "show launcher", "focus launcher"));
  const auto opened = [](int64_t show) { return "launcher launcher-opened {\"show\":" + std::to_string(show) + "}"; };
  EXPECT_THAT(events.lines(), ElementsAre(opened(before + 1), opened(before + 2)));
  close_launcher(app);
  EXPECT_EQ(desktop.steps.back(), "hide launcher");
}

// Only the page reset for the latest show gets the kept keys; any other
// call learns which show that is.
TEST_F(LauncherTest, TheKeptKeysGoToThePageReadyForTheLatestShow) {
  show_launcher(app);
  const int64_t latest = launcher_ready(app, std::nullopt);
  // Drops the steps of the show itself, so that what follows sees just those of launcher_ready.
  desktop.steps.clear();
  EXPECT_EQ(launcher_ready(app, latest - 1), latest);
  // The number must equal the latest: one ahead of it is treated like an old one, and gives no
  // keys.
  EXPECT_EQ(launcher_ready(app, latest + 1), latest);
  EXPECT_THAT(desktop.steps, IsEmpty());
  EXPECT_EQ(launcher_ready(app, latest), latest);
  EXPECT_THAT(desktop.steps, ElementsAre("give keys launcher"));

  // The window is looked up only when keys are to be given, so without it the latest number fails
  // while a plain question is still answered.
  desktop.windows.clear();
  EXPECT_EQ(error_of([&] { launcher_ready(app, latest); }), "launcher window not found");
  EXPECT_EQ(launcher_ready(app, std::nullopt), latest);
}

TEST_F(LauncherTest, DispatchActionShowsMainAndForwardsTheActionUnchanged) {
  // An action name with no meaning of its own, with both optional fields set: dispatching passes
  // on what it gets without choosing by the name.
  dispatch_app_action(app, AppAction{"wave", 3, "/x"});
  EXPECT_THAT(desktop.steps, ElementsAre("show main", "focus main"));
  EXPECT_THAT(events.lines(), ElementsAre(R"(main app-action {"action":"wave","projectId":3,"route":"/x"})"));
}

TEST_F(LauncherTest, MissingWindowsAndFailingSteps) {
  // The step named here reports an error, which the launcher code throws as AppError. "show main"
  // has already been done by then and is not undone.
  desktop.failing_step = "focus main";
  EXPECT_EQ(error_of([&] { dispatch_action(app, AppAction{"navigate", {}, "/"}); }), "window step failed");
  // The third of four steps: the keys are held and the window centred, but it is neither focused
  // nor announced.
  desktop.failing_step = "show launcher";
  EXPECT_EQ(error_of([&] { show_launcher(app); }), "window step failed");
  // Events are sent after the last window step, so neither failed call above has sent one.
  EXPECT_THAT(events.lines(), IsEmpty());

  // The window is looked up before the first step, so these calls are refused with the name of
  // what is absent.
  desktop.windows.clear();
  EXPECT_EQ(error_of([&] { show_launcher(app); }), "launcher window not found");
  EXPECT_EQ(error_of([&] { close_launcher(app); }), "launcher window not found");
  EXPECT_EQ(error_of([&] { dispatch_action(app, AppAction{"navigate", {}, "/"}); }), "window not found: main");

  // show_launcher has no headless branch, unlike dispatch_action, so it ends in the same refusal
  // as a desktop without the window.
  App headless(events, db, procs, true);
  EXPECT_EQ(error_of([&] { show_launcher(headless); }), "launcher window not found");
}

TEST_F(LauncherTest, HeadlessTheActionStillReachesThePageOfMain) {
  // Shares the fixture's event sink, so its event arrives in the same list, while the fixture's
  // desktop must stay untouched.
  App headless(events, db, procs, true);
  dispatch_app_action(headless, AppAction{"navigate", {}, "/settings"});
  EXPECT_THAT(desktop.steps, IsEmpty());
  EXPECT_THAT(events.lines(), ElementsAre(R"(main app-action {"action":"navigate","projectId":null,"route":"/settings"})"));
}

// The desktop the launcher's footer names the keyboard settings of, from
// what each desktop's session tells its programs.
TEST(LauncherDesktop, NamedByTheSessionsDesktopListOrSwaysSocket) {
  // Whole entries between colons are compared: in "GNOME-Flashback:GNOME" the first does not match
  // and the second gives "gnome". The socket counts only when no entry matched, and an empty one
  // counts as none.
  const struct {
    const char* current_desktop;
    const char* sway_socket;
    const char* name;
  } cases[] = {
      {"GNOME", nullptr, "gnome"},
      {"ubuntu:GNOME", nullptr, "gnome"},
      {"KDE", nullptr, "kde"},
      {"sway", nullptr, "sway"},
      {nullptr, "/run/user/1000/sway-ipc.sock", "sway"},
      {"GNOME-Flashback:GNOME", nullptr, "gnome"},
      {"X-Cinnamon", nullptr, ""},
      {"Hyprland", "", ""},
      {"", nullptr, ""},
      {nullptr, nullptr, ""},
      // A list names its most specific desktop first.
      {"KDE:GNOME", nullptr, "kde"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_name(c.current_desktop, c.sway_socket), c.name)
        << (c.current_desktop ? c.current_desktop : "(unset)") << ", " << (c.sway_socket ? c.sway_socket : "(unset)");
}

TEST_F(LauncherTest, RefreshSwapsTheMenuAndAFailedRefreshKeepsTheOldOne) {
  // With no callback there is no icon to update, but the state still keeps the menu for menu() to
  // return.
  auto tray = std::make_shared<TrayState>(app, nullptr);
  // refresh_tray_menu is given just the App, so the tray has to be hung on the desktop first.
  desktop.tray = tray;
  refresh_tray_menu(app);
  EXPECT_EQ(tray->menu().at(0).children.at(0).label, "No projects");

  add_project("a");
  refresh_tray_menu(app);
  EXPECT_EQ(tray->menu().at(0).children.at(0).label, "a");

  // Makes the query for the projects fail. The old menu must survive, so the new one has to be
  // read completely before it replaces it.
  exec("ALTER TABLE projects RENAME TO gone");
  EXPECT_EQ(error_of([&] { refresh_tray_menu(app); }), "database error: no such table: projects");
  EXPECT_EQ(tray->menu().at(0).children.at(0).label, "a");
}

TEST_F(LauncherTest, OnlyAChangedMenuIsPutOnTheIcon) {
  int shown = 0;
  auto tray = std::make_shared<TrayState>(app, [&](const TrayMenu&) { ++shown; });
  desktop.tray = tray;
  refresh_tray_menu(app);
  refresh_tray_menu(app);
  // The second refresh built an equal menu, so the callback ran once for two refreshes; the added
  // project makes it two.
  EXPECT_EQ(shown, 1);
  add_project("a");
  refresh_tray_menu(app);
  EXPECT_EQ(shown, 2);
}

TEST_F(LauncherTest, PeriodicRefreshesPickUpChangesAndDropFailuresSilently) {
  auto tray = std::make_shared<TrayState>(app, nullptr);
  desktop.tray = tray;
  // Atomic because the refresher's reads count in it while the test polls it. Declared outside the
  // block, it outlives the refresher.
  std::atomic<int> failed_reads = 0;
  testing::internal::CaptureStderr();
  {
    // The block destroys the refresher before the captured output is read.
    TrayRefresher refresher(app, 20ms);
    auto first_label = [&] {
      TrayMenu m = tray->menu();
      // Until the first refresh the menu is empty, and at(0) would throw.
      return m.empty() ? std::string() : m.at(0).children.at(0).label;
    };
    add_project("a");
    ASSERT_TRUE(test_wait::until([&] { return first_label() == "a"; }, "the refresh that shows the new project"));

    // From here every read of the projects fails, and counts itself.
    exec("ALTER TABLE projects RENAME TO gone");
    // An SQL function without arguments that gets the counter as its user data. It counts first
    // and then raises an error, which ends the query that called it.
    sqlite3_create_function(db.lock()->raw(), "failed_read", 0, SQLITE_UTF8, &failed_reads,
                            [](sqlite3_context* context, int, sqlite3_value**) {
                              ++*static_cast<std::atomic<int>*>(sqlite3_user_data(context));
                              sqlite3_result_error(context, "the projects are gone", -1);
                            },
                            nullptr, nullptr);
    // The rename freed the name, so a view can take it. It has the table's columns, so a query on
    // projects still finds them and fails when failed_read() runs. Reads between the two
    // statements fail as well, but uncounted.
    exec("CREATE VIEW projects AS SELECT * FROM gone WHERE failed_read()");
    // Periods of 20 ms: a minute of none is a refresher that stopped.
    ASSERT_TRUE(test_wait::until([&] { return failed_reads >= 3; }, "three failed periodic refreshes", 60s));
    EXPECT_EQ(first_label(), "a");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kavel
