// A backup document restored into a real (in-memory) catalogue, read both
// ways the application reads one: as text, and as the escaped string member
// of a request body. A refused document leaves the catalogue as it was; a
// restored one backs up into a document that restores to the same rows.
// Every input starts from the same filled catalogue: its database image is
// made once and copied back after each input, which also frees what SQLite
// allocated for it (an input that ends with more allocations than it freed
// is run again by libFuzzer's leak check).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A row in every table, so that a restore that goes wrong has rows to lose.
constexpr const char* kFilledTables = R"({
  "projects": [{"id": 1, "name": "Shöp", "local_path": "/p/shop"}, {"id": 4, "name": "b", "local_path": "/b"}],
  "tags": [{"id": 1, "name": "web"}],
  "project_tags": [{"project_id": 1, "tag_id": 1}],
  "project_commands": [{"id": 1, "project_id": 1, "name": "dev", "command": "npm run dev"}],
  "project_ports": [{"id": 1, "project_id": 1, "port": 3000}],
  "project_env_vars": [{"id": 1, "project_id": 4, "key": "API_KEY", "required": 1}],
  "project_notes": [{"id": 1, "project_id": 1, "title": "t", "body": "line\nbreak"}],
  "project_tech_stacks": [{"id": 1, "project_id": 1, "name": "node", "version": "20"}],
  "note_images": [{"id": 1, "mime": "image/png", "data": "iVBORw0KGgoAAAANSUhEUgAAAAMAAAABCAAAAAA+i0toAAAADElEQVR4nGNgaPgPAAIDAYAkYfWXAAAAAElFTkSuQmCC"}],
  "app_settings": [{"key": "theme", "value": "dark"}],
  "project_startup_sequences": [{"id": 1, "project_id": 1, "name": "seq"}],
  "project_startup_steps": [{"id": 1, "sequence_id": 1, "name": "step"}],
  "work_sessions": [{"id": 1, "project_id": 1, "ended_at": null}],
  "command_runs": [{"id": 1, "project_id": 1, "command": "x", "exit_code": -1}],
  "deployments": [{"id": 1, "project_id": 1, "provider": "fly"}],
  "ai_summaries": [{"id": 1, "project_id": 1, "summary_type": "s"}]
})";

// Room the restored catalogues grow into; inputs are a few kilobytes.
constexpr sqlite3_int64 kImageRoom = 64 << 20;

struct Catalogue {
  std::unique_ptr<Db> db;
  sqlite3* raw = nullptr;
  std::vector<unsigned char> filled;  // the filled catalogue's database image
  std::unique_ptr<unsigned char[]> image{new unsigned char[kImageRoom]};
  nlohmann::json filled_rows;
};

Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

// The rows of every table, without the document's creation time.
nlohmann::json rows_of(const std::string& document) { return parse_json_bounded(document)["tables"]; }

void set_up() {
  Catalogue& c = catalogue();
  sqlite::Connection conn = sqlite::Connection::open(":memory:");
  migrate(conn);
  c.raw = conn.raw();
  c.db = std::make_unique<Db>(std::move(conn));
  nlohmann::json document = parse_json_bounded(create_backup(*c.db, "fuzz"));
  document["tables"] = nlohmann::json::parse(kFilledTables);
  (void)restore_backup(*c.db, document.dump());
  c.filled_rows = rows_of(create_backup(*c.db, "fuzz"));
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(c.raw, "main", &size, 0);
  check(bytes != nullptr, "the catalogue serializes");
  c.filled.assign(bytes, bytes + size);
  sqlite3_free(bytes);
}

// The filled catalogue again, whatever the input left.
void refill() {
  Catalogue& c = catalogue();
  std::memcpy(c.image.get(), c.filled.data(), c.filled.size());
  const auto size = static_cast<sqlite3_int64>(c.filled.size());
  check(sqlite3_deserialize(c.raw, "main", c.image.get(), size, kImageRoom, 0) == SQLITE_OK, "the catalogue loads");
}

// A rolled-back transaction puts every page back as it was, so equal images
// answer at once; the rows decide otherwise.
bool unchanged() {
  Catalogue& c = catalogue();
  sqlite3_int64 size = 0;
  const unsigned char* now = sqlite3_serialize(c.raw, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  if (now != nullptr && static_cast<size_t>(size) == c.filled.size() &&
      std::memcmp(now, c.filled.data(), c.filled.size()) == 0) {
    return true;
  }
  return rows_of(create_backup(*c.db, "fuzz")) == c.filled_rows;
}

void restore_and_check(std::string_view text, bool as_member) {
  Db& db = *catalogue().db;
  try {
    if (as_member) {
      std::string escaped;
      append_json_escaped(escaped, text);
      (void)restore_backup(db, JsonStringView(escaped));
    } else {
      (void)restore_backup(db, text);
    }
  } catch (const AppError&) {
    check(unchanged(), "a refused document changed the catalogue");
    return;
  }
  const std::string restored = create_backup(db, "fuzz");
  (void)restore_backup(db, restored);
  check(rows_of(create_backup(db, "fuzz")) == rows_of(restored), "a backup does not restore to the same rows");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_up();
  refill();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  restore_and_check(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), data[0] & 1);
  refill();
  return 0;
}
