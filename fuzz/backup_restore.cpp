// A backup document restored into a real (in-memory) catalogue, read both
// ways the application reads one: as text, and as the escaped string member
// of a request body. A refused document leaves the catalogue as it was; a
// restored one backs up into a document that restores to the same rows.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/projects/backup.h"
#include "common/app_error.h"
#include "common/json_parse.h"
#include "db/db.h"
#include "db/json_text.h"

namespace {

using namespace kavel;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

Db& catalogue() {
  static std::unique_ptr<Db> db = [] {
    sqlite::Connection conn = sqlite::Connection::open(":memory:");
    migrate(conn);
    return std::make_unique<Db>(std::move(conn));
  }();
  return *db;
}

// The rows of every table, without the document's creation time.
nlohmann::json rows(Db& db) { return parse_json_bounded(create_backup(db, "fuzz"))["tables"]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool as_member = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Db& db = catalogue();
  // Only a restore changes the catalogue, so its rows are read once after each.
  static nlohmann::json before = rows(db);
  try {
    if (as_member) {
      std::string escaped;
      append_json_escaped(escaped, text);
      (void)restore_backup(db, JsonStringView(escaped));
    } else {
      (void)restore_backup(db, text);
    }
  } catch (const AppError&) {
    check(rows(db) == before, "a refused document changed the catalogue");
    return 0;
  }
  const nlohmann::json restored = rows(db);
  (void)restore_backup(db, create_backup(db, "fuzz"));
  before = rows(db);
  check(before == restored, "a backup does not restore to the same rows");
  return 0;
}
