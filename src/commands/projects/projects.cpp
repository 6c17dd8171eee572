/*
 * Keeps projects and their tags in SQLite and writes the complete project list directly as JSON
 * text. Single projects are mapped into Project records, while the list copies columns straight
 * into text; both routes must give the same result for the same row. Helpers that take a
 * connection rely on the caller holding the store lock. The list keeps its rows, tags and folders
 * between calls and reuses them while the store's change stamp stays the same, but asks for the
 * git flags every time. Creating and updating answer with the row read back, without tags or git
 * flags.
 */
#include "commands/projects/projects.h"

#include <algorithm>
#include <charconv>
#include <future>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "commands/projects/git_flags.h"
#include "common/text.h"
#include "db/json_text.h"
#include "db/record_fields.h"
#include "db/remote_address.h"

namespace kavel {
namespace {

// Searches the result columns for an exact name and throws when it is missing, so a changed select
// fails at once instead of filling a field from the wrong column.
int column_index(const sqlite::Statement& row, std::string_view name) {
  for (int i = 0; i < row.column_count(); ++i) {
    if (row.column_name(i) == name) return i;
  }
  throw AppError::db("Invalid column name: " + std::string(name));
}

// Puts kProjectColumns first in the statement, which append_project_columns needs because it reads
// by position. The rest is pasted in as SQL, so values belong in bound parameters.
std::string select_projects(std::string_view rest) {
  return std::string("SELECT ") + kProjectColumns + " " + std::string(rest);
}

// The flags come from the folder and not from the store; a mapped row has both false until this
// has run.
void fill_git_flags(Project& project) {
  const GitFlags flags = git_flags(project.local_path);
  project.is_git_repository = flags.repository;
  project.has_git_remote = flags.remote;
}

// Expects the id in column 0 and the name in column 1, and keeps the order the query gives.
std::vector<Tag> read_tags(sqlite::Statement& query) {
  std::vector<Tag> tags;
  while (query.step()) tags.push_back(Tag{query.get_i64(0), query.get_text(1)});
  return tags;
}

// Where each project column sits in a statement, found by name once.
struct ProjectColumnIndexes {
  // Throws if one of the columns is absent, before any row is mapped. Only the numbers are kept,
  // and they hold for all rows of the same statement.
  explicit ProjectColumnIndexes(const sqlite::Statement& row)
      : id(column_index(row, "id")),
        name(column_index(row, "name")),
        description(column_index(row, "description")),
        local_path(column_index(row, "local_path")),
        status(column_index(row, "status")),
        primary_language(column_index(row, "primary_language")),
        framework(column_index(row, "framework")),
        package_manager(column_index(row, "package_manager")),
        github_url(column_index(row, "github_url")),
        production_url(column_index(row, "production_url")),
        staging_url(column_index(row, "staging_url")),
        admin_url(column_index(row, "admin_url")),
        last_worked_at(column_index(row, "last_worked_at")),
        created_at(column_index(row, "created_at")),
        updated_at(column_index(row, "updated_at")),
        archived_at(column_index(row, "archived_at")),
        is_favorite(column_index(row, "is_favorite")) {}
  int id, name, description, local_path, status, primary_language, framework, package_manager, github_url,
      production_url, staging_url, admin_url, last_worked_at, created_at, updated_at, archived_at, is_favorite;
};

Project map_project(const sqlite::Statement& row, const ProjectColumnIndexes& c) {
  Project p;
  p.id = row.get_i64(c.id);
  p.name = row.get_text(c.name);
  p.description = row.get_text(c.description);
  p.local_path = row.get_text(c.local_path);
  p.status = row.get_text(c.status);
  p.primary_language = row.get_text(c.primary_language);
  p.framework = row.get_text(c.framework);
  p.package_manager = row.get_text(c.package_manager);
  // The stored address may carry user-info; it is dropped on reading, so the row itself keeps it.
  // append_project_columns has to do the same.
  p.github_url = without_user_info(row.get_text(c.github_url));
  p.production_url = row.get_text(c.production_url);
  p.staging_url = row.get_text(c.staging_url);
  p.admin_url = row.get_text(c.admin_url);
  // NULL means that no work has been recorded yet and stays distinct from empty text.
  p.last_worked_at = row.get_opt_text(c.last_worked_at);
  p.created_at = row.get_text(c.created_at);
  p.updated_at = row.get_text(c.updated_at);
  p.archived_at = row.get_opt_text(c.archived_at);
  p.is_favorite = row.get_bool(c.is_favorite);
  return p;
}

}  // namespace

// Looks up all 17 names on each call, which suits a single row; for many rows of one statement the
// indexes can be built once and passed to map_project.
Project row_to_project(const sqlite::Statement& row) { return map_project(row, ProjectColumnIndexes(row)); }

Project read_project_row(sqlite::Connection& conn, int64_t id) {
  auto query = conn.prepare(select_projects("FROM projects WHERE id = ?1"));
  query.bind_all(id);
  // create_project and update_project end in this read. An UPDATE that matches nothing succeeds,
  // so this is where an unknown id becomes an error.
  if (!query.step()) throw AppError::db("Query returned no rows");
  return row_to_project(query);
}

std::vector<Tag> fetch_project_tags(sqlite::Connection& conn, int64_t project_id) {
  // The join drops links whose tag is gone, and the order ignores ASCII case. read_tag_texts
  // reproduces both for the list, so a change here needs one there.
  auto query = conn.prepare(
      "SELECT t.id, t.name FROM project_tags pt JOIN tags t ON t.id = pt.tag_id "
      "WHERE pt.project_id = ?1 ORDER BY t.name COLLATE NOCASE");
  query.bind_all(project_id);
  return read_tags(query);
}

namespace {

void append_integer(std::string& out, int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and its error code needs no check.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Text already checked to be UTF-8, as the record writer quotes it.
void append_checked_string(std::string& out, std::string_view text) {
  out += '"';
  append_json_escaped(out, text);
  out += '"';
}

// The JSON of the row's project fields (kProjectColumns, the record's first
// fields in order) as the record writer gives them, with the same checks as
// row_to_project (a remote's user-info dropped as well); the text ends
// before the git flags.
void append_project_columns(std::string& out, const sqlite::Statement& row) {
  // Serves both as the position in the row and as the count of fields written, so the record's
  // fields and kProjectColumns must keep the same order; otherwise values land under the wrong
  // keys.
  int column = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using M = std::decay_t<decltype(std::declval<Project>().*(field.member))>;
          // The git flags and tags come after the 17 stored columns and have none in the row. They
          // are left to list_projects_json, which also closes the brace opened with the first
          // field.
          if (column >= kProjectColumnCount) return;
          out += column == 0 ? "{\"" : ",\"";
          out += field.key;
          out += "\":";
          if constexpr (std::is_same_v<M, int64_t>) {
            append_integer(out, row.get_i64(column));
          } else if constexpr (std::is_same_v<M, bool>) {
            out += row.get_bool(column) ? "true" : "false";
          } else if constexpr (std::is_same_v<M, std::string>) {
            // The one text field changed on its way out, as in map_project.
            if (field.member == &Project::github_url) {
              append_checked_string(out, without_user_info(row.get_text_view(column)));
            } else {
              append_checked_string(out, row.get_text_view(column));
            }
          } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
            // Asking for the type first keeps NULL, written as null, apart from empty text,
            // written as a pair of quotes.
            if (row.column_type(column) == SQLITE_NULL) {
              out += "null";
            } else {
              append_checked_string(out, row.get_text_view(column));
            }
          }
          ++column;
        };
        (one(f), ...);
      },
      RecordInfo<Project>::fields);
}

