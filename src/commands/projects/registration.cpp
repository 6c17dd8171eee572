/*
 * Writes folder analyses into the project tables, either as a new project or as a merge into
 * stored rows. Registration inserts each list as it comes, duplicates included, inside one
 * transaction; the merge compares with the stored rows first and writes the differences. Both
 * rescan paths copy the folder path out under a short lock, analyse with the lock released, then
 * lock again to run the merge in a transaction. They differ on failure: the single rescan throws,
 * while the rescan of all notes a failed analysis or merge under the project's name and goes on.
 */
#include "commands/projects/registration.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/analyzer/analysis.h"
#include "commands/projects/projects.h"
#include "db/remote_address.h"

namespace kavel {
namespace {

// The literal 1 marks a row as detected, the mark by which merge_tech_stacks later tells rows it
// may replace from rows the user added.
constexpr const char* kInsertTech =
    "INSERT INTO project_tech_stacks (project_id, name, version, category, detected) "
    "VALUES (?1, ?2, ?3, ?4, 1)";
constexpr const char* kInsertCommand =
    "INSERT INTO project_commands (project_id, name, command, command_type, sort_order, "
    "is_default) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kInsertEnvVar =
    "INSERT INTO project_env_vars (project_id, key, required, source, is_set) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Every suggested "dev" command becomes a default one (exact, case-sensitive).
bool is_default_command(const SuggestedCommand& command) { return command.command_type == "dev"; }

std::string port_url(uint16_t port) { return "http://localhost:" + std::to_string(port); }

// Rows go in in list order, so their ids rise with it; merge_tech_stacks reads them back by id to
// compare them with the next analysis position by position.
void insert_tech_stacks(sqlite::Connection& conn, int64_t project_id,
                        const std::vector<DetectedTech>& techs) {
  auto insert = conn.prepare_cached(kInsertTech);
  for (const DetectedTech& tech : techs) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so each round
    // resets first; the first reset clears what an earlier use of the cached statement left.
    insert->reset();
    insert->bind_all(project_id, tech.name, tech.version, tech.category).run();
  }
}

void insert_command(sqlite::Statement& insert, int64_t project_id,
                    const SuggestedCommand& command, int64_t sort_order) {
  insert.reset();
  insert
      .bind_all(project_id, command.name, command.command, command.command_type, sort_order,
                is_default_command(command))
      .run();
}

// SQLite can end the transaction by itself on some errors, such as a full disk, and a ROLLBACK
// without an open transaction is an error of its own; hence the check first.
void rollback_if_open(sqlite::Connection& conn) {
  if (!conn.in_transaction()) return;
  try {
    conn.exec("ROLLBACK");
  } catch (const AppError&) {
    // The failure that led here is the one worth reporting.
  }
}

// The error_code overload answers false where the other would throw, so a path that cannot be
// examined counts as missing. Links are followed.
bool is_existing_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

struct StoredFolder {
  int64_t id;
  std::string local_path;
  std::string name;
};

std::vector<StoredFolder> read_stored_folders(Db& db) {
  auto conn = db.lock();
  auto query = conn->prepare("SELECT id, local_path, name FROM projects");
  std::vector<StoredFolder> folders;
  while (query.step()) {
    folders.push_back(StoredFolder{query.get_i64(0), query.get_text(1), query.get_text(2)});
  }
  return folders;
}

}  // namespace

Project register_analyzed_project(Db& db, const ProjectAnalysis& a) {
  auto conn = db.lock();
  // Checked under the same lock as the insert, so no other user of this Db can register the folder
  // in between; a refusal throws before a transaction is opened.
  refuse_registered_folder(*conn, a.local_path);
  const int64_t id = sqlite::transaction(*conn, [&] {
    conn->prepare(
            "INSERT INTO projects (name, description, local_path, primary_language, framework, "
            "package_manager, github_url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind_all(a.name, a.description, a.local_path, a.primary_language, a.framework,
                  a.package_manager, without_user_info(a.github_url))
        .run();
    // Read before any child row goes in, since each further insert moves the connection's last
    // rowid.
    const int64_t project_id = conn->last_insert_rowid();

    insert_tech_stacks(*conn, project_id, a.tech_stacks);

    auto insert_cmd = conn->prepare(kInsertCommand);
    for (std::size_t i = 0; i < a.suggested_commands.size(); ++i) {
      insert_command(insert_cmd, project_id, a.suggested_commands[i], static_cast<int64_t>(i));
    }

    auto insert_var = conn->prepare(kInsertEnvVar);
    for (const DetectedEnvVar& var : a.env_vars) {
      insert_var.reset();
      insert_var.bind_all(project_id, var.key, var.required, var.source, var.is_set).run();
    }

    auto insert_port =
        conn->prepare("INSERT INTO project_ports (project_id, port, url) VALUES (?1, ?2, ?3)");
    for (uint16_t port : a.ports) {
      insert_port.reset();
      insert_port.bind_all(project_id, static_cast<int64_t>(port), port_url(port)).run();
    }
    return project_id;
  });
  return read_project_row(*conn, id);
}

