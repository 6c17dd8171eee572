/*
 * Builds the menu from a real catalogue and compares positions, labels, ids and enabled flags.
 * Each test first writes the project, port, run or settings rows it needs, then calls
 * build_tray_menu and looks entries up by position: 0 to 2 are the recent, inactive and running
 * submenus, 3 and 8 the separators, the rest fixed items. A run counts as live here once its id is
 * put in procs, so no command is started. Some tests drop a table to show whether a build reads
 * it.
 */
#include "commands/tray/tray_menu.h"

#include <gmock/gmock.h>

#include "commands/tray/tray_test_support.h"

namespace kavel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Uses at(), so a menu that is too short throws instead of being read out of bounds. The reference
// points into `menu`, which must outlive it.
const TrayMenuItem& category(const TrayMenu& menu, size_t index) { return menu.at(index); }

// Labels of the direct children in menu order. A placeholder is a child too, so an empty category
// gives "No projects", not an empty list.
std::vector<std::string> names(const TrayMenuItem& submenu) {
  std::vector<std::string> out;
  for (const auto& child : submenu.children) out.push_back(child.label);
  return out;
}

class TrayMenuTest : public TrayTest {};

TEST_F(TrayMenuTest, EmptyCatalogueGivesDisabledPlaceholdersAndTheFixedItems) {
  TrayMenu menu = build_tray_menu(db, procs);
  // Three submenus, a separator, four items, a separator and quit. It is an ASSERT because the
  // fixed indexes below would otherwise run past the end.
  ASSERT_EQ(menu.size(), 10u);
  const char* titles[] = {"Recent Projects", "Inactive Projects", "Running Projects"};
  const char* categories[] = {"recent", "inactive", "running"};
  for (size_t i = 0; i < 3; ++i) {
    const auto& sub = category(menu, i);
    EXPECT_EQ(sub.kind, TrayMenuItem::Kind::submenu);
    EXPECT_EQ(sub.label, titles[i]);
    EXPECT_TRUE(sub.enabled);
    ASSERT_EQ(sub.children.size(), 1u);
    // The placeholder's id ends in the category, so the three differ: for i = 2 it is
    // "empty:running".
    EXPECT_EQ(sub.children[0].id, std::string("empty:") + categories[i]);
    EXPECT_EQ(sub.children[0].label, "No projects");
    EXPECT_FALSE(sub.children[0].enabled);
  }
  EXPECT_EQ(menu[3].kind, TrayMenuItem::Kind::separator);
  EXPECT_EQ(menu[8].kind, TrayMenuItem::Kind::separator);
  std::vector<std::pair<std::string, std::string>> items;
  for (size_t i : {4, 5, 6, 7, 9}) items.emplace_back(menu[i].id, menu[i].label);
  EXPECT_THAT(items, ElementsAre(std::pair<std::string, std::string>{"project-search", "Project Search..."},
                                 std::pair<std::string, std::string>{"new-project", "Add Project..."},
                                 std::pair<std::string, std::string>{"settings", "Settings..."},
                                 std::pair<std::string, std::string>{"open-app", "Open Dovrin"},
                                 std::pair<std::string, std::string>{"quit", "Quit Dovrin"}));
  EXPECT_EQ(menu[9].accelerator, "CmdOrCtrl+Q");
}

TEST_F(TrayMenuTest, RecentHoldsTheSevenMostRecentlyWorkedOnThatAreNotInactive) {
  // Project p0 was worked on now and p9 nine hours ago, so the names count from newest to oldest.
  for (int i = 0; i < 10; ++i)
    add_project("p" + std::to_string(i), "active", "datetime('now', '-" + std::to_string(i) + " hours')");
  // Set aside, and the most recent of all: neither recent nor idle.
  add_project("shelved", "inactive", "datetime('now', '+1 hours')");
  // At 90 days it is far past the idle limit, so its status alone keeps it out of the second
  // submenu.
  add_project("shelved-old", "inactive", "datetime('now', '-90 days')");
  // Without a last work time the update time counts.
  exec("INSERT INTO projects (name, local_path, updated_at) VALUES ('fresh', '/x/fresh', datetime('now', '+2 hours'))");

  TrayMenu menu = build_tray_menu(db, procs);
  // With "fresh" two hours ahead in first place, six of the seven places are left for p0 to p5,
  // and p6 to p9 drop out.
  EXPECT_THAT(names(category(menu, 0)), ElementsAre("fresh", "p0", "p1", "p2", "p3", "p4", "p5"));
  EXPECT_THAT(names(category(menu, 1)), ElementsAre("No projects"));
}

