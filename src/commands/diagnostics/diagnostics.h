#pragma once
// Whether a catalogue project can be started right now: one checklist item per
// check (folder, git, env, each port, Docker, dependencies, package manager).
// The page recognises several detail texts literally.

#include <cstdint>
#include <vector>

#include "db/db.h"
#include "db/records.h"

namespace kavel {

// Holds the Db lock only around its queries, never while a file is looked at
// or a program runs. Throws AppError::db when a query fails, an unknown
// project id included.
std::vector<DiagnosticItem> run_diagnostics(Db& db, int64_t project_id);

}  // namespace kavel