// Every project's tags as JSON arrays in one text, found by project id.
struct TagTexts {
  // Offsets into the text, with the end exclusive. They stay valid when the text grows and moves,
  // which pointers would not.
  struct Span {
    int64_t project_id;
    size_t begin, end;
  };
  std::string text;
  std::vector<Span> spans;  // by project id

  // A binary search, so the spans must be in ascending project order. A project without tags has
  // no span and gets an empty array. The view is valid only until the text changes.
  std::string_view of(int64_t project_id) const {
    auto it = std::lower_bound(spans.begin(), spans.end(), project_id,
                               [](const Span& s, int64_t id) { return s.project_id < id; });
    if (it == spans.end() || it->project_id != project_id) return "[]";
    return std::string_view(text).substr(it->begin, it->end - it->begin);
  }
};

// Only appends, so the caller must have emptied the text and the spans.
void read_tag_texts(sqlite::Connection& conn, TagTexts& tags) {
  // Each tag is written once, ranked by name; the links then come in
  // project order from their key, so neither read needs a join or a sort.
  struct TagText {
    size_t rank;
    std::string json;
  };
  std::unordered_map<int64_t, TagText> by_id;
  {
    auto query = conn.prepare("SELECT id, name FROM tags ORDER BY name COLLATE NOCASE");
    while (query.step()) {
      std::string json = "{\"id\":";
      append_integer(json, query.get_i64(0));
      json += ",\"name\":";
      append_checked_string(json, query.get_text_view(1));
      json += '}';
      // The map's size before each insert serves as the rank, so tags get 0, 1, 2 and so on in
      // name order, and later sorting compares numbers instead of names.
      by_id[query.get_i64(0)] = TagText{by_id.size(), std::move(json)};
    }
  }
  // The pointers stay good because the map is complete before the first link is read.
  std::vector<const TagText*> group;
  int64_t group_project = 0;
  // Writes the collected tags as one array in rank order and records its span: ranks 2 and 0 come
  // out as 0, then 2. An empty group is skipped, since at the first link no project has been
  // collected yet and a stray bracket would be written.
  auto close_group = [&] {
    if (group.empty()) return;
    std::sort(group.begin(), group.end(), [](const TagText* a, const TagText* b) { return a->rank < b->rank; });
    const size_t begin = tags.text.size();
    for (size_t i = 0; i < group.size(); ++i) {
      tags.text += i ? ',' : '[';
      tags.text += group[i]->json;
    }
    tags.text += ']';
    tags.spans.push_back({group_project, begin, tags.text.size()});
    group.clear();
  };
  // The order brings a project's links together and makes the spans ascending, as the lookup in
  // TagTexts requires.
  auto links = conn.prepare("SELECT project_id, tag_id FROM project_tags ORDER BY project_id");
  while (links.step()) {
    const int64_t project_id = links.get_i64(0);
    auto tag = by_id.find(links.get_i64(1));
    if (tag == by_id.end()) continue;  // a link to a missing tag shows nothing, as a join would
    // The group still belongs to the previous project, so it must be closed before the id changes.
    // Links to missing tags never get this far, so a project that has no others opens no group.
    if (project_id != group_project) close_group();
    group_project = project_id;
    group.push_back(&tag->second);
  }
  // No further link follows to close the last group.
  close_group();
}

