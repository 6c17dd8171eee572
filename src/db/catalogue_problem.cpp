/*
 * Words each way a catalogue can fail to open or be limited as a title, a detail and an advice.
 * The functions only build and return the texts; the caller decides whether to throw them in a
 * `CatalogueError`, as `init_db` does, and must have established the condition, since nothing is
 * checked here.
 */
#include "db/catalogue_problem.h"

#include "common/utf8.h"

namespace kavel::catalogue_problem {

namespace {

// A path's bytes need not be UTF-8, so ill-formed ones are replaced to make the name fit for
// display; the result is not for opening the file.
std::string name(const std::filesystem::path& path) { return "\"" + utf8_lossy(path.native()) + "\""; }

// Shared by the three problems where the content itself is unusable and changing permissions would
// not help.
constexpr const char* kMoveAside =
    "Restore a backup copy of it, or move the file aside (Dovrin then starts with an empty catalogue).";

}  // namespace

// Reached in two ways: from the header check before SQLite opens the file, and from SQLite's own
// SQLITE_NOTADB afterwards.
CatalogueProblem not_a_database(const std::filesystem::path& file) {
  return {"The catalogue is not a database",
          "The file " + name(file) + " is not an SQLite database, so Dovrin cannot read its projects.", kMoveAside};
}

// Both sizes are in bytes, `expected` being page size times page count: 10 pages of 4096 make
// 40960. The wording holds only when `size` is the smaller.
CatalogueProblem cut_short(const std::filesystem::path& file, uintmax_t size, uintmax_t expected) {
  return {"The catalogue is cut short",
          "The file " + name(file) + " holds " + std::to_string(size) + " bytes where its header says " +
              std::to_string(expected) + ": the end of it is missing.",
          kMoveAside};
}

// `cause` goes into the sentence as it is: the quick check's verdict or the cause of the SQLite
// error.
CatalogueProblem damaged(const std::filesystem::path& file, const std::string& cause) {
  return {"The catalogue is damaged", "The file " + name(file) + " is damaged (" + cause + ").", kMoveAside};
}

// Covers both SQLITE_BUSY and SQLITE_LOCKED, which `init_db` can provoke on purpose with its empty
// BEGIN IMMEDIATE.
CatalogueProblem in_use(const std::filesystem::path& file) {
  return {"The catalogue is in use by another program",
          "Another program holds the file " + name(file) + " locked, so Dovrin cannot write to it.",
          "Close the other program (another Dovrin, or a database tool that has it open) and start Dovrin again."};
}

// Takes the folder, not the file: `init_db` raises this before it looks for a catalogue.
CatalogueProblem folder_read_only(const std::filesystem::path& folder) {
  return {"The catalogue's folder is read-only",
          "Dovrin cannot write in the folder " + name(folder) +
              ", where it keeps its catalogue and the catalogue's journal.",
          "Make the folder writable (or mount its file system read-write) and start Dovrin again."};
}

// For a file whose `user_version` is below the last migration step, when the steps cannot be
// written to it.
CatalogueProblem read_only_needs_upgrade(const std::filesystem::path& file) {
  return {"The catalogue is read-only and from an earlier version",
          "The file " + name(file) + " is read-only, and this version of Dovrin must update it before use.",
          "Make the file writable and start Dovrin again."};
}

CatalogueProblem cannot_open(const std::filesystem::path& file, const std::string& cause) {
  return {"The catalogue cannot be opened", "Dovrin cannot open the file " + name(file) + " (" + cause + ").",
          "Check that the file and its folder can be read and written, and start Dovrin again."};
}

// Unlike the others, this describes a catalogue that did open and can be read.
CatalogueProblem opened_read_only(const std::filesystem::path& file) {
  return {"The catalogue is read-only",
          "The file " + name(file) + " is read-only: Dovrin shows its projects, but no change can be saved.",
          "To make changes, make the file writable and start Dovrin again."};
}

}  // namespace kavel::catalogue_problem
