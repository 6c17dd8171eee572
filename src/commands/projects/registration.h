#pragma once
// Turning folder analyses into catalogue rows: registering a new project and
// merging fresh analyses of registered folders into their stored rows.
// Failures throw AppError.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "db/db.h"
#include "db/records.h"

namespace kavel {

// Inserts the project with its technology stacks, suggested commands,
// environment variable names and ports in one transaction; answers the
// stored row (tags empty, git flags false). Locks `Db` for the whole call.
Project register_analyzed_project(Db& db, const ProjectAnalysis& analysis);

// Analyses the project's folder again (without holding the lock) and merges
// the result in one transaction; answers the merged row. Fails with
// "Project folder no longer exists: <path>" when the folder is gone.
Project rescan_project(Db& db, int64_t id);

// Rescans every project, one transaction per project; missing folders,
// failed analyses and failed merges become `skipped` entries. `updated`
// counts the projects whose rows the merge changed.
RescanSummary rescan_all_projects(Db& db);

// The same with the folder analysis given. A real folder's analysis fails
// only when the folder goes between the check and the analysis, a race no
// test can set up, so tests hand in an analysis that fails.
using FolderAnalysis = std::function<ProjectAnalysis(const std::filesystem::path&)>;
RescanSummary rescan_all_projects_with(Db& db, const FolderAnalysis& analyse);

// The merge itself: fills gaps and adds what is new, never deletes a command,
// port or environment variable, and replaces only detected technology
// stacks. The caller holds the lock and has opened the transaction. Writes
// only what differs from the stored rows, and answers whether it wrote.
bool apply_rescan(sqlite::Connection& conn, int64_t project_id, const ProjectAnalysis& analysis);

}  // namespace kavel