// Every project's id (ascending) and folder, into the buffers of the last
// listing. Read as they are: the rows' own read checks them, with its errors.
void read_folders(sqlite::Connection& conn, std::vector<int64_t>& ids, std::vector<std::string>& folders) {
  // Ascending ids are needed for the binary search that later matches flags to rows.
  auto query = conn.prepare("SELECT id, local_path FROM projects ORDER BY id");
  size_t n = 0;
  for (; query.step(); ++n) {
    // Existing strings are overwritten to reuse their memory. After a listing of 5 projects, one
    // of 3 overwrites the first three, and the resizing at the end drops the other two.
    if (n == folders.size()) folders.emplace_back();
    if (n == ids.size()) ids.emplace_back();
    ids[n] = sqlite3_column_int64(query.raw(), 0);
    // The text is fetched before its length, because SQLite may convert the value and the byte
    // count must be that of the result. NULL becomes an empty folder.
    const auto* folder = reinterpret_cast<const char*>(sqlite3_column_text(query.raw(), 1));
    folders[n].assign(folder ? folder : "", folder ? static_cast<size_t>(sqlite3_column_bytes(query.raw(), 1)) : 0);
  }
  folders.resize(n);
  ids.resize(n);
}

}  // namespace

// Works in three stages: refresh the kept rows under the store lock if needed, collect the git
// flags with that lock released, then join rows, flags and tags by project id.
std::string list_projects_json(Db& db) {
  // What one listing writes before its answer, kept for the next one so
  // that a listing like the last allocates (and faults in) only the answer.
  struct Scratch {
    std::mutex mutex;
    std::vector<int64_t> folder_ids;  // ascending
    std::vector<std::string> folders;
    TagTexts tags;
    std::string rows;
    std::vector<size_t> row_ends;
    std::vector<int64_t> row_ids;
    // The store's state the rows above were read in; none when they are not whole.
    std::optional<sqlite::ChangeStamp> read_in;
  };
  // One set of buffers serves the whole process, whichever Db is passed, so the stamp comparison
  // alone decides whether the kept rows are used.
  static Scratch scratch;
  static GitFlagsCache git_cache;
  // Held until the answer is complete, because the flag lookup and the final loop still read the
  // buffers after the store lock is released.
  std::lock_guard hold(scratch.mutex);
  // Plain references, not a structured binding: the lambdas below capture them.
  auto& folder_ids = scratch.folder_ids;
  auto& folders = scratch.folders;
  auto& tags = scratch.tags;
  auto& rows = scratch.rows;
  auto& row_ends = scratch.row_ends;
  auto& row_ids = scratch.row_ids;

  // The git flags only look at files: they are found on other threads
  // while the rows are written, and added once the store is free again.
  std::future<std::vector<GitFlags>> looking;
  {
    auto conn = db.lock();
    // Nothing written since the last listing: its rows are this one's, and
    // only the folders are looked at again.
    const sqlite::ChangeStamp stamp = conn->change_stamp();
    // An empty read_in differs from any stamp, so the first call and the call after a failed read
    // both come in here.
    if (scratch.read_in != stamp) {
      // Cleared before the buffers are touched: if a read below throws, the half-filled rows are
      // not taken for whole next time.
      scratch.read_in.reset();
      tags.text.clear();
      tags.spans.clear();
      rows.clear();
      row_ends.clear();
      row_ids.clear();
      // One read snapshot: the folders are those of the rows.
      sqlite::transaction(*conn, [&] {
        read_folders(*conn, folder_ids, folders);
        try {
          // The folders must be complete here and stay untouched while the task runs. If a later
          // read throws, the future's destructor waits for the task, and it runs before the
          // buffers' mutex is released.
          looking = std::async(std::launch::async, [&] { return git_cache.flags_of(folders); });
        } catch (const std::system_error&) {
          // No thread to be had: the flags are found here, after the rows.
        }
        read_tag_texts(*conn, tags);
        // The times are fixed-width text, so text order is time order. A project never worked on
        // is placed by its last change.
        auto query = conn->prepare(select_projects(
            "FROM projects ORDER BY is_favorite DESC, COALESCE(last_worked_at, updated_at) DESC"));
        while (query.step()) {
          append_project_columns(rows, query);
          // Ends are cumulative: rows of 300 and 250 bytes give 300 and 550, so the second row is
          // the bytes from 300 up to 550.
          row_ends.push_back(rows.size());
          row_ids.push_back(query.get_i64(0));
        }
      });
      // Reached only when the whole read succeeded.
      scratch.read_in = stamp;
    }
  }
  // No task is running when the rows were reused or no thread could be started; the flags are then
  // found on this thread. They come back in the order of the folders.
  const std::vector<GitFlags> flags = looking.valid() ? looking.get() : git_cache.flags_of(folders);
  auto flags_of = [&](int64_t id) {
    // The folders are ordered by id but the rows by favourite and time, so the two are matched by
    // id and not by position.
    auto it = std::lower_bound(folder_ids.begin(), folder_ids.end(), id);
    return it != folder_ids.end() && *it == id ? flags[static_cast<size_t>(it - folder_ids.begin())] : GitFlags{};
  };

  std::string out;
  // Flags, an empty tag array, the closing brace and a comma take at most 24 + 29 + 2 + 1 + 1 = 57
  // bytes, so 64 per project avoids regrowth. The last 2 are the outer brackets.
  out.reserve(rows.size() + tags.text.size() + row_ids.size() * 64 + 2);
  out += '[';
  size_t begin = 0;
  for (size_t i = 0; i < row_ids.size(); ++i) {
    if (i) out += ',';
    out.append(rows, begin, row_ends[i] - begin);
    begin = row_ends[i];
    const GitFlags f = flags_of(row_ids[i]);
    out += f.repository ? ",\"isGitRepository\":true" : ",\"isGitRepository\":false";
    out += f.remote ? ",\"hasGitRemote\":true,\"tags\":" : ",\"hasGitRemote\":false,\"tags\":";
    out += tags.of(row_ids[i]);
    out += '}';
  }
  out += ']';
  return out;
}