TEST_F(TrayMenuTest, IdleFromThirtyDaysByJulianday) {
  // The limit is 30 days, and 0.1 day leaves about 2.4 hours of slack, so a slow test run cannot
  // push this project over it. The next one is at the limit when inserted and can only get older
  // before the build.
  add_project("29.9 days", "active", "datetime('now', '-29.9 days')");
  add_project("30 days", "active", "datetime('now', '-30 days')");
  add_project("a year", "active", "datetime('now', '-365 days')");
  // SQLite's julianday gives NULL for this text, and a comparison with NULL does not hold, so the
  // project is not idle. It is still expected in the recent list, ahead of the real times.
  add_project("not a time", "active", "'last spring'");
  add_project("inactive and idle", "inactive", "datetime('now', '-60 days')");

  TrayMenu menu = build_tray_menu(db, procs);
  EXPECT_THAT(names(category(menu, 1)), ElementsAre("30 days", "a year"));
  // An idle project is also recent.
  EXPECT_THAT(names(category(menu, 0)), ElementsAre("not a time", "29.9 days", "30 days", "a year"));
}

TEST_F(TrayMenuTest, RunningListsProjectsWithALiveRunWhateverTheirStatus) {
  // Distinct work times: projects added within one second would tie.
  int64_t a = add_project("a", "inactive", "datetime('now', '-1 hours')");
  int64_t b = add_project("b", "active", "datetime('now', '-2 hours')");
  add_project("c");
  // Project b has two live runs, 42 and 43, and must still be listed once. Run 44 is never put in
  // procs, so it counts as ended, and c has no run at all.
  exec("INSERT INTO command_runs (id, project_id, command) VALUES (41, " + std::to_string(a) +
       ", 'x'), (42, " + std::to_string(b) + ", 'y'), (43, " + std::to_string(b) + ", 'z'), (44, " +
       std::to_string(b) + ", 'ended')");
  // The ids must match the command_runs rows above, since that table links a run to its project. A
  // null process is enough for the lookup.
  procs.insert(41, nullptr);
  procs.insert(42, nullptr);
  procs.insert(43, nullptr);

  EXPECT_EQ(running_project_ids(db, procs), (std::set<int64_t>{a, b}));
  TrayMenu menu = build_tray_menu(db, procs);
  EXPECT_THAT(names(category(menu, 2)), ElementsAre("a", "b"));
}

TEST_F(TrayMenuTest, WithoutALiveRunTheRunTableIsNotRead) {
  add_project("a");
  // With the table gone, a build that reads it must fail, which makes the read visible. Foreign
  // keys are switched off first, so that SQLite does not delete the rows and check references as
  // part of the drop.
  exec("PRAGMA foreign_keys=OFF; DROP TABLE command_runs;");
  EXPECT_NO_THROW(build_tray_menu(db, procs));
  // Run 1 has no row anywhere: one entry in procs is enough to make the build query the table.
  procs.insert(1, nullptr);
  EXPECT_EQ(error_of([&] { build_tray_menu(db, procs); }), "database error: no such table: command_runs");
}

