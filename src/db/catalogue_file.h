#pragma once
// Checks of the catalogue file made before SQLite opens it, reading only.

#include <filesystem>
#include <optional>

#include "db/catalogue_problem.h"

namespace kavel::catalogue_file {

// Whether the user lets it be written: the owner's write permission (which
// root would pass over) and the system's answer (a read-only mount, another
// owner's file).
bool writable(const std::filesystem::path& path);

// What its first 100 bytes tell: not an SQLite database, or shorter than
// the size its header records. None for a sound header or an empty file
// (which SQLite takes for a new database).
std::optional<CatalogueProblem> header_problem(const std::filesystem::path& file);

}  // namespace kavel::catalogue_file
