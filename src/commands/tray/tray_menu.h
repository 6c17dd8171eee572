#pragma once
// The tray menu as plain data, built from the catalogue and the live runs;
// tray_icon.cpp renders it into a GtkMenu.
//
//   Recent Projects / Inactive Projects / Running Projects  (one submenu per project)
//   ---  Project Search...  Add Project...  Settings...  Open Dovrin  ---  Quit Dovrin

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "commands/runner/running_processes.h"
#include "db/db.h"
#include "db/records.h"

namespace kavel {

struct TrayMenuItem {
  enum class Kind { item, submenu, separator };
  Kind kind = Kind::item;
  std::string id;           // items only: "quit", "project:12:resume:recent", "empty:running"
  std::string label;
  bool enabled = true;
  std::string accelerator;  // "CmdOrCtrl+Q", or empty
  std::vector<TrayMenuItem> children;  // submenus only

  bool operator==(const TrayMenuItem&) const = default;
};

using TrayMenu = std::vector<TrayMenuItem>;

inline constexpr size_t kRecentProjectLimit = 7;

// Reads the catalogue one statement at a time (the lock is released between
// statements); the labels follow the "language" setting. Throws AppError.
TrayMenu build_tray_menu(Db& db, RunningProcesses& procs);

// The projects of one category ("recent", "inactive", "running") as a submenu,
// its English `title` and labels put in `language`.
TrayMenuItem category_submenu(Db& db, const std::string& title, const std::string& category,
                              const std::vector<Project>& projects, const std::string& language = "en");

// The projects that have a live run; the database is not read without one.
std::set<int64_t> running_project_ids(Db& db, RunningProcesses& procs);

}  // namespace kavel
