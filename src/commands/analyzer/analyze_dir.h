#pragma once
// Detection of one folder's stack from the marker files directly inside it.

#include "commands/analyzer/analyzer_fs.h"
#include "db/records.h"

namespace kavel::analyzer {

// Extends `analysis` with the languages, framework, package manager,
// technologies, commands, ports, Docker set-up, env variable names and
// databases that the folder's marker files show. Only reads files, and only
// those inside the folder's project; the one program it may start is the
// login shell, asking which interpreter a suggested command names
// (installed_name.h). Never fails.
void analyze_dir(const Folder& dir, ProjectAnalysis& analysis);

}  // namespace kavel::analyzer
