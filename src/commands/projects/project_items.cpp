/*
 * Lists, adds, changes and deletes the rows that belong to a project. Plain lists and deletes go
 * through two helpers that take the lock themselves; the other functions lock on their own.
 * Creating and updating treat an absent optional field differently: a create fills in a default,
 * while an update keeps the stored value. sync_env_vars is the one function that runs a series of
 * writes, so it wraps them in a transaction.
 */
#include "commands/projects/project_items.h"

#include "db/row_reader.h"

namespace kavel {
namespace {

// One SELECT with the project id as ?1, every row mapped by position.
template <class T>
std::vector<T> list_for_project(Db& db, std::string_view sql, int64_t project_id) {
  // The column order in `sql` must follow the fields of T. An unknown project gives an empty list,
  // not an error.
  auto conn = db.lock();
  auto query = conn->prepare(sql);
  query.bind_all(project_id);
  return read_rows<T>(query);
}

// For statements whose single parameter is a row id. It does not tell whether a row matched, so
// deleting an id twice passes quietly.
void run_for_id(Db& db, std::string_view sql, int64_t id) {
  auto conn = db.lock();
  conn->prepare(sql).bind_all(id).run();
}

}  // namespace

// Commands with equal sort_order, such as those created without one and so given 0, fall back to
// id order.
std::vector<ProjectCommand> list_project_commands(Db& db, int64_t project_id) {
  return list_for_project<ProjectCommand>(
      db,
      "SELECT id, project_id, name, command, working_directory, command_type, description, sort_order, "
      "is_default, stop_on_failure, require_confirmation "
      "FROM project_commands WHERE project_id=?1 ORDER BY sort_order, id",
      project_id);
}

int64_t create_project_command(Db& db, int64_t project_id, const CommandInput& input) {
  auto conn = db.lock();
  // Values are bound by position, so the column list, the placeholders and bind_all must change
  // together. An absent stop_on_failure becomes true, unlike the other two flags, which become
  // false.
  conn->prepare(
          "INSERT INTO project_commands (project_id, name, command, working_directory, command_type, "
          "description, sort_order, is_default, stop_on_failure, require_confirmation) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .bind_all(project_id, input.name, input.command, input.working_directory.value_or(""),
                input.command_type.value_or("custom"), input.description.value_or(""),
                input.sort_order.value_or(0), input.is_default.value_or(false),
                input.stop_on_failure.value_or(true), input.require_confirmation.value_or(false))
      .run();
  return conn->last_insert_rowid();
}

void update_project_command(Db& db, int64_t id, const CommandInput& input) {
  auto conn = db.lock();
  // An absent field binds as NULL, and COALESCE then picks the column's present value. An empty
  // string, 0 or false is not NULL and is stored, so a description of "" clears the old text while
  // an absent one keeps it. Name and command have no such fallback and are always replaced.
  conn->prepare(
          "UPDATE project_commands SET name=?1, command=?2, "
          "working_directory=COALESCE(?3, working_directory), command_type=COALESCE(?4, command_type), "
          "description=COALESCE(?5, description), sort_order=COALESCE(?6, sort_order), "
          "is_default=COALESCE(?7, is_default), stop_on_failure=COALESCE(?8, stop_on_failure), "
          "require_confirmation=COALESCE(?9, require_confirmation), updated_at=datetime('now') "
          "WHERE id=?10")
      .bind_all(input.name, input.command, input.working_directory, input.command_type,
                input.description, input.sort_order, input.is_default, input.stop_on_failure,
                input.require_confirmation, id)
      .run();
}

void delete_project_command(Db& db, int64_t id) {
  run_for_id(db, "DELETE FROM project_commands WHERE id=?1", id);
}

std::vector<ProjectPort> list_project_ports(Db& db, int64_t project_id) {
  return list_for_project<ProjectPort>(
      db,
      "SELECT id, project_id, port, protocol, label, url, required FROM project_ports "
      "WHERE project_id=?1 ORDER BY port",
      project_id);
}

int64_t add_project_port(Db& db, int64_t project_id, uint16_t port, const std::string& label) {
  // The address is fixed when the port is added and stored with it. Protocol and required are left
  // to the table's defaults.
  const std::string url = "http://localhost:" + std::to_string(port);
  auto conn = db.lock();
  conn->prepare("INSERT INTO project_ports (project_id, port, label, url) VALUES (?1, ?2, ?3, ?4)")
      .bind_all(project_id, static_cast<int64_t>(port), label, url)
      .run();
  return conn->last_insert_rowid();
}

void delete_project_port(Db& db, int64_t id) { run_for_id(db, "DELETE FROM project_ports WHERE id=?1", id); }

std::vector<std::pair<ProjectPort, std::string>> list_all_ports(Db& db) {
  // Cannot use list_for_project: there is no project id to bind, and each row becomes a pair.
  auto conn = db.lock();
  auto query = conn->prepare(
      "SELECT pp.id, pp.project_id, pp.port, pp.protocol, pp.label, pp.url, pp.required, p.name "
      "FROM project_ports pp JOIN projects p ON p.id = pp.project_id ORDER BY pp.port");
  // ProjectPort takes columns 0 to 6, so the project's name sits at 7. A column added to the port
  // record moves that index.
  std::vector<std::pair<ProjectPort, std::string>> out;
  while (query.step()) out.emplace_back(read_row<ProjectPort>(query), query.get_text(7));
  return out;
}

std::vector<TechStack> list_tech_stacks(Db& db, int64_t project_id) {
  return list_for_project<TechStack>(
      db,
      "SELECT id, project_id, name, version, category, detected FROM project_tech_stacks "
      "WHERE project_id=?1 ORDER BY category, name",
      project_id);
}

std::vector<ProjectEnvVar> list_project_env_vars(Db& db, int64_t project_id) {
  return list_for_project<ProjectEnvVar>(
      db,
      "SELECT id, project_id, key, description, required, source, is_set FROM project_env_vars "
      "WHERE project_id=?1 ORDER BY key",
      project_id);
}

// Each variable is tried as an UPDATE and inserted only if no row matched. If the input names a
// key twice, the first inserts it and the second updates it, so the last is_set and source win.
void sync_env_vars(Db& db, int64_t project_id, const std::vector<DetectedEnvVar>& vars) {
  auto conn = db.lock();
  // An exception from any statement undoes the whole batch, so a failed sync leaves the earlier
  // rows as they were.
  sqlite::transaction(*conn, [&] {
    for (const auto& var : vars) {
      // Leaves required and description alone, so a repeated sync does not overwrite them.
      conn->prepare(
              "UPDATE project_env_vars SET is_set=?1, source=?2, updated_at=datetime('now') "
              "WHERE project_id=?3 AND key=?4")
          .bind_all(var.is_set, var.source, project_id, var.key)
          .run();
      // Must follow the UPDATE directly, as it reports on the latest write. SQLite counts matched
      // rows even when the values stay the same, so an unchanged variable gives 1 and is not
      // inserted again.
      if (conn->changes() == 0) {
        conn->prepare(
                "INSERT INTO project_env_vars (project_id, key, required, source, is_set) "
                "VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind_all(project_id, var.key, var.required, var.source, var.is_set)
            .run();
      }
    }
  });
}

std::vector<Deployment> list_deployments(Db& db, int64_t project_id) {
  return list_for_project<Deployment>(
      db,
      "SELECT id, project_id, provider, production_url, staging_url, dashboard_url, deploy_command, "
      "notes, last_deployed_at FROM deployments WHERE project_id=?1 ORDER BY id",
      project_id);
}

int64_t create_deployment(Db& db, int64_t project_id, const DeploymentInput& input) {
  auto conn = db.lock();
  // Absent texts are stored as "" rather than NULL. last_deployed_at is not set here and keeps the
  // table's default.
  conn->prepare(
          "INSERT INTO deployments (project_id, provider, production_url, staging_url, dashboard_url, "
          "deploy_command, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind_all(project_id, input.provider, input.production_url.value_or(""),
                input.staging_url.value_or(""), input.dashboard_url.value_or(""),
                input.deploy_command.value_or(""), input.notes.value_or(""))
      .run();
  return conn->last_insert_rowid();
}

void update_deployment(Db& db, int64_t id, const DeploymentInput& input) {
  auto conn = db.lock();
  // Same rule as in update_project_command: an absent URL, command or note keeps its value, and ""
  // clears it. The provider is always replaced.
  conn->prepare(
          "UPDATE deployments SET provider=?1, production_url=COALESCE(?2, production_url), "
          "staging_url=COALESCE(?3, staging_url), dashboard_url=COALESCE(?4, dashboard_url), "
          "deploy_command=COALESCE(?5, deploy_command), notes=COALESCE(?6, notes), "
          "updated_at=datetime('now') WHERE id=?7")
      .bind_all(input.provider, input.production_url, input.staging_url, input.dashboard_url,
                input.deploy_command, input.notes, id)
      .run();
}

void delete_deployment(Db& db, int64_t id) { run_for_id(db, "DELETE FROM deployments WHERE id=?1", id); }

}  // namespace kavel
