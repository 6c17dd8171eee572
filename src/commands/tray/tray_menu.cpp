/*
 * Turns the project table and the live runs into a tree of menu items. build_tray_menu loads the
 * projects once, latest work first, and picks its three lists from that one vector, so they share
 * its order. category_submenu then nests one submenu per project, with a fixed set of actions.
 * Each query helper takes the database lock for itself and gives it up on return, so rows may
 * change between two queries of one build.
 */
#include "commands/tray/tray_menu.h"

#include "commands/ports/web_port.h"
#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"
#include "commands/tray/tray_labels.h"

namespace kavel {

namespace {

TrayMenuItem item(std::string id, std::string label, bool enabled = true) {
  TrayMenuItem i;
  i.id = std::move(id);
  i.label = std::move(label);
  i.enabled = enabled;
  return i;
}

TrayMenuItem submenu(std::string label) {
  TrayMenuItem s;
  s.kind = TrayMenuItem::Kind::submenu;
  s.label = std::move(label);
  return s;
}

TrayMenuItem separator() {
  TrayMenuItem s;
  s.kind = TrayMenuItem::Kind::separator;
  return s;
}

// A project without a last_worked_at sorts by its updated_at, so it still gets a place among the
// others.
std::vector<Project> projects_by_last_work(Db& db) {
  auto conn = db.lock();
  auto stmt = conn->prepare(std::string("SELECT ") + kProjectColumns +
                            " FROM projects ORDER BY COALESCE(last_worked_at, updated_at) DESC");
  std::vector<Project> out;
  while (stmt.step()) out.push_back(row_to_project(stmt));
  return out;
}

// Fractions of a day count: 29.9 days is not yet idle, 30.0 is. A date SQLite can't read makes the
// comparison NULL, which leaves the row out.
std::set<int64_t> idle_project_ids(Db& db) {
  auto conn = db.lock();
  auto stmt = conn->prepare(
      "SELECT id FROM projects\n"
      "WHERE status != 'inactive'\n"
      "AND julianday('now') - julianday(COALESCE(last_worked_at, updated_at)) >= 30");
  std::set<int64_t> ids;
  while (stmt.step()) ids.insert(stmt.get_i64(0));
  return ids;
}

bool has_web_port(Db& db, int64_t project_id) {
  return web_port(list_project_ports(db, project_id)).has_value();
}

// Keeps the order of `projects`, where the set alone would give id order. An id with no project in
// the vector, such as a row added after it was read, is dropped.
std::vector<Project> with_ids(const std::vector<Project>& projects, const std::set<int64_t>& ids) {
  std::vector<Project> out;
  for (const auto& p : projects)
    if (ids.count(p.id) != 0) out.push_back(p);
  return out;
}

}  // namespace

std::set<int64_t> running_project_ids(Db& db, RunningProcesses& procs) {
  std::vector<int64_t> run_ids = procs.run_ids();
  if (run_ids.empty()) return {};
  std::string sql = "SELECT DISTINCT project_id FROM command_runs WHERE id IN (";
  // Three runs give "IN (?,?,?)". SQLite numbers its parameters from 1, hence the i + 1 when
  // binding.
  for (size_t i = 0; i < run_ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  auto conn = db.lock();
  auto stmt = conn->prepare(sql);
  for (size_t i = 0; i < run_ids.size(); ++i) stmt.bind(static_cast<int>(i + 1), run_ids[i]);
  std::set<int64_t> ids;
  while (stmt.step()) ids.insert(stmt.get_i64(0));
  return ids;
}

TrayMenuItem category_submenu(Db& db, const std::string& title, const std::string& category,
                              const std::vector<Project>& projects, const std::string& language) {
  auto label = [&](const char* english) { return tray_label(language, english); };
  TrayMenuItem menu = submenu(label(title.c_str()));
  if (projects.empty()) {
    menu.children.push_back(item("empty:" + category, label("No projects"), false));
    return menu;
  }
  for (const auto& p : projects) {
    bool has_ports = has_web_port(db, p.id);
    // A project can be in several categories at once, so the category ends the id and keeps them
    // apart: "project:12:resume:recent" and "project:12:resume:running".
    std::string prefix = "project:" + std::to_string(p.id) + ":";
    auto action = [&](const char* name, const char* english, bool enabled = true) {
      return item(prefix + name + ":" + category, label(english), enabled);
    };
    TrayMenuItem project = submenu(p.name);
    project.children = {
        action("resume", "Resume"),
        action("zed", "Open in Zed"),
        action("cursor", "Open in Cursor"),
        action("vscode", "Open in VS Code"),
        action("terminal", "Open in Terminal"),
        action("localhost", "Open localhost", has_ports),
        action("github", "Open GitHub", !p.github_url.empty()),
    };
    menu.children.push_back(std::move(project));
  }
  return menu;
}

TrayMenu build_tray_menu(Db& db, RunningProcesses& procs) {
  std::vector<Project> all = projects_by_last_work(db);

  std::vector<Project> recent;
  for (const auto& p : all) {
    // Inactive projects are skipped without using up a place: with two of them among the first
    // nine, the list holds the other seven.
    if (recent.size() == kRecentProjectLimit) break;
    if (p.status != "inactive") recent.push_back(p);
  }
  std::vector<Project> inactive = with_ids(all, idle_project_ids(db));
  std::vector<Project> running = with_ids(all, running_project_ids(db, procs));

  // Read once per build, so that a setting changed meanwhile can't mix two languages in one menu.
  const std::string language = interface_language(db);
  auto label = [&](const char* english) { return tray_label(language, english); };
  TrayMenuItem quit = item("quit", label("Quit Dovrin"));
  quit.accelerator = "CmdOrCtrl+Q";
  return {
      category_submenu(db, "Recent Projects", "recent", recent, language),
      category_submenu(db, "Inactive Projects", "inactive", inactive, language),
      category_submenu(db, "Running Projects", "running", running, language),
      separator(),
      item("project-search", label("Project Search...")),
      item("new-project", label("Add Project...")),
      item("settings", label("Settings...")),
      item("open-app", label("Open Dovrin")),
      separator(),
      std::move(quit),
  };
}

}  // namespace kavel