TEST_F(TrayMenuTest, ProjectSubmenuItemsAndTheirEnabledFlags) {
  int64_t plain = add_project("plain");
  // Its work time is an hour ahead of plain's, which puts it first in the recent submenu.
  int64_t full = add_project("full", "active", "datetime('now', '+1 hours')", "https://github.com/o/r");
  add_port(full, 5173);
  add_port(plain, 5432);  // a database's: no page to open

  TrayMenu menu = build_tray_menu(db, procs);
  const auto& recent = category(menu, 0);
  // Both children are read by index below, so the test stops here if one is missing.
  ASSERT_EQ(recent.children.size(), 2u);
  const TrayMenuItem& first = recent.children[0];
  EXPECT_EQ(first.label, "full");
  EXPECT_EQ(first.kind, TrayMenuItem::Kind::submenu);

  std::vector<std::string> ids, labels;
  for (const auto& i : first.children) {
    ids.push_back(i.id);
    labels.push_back(i.label);
    EXPECT_TRUE(i.enabled) << i.id;
  }
  // An item id is "project:", the project's id, the action and the category. The category at the
  // end keeps the items of a project apart when it appears in more than one submenu.
  std::string f = "project:" + std::to_string(full) + ":";
  EXPECT_THAT(ids, ElementsAreArray({f + "resume:recent", f + "zed:recent", f + "cursor:recent", f + "vscode:recent",
                                     f + "terminal:recent", f + "localhost:recent", f + "github:recent"}));
  EXPECT_THAT(labels, ElementsAre("Resume", "Open in Zed", "Open in Cursor", "Open in VS Code", "Open in Terminal",
                                  "Open localhost", "Open GitHub"));

  const TrayMenuItem& second = recent.children[1];
  // Items that cannot be used are disabled, not left out, so the positions match the list above: 4
  // is the terminal, 5 localhost, 6 GitHub. Here port 5432 gives no page and there is no GitHub
  // URL, while the terminal needs neither.
  EXPECT_EQ(second.children[5].id, "project:" + std::to_string(plain) + ":localhost:recent");
  EXPECT_FALSE(second.children[5].enabled);
  EXPECT_FALSE(second.children[6].enabled);
  EXPECT_TRUE(second.children[4].enabled);
}

// The menu speaks the language the page stores; without Japanese words of
// its own a language gets the English ones.
TEST_F(TrayMenuTest, LabelsFollowTheLanguageSetting) {
  add_project("shop", "active", "datetime('now')");
  // An empty `top` means that the English texts are expected. The empty strings inside the filled
  // lists are the labels of the two separators.
  struct Case {
    const char* language;  // nullptr: no setting
    std::vector<std::string> top, project;
  } cases[] = {
      {"ja",
       {"最近のプロジェクト", "非アクティブなプロジェクト", "実行中のプロジェクト", "", "プロジェクト検索...",
        "プロジェクトを追加...", "設定...", "Dovrin を開く", "", "Dovrin を終了"},
       {"再開", "Zed で開く", "Cursor で開く", "VS Code で開く", "ターミナルで開く", "localhost を開く", "GitHub を開く"}},
      {"en",
       {"Recent Projects", "Inactive Projects", "Running Projects", "", "Project Search...", "Add Project...",
        "Settings...", "Open Dovrin", "", "Quit Dovrin"},
       {"Resume", "Open in Zed", "Open in Cursor", "Open in VS Code", "Open in Terminal", "Open localhost",
        "Open GitHub"}},
      {"fr", {}, {}},
      {nullptr, {}, {}},
  };
  // Taken by non-const reference because the loop fills in the empty expectations. They are copied
  // from cases[1], so the "en" row must stay second in the table.
  for (auto& c : cases) {
    if (c.top.empty()) {
      c.top = cases[1].top;
      c.project = cases[1].project;
    }
    // Clears the previous case's row, so that the insert meets no older one and the nullptr case
    // really runs without a setting.
    exec("DELETE FROM app_settings WHERE key = 'language'");
    if (c.language) exec(std::string("INSERT INTO app_settings (key, value) VALUES ('language', '") + c.language + "')");
    TrayMenu menu = build_tray_menu(db, procs);
    std::vector<std::string> top;
    for (const auto& entry : menu) top.push_back(entry.label);
    EXPECT_EQ(top, c.top) << (c.language ? c.language : "none");
    EXPECT_EQ(names(category(menu, 0).children.at(0)), c.project) << (c.language ? c.language : "none");
    // The project was worked on just now, so the inactive submenu holds only its placeholder. The
    // first expected title tells which language that should be in.
    EXPECT_EQ(category(menu, 1).children.at(0).label, c.top[0] == "Recent Projects" ? "No projects" : "プロジェクトはありません");
  }
}

TEST_F(TrayMenuTest, AFailingStatementIsTheBuildsError) {
  exec("PRAGMA foreign_keys=OFF; DROP TABLE project_ports;");
  EXPECT_NO_THROW(build_tray_menu(db, procs));  // no project: no port count
  // One project is enough to make the build count ports, and the failure then reaches the caller
  // instead of giving a menu with items wrongly disabled.
  add_project("a");
  EXPECT_EQ(error_of([&] { build_tray_menu(db, procs); }), "database error: no such table: project_ports");
}

}  // namespace
}  // namespace kavel