namespace {

struct StoredVar {
  bool required;
  std::string source;
  bool is_set;
  bool operator==(const StoredVar&) const = default;
};

// The project row's analysed columns: the analysed language, framework and
// package manager win when known; the GitHub URL and description are only
// filled while empty. A stored GitHub URL stays, but loses the user-info an
// older version kept. Written only when that changes something.
bool merge_project_row(sqlite::Connection& conn, int64_t id, const ProjectAnalysis& a) {
  auto stored = conn.prepare_cached(
      "SELECT primary_language, framework, package_manager, github_url, description FROM projects WHERE id = ?1");
  stored->reset();
  stored->bind_all(id);
  if (!stored->step()) return false;
  const std::string language = stored->get_text(0), framework = stored->get_text(1),
                    manager = stored->get_text(2), github = stored->get_text(3), description = stored->get_text(4);
  stored->reset();
  // A stored URL goes before the analysed one, and either is stripped. When stripping alters the
  // stored text, github_url differs from github and the UPDATE below runs, even if the analysis
  // found nothing new.
  const std::string github_url = without_user_info(github.empty() ? a.github_url : github);
  // An empty analysed value stands for unknown and yields the stored one, so the comparison holds:
  // stored "typed" with analysed "" counts as unchanged, with "found" as a change.
  auto known = [](const std::string& analysed, const std::string& old) { return analysed.empty() ? old : analysed; };
  if (known(a.primary_language, language) == language && known(a.framework, framework) == framework &&
      known(a.package_manager, manager) == manager && github_url == github &&
      (description.empty() ? a.description : description) == description) {
    return false;
  }
  conn.prepare_cached(
          "UPDATE projects SET "
          "primary_language = CASE WHEN ?2 <> '' THEN ?2 ELSE primary_language END, "
          "framework = CASE WHEN ?3 <> '' THEN ?3 ELSE framework END, "
          "package_manager = CASE WHEN ?4 <> '' THEN ?4 ELSE package_manager END, "
          "github_url = ?5, "
          "description = CASE WHEN description = '' THEN ?6 ELSE description END "
          "WHERE id = ?1")
      ->bind_all(id, a.primary_language, a.framework, a.package_manager, github_url, a.description)
      .run();
  return conn.changes() > 0;
}

// Replaces the detected stacks (those the user added, detected 0, stay)
// unless they are already the analysed ones, in order.
bool merge_tech_stacks(sqlite::Connection& conn, int64_t id, const std::vector<DetectedTech>& techs) {
  auto stored = conn.prepare_cached(
      "SELECT name, version, category FROM project_tech_stacks WHERE project_id = ?1 AND detected = 1 ORDER BY id");
  stored->reset();
  stored->bind_all(id);
  std::size_t i = 0;
  bool same = true;
  while (same && stored->step()) {
    same = i < techs.size() && stored->get_text(0) == techs[i].name && stored->get_text(1) == techs[i].version &&
           stored->get_text(2) == techs[i].category;
    ++i;
  }
  stored->reset();
  // Equal rows alone are not enough: with one stored stack and two analysed ones the loop ends
  // with same true and i at 1, and only the size comparison shows that one is lacking.
  if (same && i == techs.size()) return false;
  conn.prepare_cached("DELETE FROM project_tech_stacks WHERE project_id = ?1 AND detected = 1")->bind_all(id).run();
  insert_tech_stacks(conn, id, techs);
  return true;
}

}  // namespace

