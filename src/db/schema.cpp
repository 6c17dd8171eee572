/*
 * Holds the database schema as numbered SQL batches, compile-time constants that run nothing by
 * themselves, and hands them out as one read-only list. The first batch creates the base tables;
 * the later ones add columns and tables to what the earlier ones left, so they only work in
 * ascending order. The statements carry no IF NOT EXISTS, so a batch applied twice fails on the
 * first name it finds taken. A schema change therefore belongs in a new step: a database already
 * past a step would not pick up an edit to it.
 */
#include "db/schema.h"

namespace kavel {

namespace {

// Deleting a project takes its child rows along through ON DELETE CASCADE, which SQLite enforces
// only on connections with foreign_keys switched on. command_runs.command_id and session_id are
// plain integers without REFERENCES, so a run outlives its command or session and may hold an id
// that no longer exists; AUTOINCREMENT keeps that id from being given to a newer row. local_path
// is compared byte for byte, so "/a" and "/a/" count as two projects. Times are UTC text to the
// second and sort correctly as strings. updated_at has a default but no trigger, so each UPDATE
// has to set it itself.
constexpr std::string_view kVersion1 = R"SQL(
CREATE TABLE projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  local_path TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'active',
  primary_language TEXT NOT NULL DEFAULT '',
  framework TEXT NOT NULL DEFAULT '',
  package_manager TEXT NOT NULL DEFAULT '',
  github_url TEXT NOT NULL DEFAULT '',
  production_url TEXT NOT NULL DEFAULT '',
  staging_url TEXT NOT NULL DEFAULT '',
  admin_url TEXT NOT NULL DEFAULT '',
  last_worked_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  archived_at TEXT
);
CREATE TABLE project_tech_stacks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  version TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT 'tool',
  detected INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_commands (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  command TEXT NOT NULL,
  working_directory TEXT NOT NULL DEFAULT '',
  command_type TEXT NOT NULL DEFAULT 'custom',
  description TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0,
  stop_on_failure INTEGER NOT NULL DEFAULT 1,
  require_confirmation INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_startup_sequences (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_default INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_startup_steps (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sequence_id INTEGER NOT NULL REFERENCES project_startup_sequences(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  step_type TEXT NOT NULL DEFAULT 'command',
  command TEXT NOT NULL DEFAULT '',
  args_json TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  timeout_seconds INTEGER NOT NULL DEFAULT 120,
  stop_on_failure INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_ports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  port INTEGER NOT NULL,
  protocol TEXT NOT NULL DEFAULT 'http',
  label TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '',
  required INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_env_vars (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  required INTEGER NOT NULL DEFAULT 1,
  source TEXT NOT NULL DEFAULT '',
  is_set INTEGER NOT NULL DEFAULT 0,
  value_encrypted TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  note_type TEXT NOT NULL DEFAULT 'general',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE work_sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  started_at TEXT NOT NULL DEFAULT (datetime('now')),
  ended_at TEXT,
  summary TEXT NOT NULL DEFAULT '',
  next_action TEXT NOT NULL DEFAULT '',
  git_diff_summary TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE command_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  command_id INTEGER,
  session_id INTEGER,
  command TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'running',
  stdout TEXT NOT NULL DEFAULT '',
  stderr TEXT NOT NULL DEFAULT '',
  exit_code INTEGER,
  started_at TEXT NOT NULL DEFAULT (datetime('now')),
  ended_at TEXT
);
CREATE TABLE deployments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  provider TEXT NOT NULL DEFAULT '',
  production_url TEXT NOT NULL DEFAULT '',
  staging_url TEXT NOT NULL DEFAULT '',
  dashboard_url TEXT NOT NULL DEFAULT '',
  deploy_command TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  last_deployed_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE ai_summaries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  summary_type TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_tech_stacks_project ON project_tech_stacks(project_id);
CREATE INDEX idx_commands_project ON project_commands(project_id);
CREATE INDEX idx_ports_project ON project_ports(project_id);
CREATE INDEX idx_env_vars_project ON project_env_vars(project_id);
CREATE INDEX idx_notes_project ON project_notes(project_id);
CREATE INDEX idx_sessions_project ON work_sessions(project_id);
CREATE INDEX idx_runs_project ON command_runs(project_id);
)SQL";

// SQLite accepts a NOT NULL column on an existing table only with a non-null default; existing
// projects read 0. The column lands after archived_at, at index 16 counted from 0 in a SELECT *,
// which matters to code that reads rows by position.
constexpr std::string_view kVersion2 =
    "ALTER TABLE projects ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0;";

// NOCASE also governs the UNIQUE check: "Web" and "web" collide, but only ASCII letters are
// folded, so "É" and "é" are two tags. The composite key refuses the same tag twice on one
// project. It leads with project_id, so finding the projects of a tag relies on the index on
// tag_id. Deleting a project removes its links and leaves the tags, even those no longer used.
constexpr std::string_view kVersion3 = R"SQL(
CREATE TABLE tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE project_tags (
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (project_id, tag_id)
);
CREATE INDEX idx_project_tags_project ON project_tags(project_id);
CREATE INDEX idx_project_tags_tag ON project_tags(tag_id);
)SQL";

// Nullable and without a default, so notes that existed before this step read NULL here.
constexpr std::string_view kVersion4 = "ALTER TABLE project_notes ADD COLUMN completed_at TEXT;";

// No foreign key ties an image to a note or project, so deleting either leaves the image row in
// place. NOT NULL on data still admits a zero-length blob.
constexpr std::string_view kVersion5 = R"SQL(
CREATE TABLE note_images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  mime TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)SQL";

// Ascending and without gaps; the last number has to equal kSchemaVersion in the header. A sixth
// step means a new batch, an entry {6, ...} at the end and the constant raised to 6. A database
// whose user_version is 3 lacks steps 4 and 5.
constexpr MigrationStep kSteps[] = {
    {1, kVersion1}, {2, kVersion2}, {3, kVersion3}, {4, kVersion4}, {5, kVersion5},
};

}  // namespace

// The span and the SQL views inside it point at static storage, so callers may keep them for the
// life of the program.
std::span<const MigrationStep> migration_steps() { return kSteps; }

}  // namespace kavel