Project get_project(Db& db, int64_t id) {
  auto conn = db.lock();
  Project project = read_project_row(*conn, id);
  fill_git_flags(project);
  project.tags = fetch_project_tags(*conn, id);
  return project;
}

void refuse_registered_folder(sqlite::Connection& conn, const std::string& local_path,
                              std::optional<int64_t> except_id) {
  // IS NOT treats NULL as an ordinary value: without an except_id the condition holds for every
  // project, whereas <> would give NULL and match none.
  auto query = conn.prepare("SELECT name FROM projects WHERE local_path = ?1 AND id IS NOT ?2 LIMIT 1");
  query.bind_all(local_path, except_id);
  if (query.step()) {
    throw AppError::other("This folder is already registered as the project \"" + query.get_text(0) + "\".");
  }
}

Project create_project(Db& db, const ProjectInput& input) {
  auto conn = db.lock();
  refuse_registered_folder(*conn, input.local_path);
  // Absent fields are stored as empty text, and an absent status as active, rather than as NULL.
  conn->prepare(
          "INSERT INTO projects (name, description, local_path, status, primary_language, framework, "
          "package_manager, github_url, production_url, staging_url, admin_url) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
      .bind_all(input.name, input.description.value_or(""), input.local_path,
                input.status.value_or("active"), input.primary_language.value_or(""),
                input.framework.value_or(""), input.package_manager.value_or(""),
                input.github_url.value_or(""), input.production_url.value_or(""),
                input.staging_url.value_or(""), input.admin_url.value_or(""))
      .run();
  // The last row id belongs to the connection, so it must be read before the lock is released.
  // Reading the row back also picks up the times the store filled in.
  return read_project_row(*conn, conn->last_insert_rowid());
}

Project update_project(Db& db, int64_t id, const ProjectInput& input) {
  auto conn = db.lock();
  refuse_registered_folder(*conn, input.local_path, id);
  // An absent field is bound as NULL and COALESCE keeps the stored value; empty text is not NULL
  // and replaces it. The name and the folder are replaced every time.
  conn->prepare(
          "UPDATE projects SET name=?1, description=COALESCE(?2, description), local_path=?3, "
          "status=COALESCE(?4, status), primary_language=COALESCE(?5, primary_language), "
          "framework=COALESCE(?6, framework), package_manager=COALESCE(?7, package_manager), "
          "github_url=COALESCE(?8, github_url), production_url=COALESCE(?9, production_url), "
          "staging_url=COALESCE(?10, staging_url), admin_url=COALESCE(?11, admin_url), "
          "updated_at=datetime('now') WHERE id=?12")
      .bind_all(input.name, input.description, input.local_path, input.status,
                input.primary_language, input.framework, input.package_manager, input.github_url,
                input.production_url, input.staging_url, input.admin_url, id)
      .run();
  return read_project_row(*conn, id);
}

// Child rows go through the cascade of their foreign keys, so this one statement is enough. An
// unknown id deletes nothing and is no error.
void delete_project(Db& db, int64_t id) {
  auto conn = db.lock();
  conn->prepare("DELETE FROM projects WHERE id = ?1").bind_all(id).run();
}

// Leaves updated_at alone, so a new status does not move the project in the list. The text is not
// checked here.
void set_project_status(Db& db, int64_t id, const std::string& status) {
  auto conn = db.lock();
  conn->prepare("UPDATE projects SET status=?1 WHERE id=?2").bind_all(status, id).run();
}

void set_project_favorite(Db& db, int64_t id, bool is_favorite) {
  auto conn = db.lock();
  conn->prepare("UPDATE projects SET is_favorite = ?1 WHERE id = ?2").bind_all(is_favorite, id).run();
}

void touch_last_worked_locked(sqlite::Connection& conn, int64_t id) {
  // A clock set back never moves the last work back with it.
  conn.prepare(
          "UPDATE projects SET last_worked_at=max(COALESCE(last_worked_at, ''), datetime('now')), "
          "updated_at=datetime('now') WHERE id=?1")
      .bind_all(id)
      .run();
}

void touch_last_worked(Db& db, int64_t id) {
  auto conn = db.lock();
  touch_last_worked_locked(*conn, id);
}

std::vector<Tag> list_all_tags(Db& db) {
  auto conn = db.lock();
  auto query = conn->prepare("SELECT id, name FROM tags ORDER BY name COLLATE NOCASE");
  return read_tags(query);
}

std::vector<Tag> list_project_tags(Db& db, int64_t project_id) {
  auto conn = db.lock();
  return fetch_project_tags(*conn, project_id);
}

Tag add_project_tag(Db& db, int64_t project_id, const std::string& name) {
  const std::string trimmed(trim_unicode_space(name));
  if (trimmed.empty()) throw AppError::other("Tag name is empty");
  auto conn = db.lock();
  // Does nothing when the name is taken, in whatever ASCII case, so the spelling stored first
  // remains.
  conn->prepare("INSERT OR IGNORE INTO tags (name) VALUES (?1)").bind_all(trimmed).run();
  // Found by name because an ignored insert sets no new row id. Adding WEB when Web exists answers
  // with Web.
  auto query = conn->prepare("SELECT id, name FROM tags WHERE name = ?1 COLLATE NOCASE");
  query.bind_all(trimmed);
  if (!query.step()) throw AppError::db("Query returned no rows");
  Tag tag{query.get_i64(0), query.get_text(1)};
  // A repeated link is ignored, but OR IGNORE does not cover foreign keys, so an unknown project
  // still throws.
  conn->prepare("INSERT OR IGNORE INTO project_tags (project_id, tag_id) VALUES (?1, ?2)")
      .bind_all(project_id, tag.id)
      .run();
  return tag;
}

// Removes only the link; the tag itself stays in list_all_tags even when no project uses it.
void remove_project_tag(Db& db, int64_t project_id, int64_t tag_id) {
  auto conn = db.lock();
  conn->prepare("DELETE FROM project_tags WHERE project_id=?1 AND tag_id=?2").bind_all(project_id, tag_id).run();
}

}  // namespace kavel