// Run once per project of a rescan of all: its statements are the connection's own.
bool apply_rescan(sqlite::Connection& conn, int64_t id, const ProjectAnalysis& a) {
  bool changed = merge_project_row(conn, id, a);
  // The call stands on the left of ||, since the other way round a changed project row would skip
  // the stack merge.
  changed = merge_tech_stacks(conn, id, a.tech_stacks) || changed;

  int64_t next_sort_order = 0;
  {
    // MAX over no rows is NULL, so a project without commands starts at 0; with a highest order of
    // 7 the next is 8.
    auto query = conn.prepare_cached(
        "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM project_commands WHERE project_id = ?1");
    query->reset();
    query->bind_all(id);
    if (query->step()) next_sort_order = query->get_i64(0);
    query->reset();
  }
  auto command_exists = conn.prepare_cached(
      "SELECT EXISTS(SELECT 1 FROM project_commands WHERE project_id = ?1 AND command = ?2)");
  auto insert_cmd = conn.prepare_cached(kInsertCommand);
  // The lookup runs afresh for each suggestion and so sees rows this loop has inserted: a command
  // line listed twice goes in once. The name and type play no part in the match.
  for (const SuggestedCommand& command : a.suggested_commands) {
    command_exists->reset();
    command_exists->bind_all(id, command.command);
    const bool listed = command_exists->step() && command_exists->get_bool(0);
    command_exists->reset();
    if (listed) continue;
    insert_command(*insert_cmd, id, command, next_sort_order++);
    changed = true;
  }

  // What the project stores already is read first, so that a rescan that
  // finds nothing new writes nothing.
  std::set<uint16_t> ports;
  {
    auto stored = conn.prepare_cached("SELECT port FROM project_ports WHERE project_id = ?1");
    stored->reset();
    stored->bind_all(id);
    while (stored->step()) ports.insert(static_cast<uint16_t>(stored->get_i64(0)));
  }
  auto insert_port = conn.prepare_cached(
      "INSERT INTO project_ports (project_id, port, url) SELECT ?1, ?2, ?3 "
      "WHERE NOT EXISTS (SELECT 1 FROM project_ports WHERE project_id = ?1 AND port = ?2)");
  for (uint16_t port : a.ports) {
    // The set holds the stored ports and those added so far, so second is false for either: with
    // 5173 stored, {5173, 8080, 8080} inserts one row.
    if (!ports.insert(port).second) continue;
    insert_port->reset();
    insert_port->bind_all(id, static_cast<int64_t>(port), port_url(port)).run();
    changed = true;
  }

  std::map<std::string, std::vector<StoredVar>> vars;
  {
    auto stored = conn.prepare_cached("SELECT key, required, source, is_set FROM project_env_vars WHERE project_id = ?1");
    stored->reset();
    stored->bind_all(id);
    while (stored->step()) {
      vars[stored->get_text(0)].push_back({stored->get_bool(1), stored->get_text(2), stored->get_bool(3)});
    }
  }
  auto update_var = conn.prepare_cached(
      "UPDATE project_env_vars SET required = ?3, source = ?4, is_set = ?5 "
      "WHERE project_id = ?1 AND key = ?2");
  auto insert_var = conn.prepare_cached(kInsertEnvVar);
  for (const DetectedEnvVar& var : a.env_vars) {
    const StoredVar analysed{var.required, var.source, var.is_set};
    std::vector<StoredVar>& rows = vars[var.key];
    // all_of is true for an empty list, so without the first test a new key would be passed over
    // instead of inserted.
    if (!rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const StoredVar& r) { return r == analysed; })) {
      continue;
    }
    changed = true;
    if (!rows.empty()) {
      // The UPDATE matches on the key and so reaches every row of it; the fill below keeps the
      // copies in step for a later entry with the same key.
      update_var->reset();
      update_var->bind_all(id, var.key, var.required, var.source, var.is_set).run();
      std::fill(rows.begin(), rows.end(), analysed);
      continue;
    }
    insert_var->reset();
    insert_var->bind_all(id, var.key, var.required, var.source, var.is_set).run();
    rows.push_back(analysed);
  }
  return changed;
}

Project rescan_project(Db& db, int64_t id) {
  std::string local_path;
  {
    auto conn = db.lock();
    auto query = conn->prepare("SELECT local_path FROM projects WHERE id = ?1");
    query.bind_all(id);
    if (!query.step()) throw AppError::db("Query returned no rows");
    local_path = query.get_text(0);
  }
  if (!is_existing_dir(local_path)) {
    throw AppError::other("Project folder no longer exists: " + local_path);
  }

  // The analysis reads files (and may ask the login shell) and takes a while: other store users run meanwhile.
  const ProjectAnalysis analysis = analyzer::run_analysis(local_path);

  auto conn = db.lock();
  sqlite::transaction(*conn, [&] { apply_rescan(*conn, id, analysis); });
  return read_project_row(*conn, id);
}

RescanSummary rescan_all_projects(Db& db) {
  return rescan_all_projects_with(db, [](const std::filesystem::path& folder) { return analyzer::run_analysis(folder); });
}

RescanSummary rescan_all_projects_with(Db& db, const FolderAnalysis& analyse) {
  const std::vector<StoredFolder> folders = read_stored_folders(db);
  RescanSummary summary;
  summary.scanned = folders.size();

  for (const StoredFolder& folder : folders) {
    if (!is_existing_dir(folder.local_path)) {
      summary.skipped.push_back(folder.name);
      continue;
    }

    ProjectAnalysis analysis;
    try {
      analysis = analyse(folder.local_path);
    } catch (const std::exception&) {
      summary.skipped.push_back(folder.name);
      continue;
    }

    auto conn = db.lock();
    // DEFERRED takes no lock on the database file until a statement needs one, and a write lock
    // only at the first write, so an unchanged project stays a mere read.
    conn->exec("BEGIN DEFERRED");  // failing here ends the whole command
    bool changed = false;
    try {
      changed = apply_rescan(*conn, folder.id, analysis);
    } catch (const AppError&) {
      // Without this the transaction would stay open and the next project's BEGIN would fail.
      rollback_if_open(*conn);
      summary.skipped.push_back(folder.name);
      continue;
    } catch (...) {
      rollback_if_open(*conn);
      throw;
    }
    // A failed COMMIT ends the whole run, with earlier projects already committed. SQLite can
    // leave the transaction open after such a failure, so it is rolled back before the throw.
    try {
      conn->exec("COMMIT");
    } catch (...) {
      rollback_if_open(*conn);
      throw;
    }
    // A project whose analysis found nothing new was read, not written.
    if (changed) ++summary.updated;
  }
  return summary;
}

}  // namespace kavel
