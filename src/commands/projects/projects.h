#pragma once
// Projects and tags of the catalogue. Each command locks `Db` for its whole
// statement sequence; failures throw AppError.

#include <string>
#include <vector>

#include "db/db.h"
#include "db/records.h"

namespace kavel {

// The 17 columns every read of `Project` rows selects.
inline constexpr const char* kProjectColumns =
    "id, name, description, local_path, status, primary_language, framework, package_manager, "
    "github_url, production_url, staging_url, admin_url, last_worked_at, created_at, updated_at, "
    "archived_at, is_favorite";
inline constexpr int kProjectColumnCount = 17;

// ---- Commands ----
// Every project with its tags and git flags, as the JSON text of the
// `Project` list (favourites first, then the latest work or change).
std::string list_projects_json(Db& db);
Project get_project(Db& db, int64_t id);      // with tags and git flags
Project create_project(Db& db, const ProjectInput& input);
Project update_project(Db& db, int64_t id, const ProjectInput& input);
void delete_project(Db& db, int64_t id);
void set_project_status(Db& db, int64_t id, const std::string& status);
void set_project_favorite(Db& db, int64_t id, bool is_favorite);
void touch_last_worked(Db& db, int64_t id);
std::vector<Tag> list_all_tags(Db& db);
std::vector<Tag> list_project_tags(Db& db, int64_t project_id);
Tag add_project_tag(Db& db, int64_t project_id, const std::string& name);
void remove_project_tag(Db& db, int64_t project_id, int64_t tag_id);

// ---- For other store code; the connection must already be locked ----
// Maps a row holding kProjectColumns (found by name); tags empty, git flags false.
Project row_to_project(const sqlite::Statement& row);
// The project with this id; "Query returned no rows" when there is none.
Project read_project_row(sqlite::Connection& conn, int64_t id);
// The project's tags, ordered by name regardless of ASCII case.
std::vector<Tag> fetch_project_tags(sqlite::Connection& conn, int64_t project_id);
// Sets last_worked_at and updated_at to now (also used when a work session starts).
void touch_last_worked_locked(sqlite::Connection& conn, int64_t id);

// Refuses a folder that another project (not `except_id`) already has, with
// a message that names that project.
void refuse_registered_folder(sqlite::Connection& conn, const std::string& local_path,
                              std::optional<int64_t> except_id = std::nullopt);

}  // namespace kavel
