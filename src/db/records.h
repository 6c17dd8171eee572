#pragma once
// The catalogue's records and the analysis and tool results, as plain values.
// Each record is written to the page as a compact JSON object whose keys come
// in member order (`to_json`); the field tables live in db/record_fields.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavel {

// ---- Store records (rows of the catalogue tables) ----

struct Tag {
  int64_t id = 0;
  std::string name;
};

struct Project {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string local_path;
  std::string status;
  std::string primary_language;
  std::string framework;
  std::string package_manager;
  std::string github_url;
  std::string production_url;
  std::string staging_url;
  std::string admin_url;
  std::optional<std::string> last_worked_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> archived_at;
  bool is_favorite = false;
  // Not columns: filled only when projects are listed or got.
  bool is_git_repository = false;
  bool has_git_remote = false;
  std::vector<Tag> tags;
};

struct ProjectCommand {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string name;
  std::string command;
  std::string working_directory;
  std::string command_type;
  std::string description;
  int64_t sort_order = 0;
  bool is_default = false;
  bool stop_on_failure = false;
  bool require_confirmation = false;
};

struct ProjectPort {
  int64_t id = 0;
  int64_t project_id = 0;
  uint16_t port = 0;
  std::string protocol;
  std::string label;
  std::string url;
  bool required = false;
};

struct TechStack {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string name;
  std::string version;
  std::string category;
  bool detected = false;
};

// Only the variable's name: the record never carries its value.
struct ProjectEnvVar {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string key;
  std::string description;
  bool required = false;
  std::string source;
  bool is_set = false;
};

struct ProjectNote {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string title;
  std::string body;
  std::string note_type;
  std::optional<std::string> completed_at;
  std::string created_at;
  std::string updated_at;
};

struct NoteWithProject {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string project_name;
  std::string title;
  std::string body;
  std::string note_type;
  std::optional<std::string> completed_at;
  std::string created_at;
  std::string updated_at;
};

struct WorkSession {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string started_at;
  std::optional<std::string> ended_at;
  std::string summary;
  std::string next_action;
  std::string git_diff_summary;
};

struct CommandRun {
  int64_t id = 0;
  int64_t project_id = 0;
  std::optional<int64_t> command_id;
  std::optional<int64_t> session_id;
  std::string command;
  std::string status;
  std::string stdout_text;  // key "stdout"
  std::string stderr_text;  // key "stderr"
  std::optional<int64_t> exit_code;
  std::string started_at;
  std::optional<std::string> ended_at;
};

struct Deployment {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string provider;
  std::string production_url;
  std::string staging_url;
  std::string dashboard_url;
  std::string deploy_command;
  std::string notes;
  std::optional<std::string> last_deployed_at;
};

// ---- Analysis records (written, and read back when an analysed folder is registered) ----

struct SuggestedCommand {
  std::string name;
  std::string command;
  std::string command_type;
};

struct DetectedTech {
  std::string name;
  std::string version;
  std::string category;
};

struct DetectedEnvVar {
  std::string key;
  bool required = false;
  std::string source;
  bool is_set = false;
};

struct DockerService {
  std::string name;
  std::string image;
  std::vector<std::string> ports;
};

struct DockerConfig {
  bool has_dockerfile = false;
  std::optional<std::string> compose_file;
  std::vector<DockerService> services;
  std::vector<std::string> db_services;
};

struct ProjectAnalysis {
  std::string name;
  std::string local_path;
  std::string primary_language;
  std::string framework;
  std::string package_manager;
  std::string github_url;
  std::string description;
  bool has_readme = false;
  std::vector<DetectedTech> tech_stacks;
  std::vector<SuggestedCommand> suggested_commands;
  std::vector<DetectedEnvVar> env_vars;
  std::vector<uint16_t> ports;
  DockerConfig docker;
  std::vector<std::string> databases;
};

// ---- Tool records ----

struct ScanCandidate {
  std::string path;
  std::string name;
  bool has_git = false;
  bool has_package_json = false;
  bool has_docker = false;
  bool has_readme = false;
  bool already_registered = false;
  std::string hint;
  // The path is not valid UTF-8: the catalogue keeps paths as text, so the
  // folder is shown (with replacement characters) but cannot be registered.
  bool path_not_utf8 = false;
};

struct DiagnosticItem {
  std::string key;
  std::string label;
  std::string level;
  std::string detail;
};

struct PortUsage {
  uint16_t port = 0;
  bool in_use = false;
  std::string process_name;
  std::optional<int64_t> pid;
  std::optional<std::string> cwd;
};

struct DockerContainer {
  std::string id;
  std::string name;
  std::string image;
  std::string status;
  std::string state;
  std::string ports;
};

struct GitStatus {
  bool is_repo = false;
  std::string branch;
  std::string remote_url;
  int64_t uncommitted_count = 0;
  std::string last_commit_at;
  std::string last_commit_message;
  int64_t ahead = 0;
  int64_t behind = 0;
  bool has_stash = false;
  std::vector<std::string> uncommitted_files;
};

struct RescanSummary {
  uint64_t scanned = 0;
  uint64_t updated = 0;
  std::vector<std::string> skipped;
};

struct RestoreSummary {
  uint64_t tables = 0;
  uint64_t rows = 0;
};

// ---- Input records (only ever read from command arguments) ----
// An empty optional means "not given": creation supplies a default,
// an update keeps the stored value.

struct ProjectInput {
  std::string name;
  std::optional<std::string> description;
  std::string local_path;
  std::optional<std::string> status;
  std::optional<std::string> primary_language;
  std::optional<std::string> framework;
  std::optional<std::string> package_manager;
  std::optional<std::string> github_url;
  std::optional<std::string> production_url;
  std::optional<std::string> staging_url;
  std::optional<std::string> admin_url;
};

struct CommandInput {
  std::string name;
  std::string command;
  std::optional<std::string> working_directory;
  std::optional<std::string> command_type;
  std::optional<std::string> description;
  std::optional<int64_t> sort_order;
  std::optional<bool> is_default;
  std::optional<bool> stop_on_failure;
  std::optional<bool> require_confirmation;
};

struct DeploymentInput {
  std::string provider;
  std::optional<std::string> production_url;
  std::optional<std::string> staging_url;
  std::optional<std::string> dashboard_url;
  std::optional<std::string> deploy_command;
  std::optional<std::string> notes;
};

// ---- JSON writers: compact objects, every key present, keys in member order ----

void to_json(nlohmann::ordered_json& j, const Tag& r);
void to_json(nlohmann::ordered_json& j, const Project& r);
void to_json(nlohmann::ordered_json& j, const ProjectCommand& r);
void to_json(nlohmann::ordered_json& j, const ProjectPort& r);
void to_json(nlohmann::ordered_json& j, const TechStack& r);
void to_json(nlohmann::ordered_json& j, const ProjectEnvVar& r);
void to_json(nlohmann::ordered_json& j, const ProjectNote& r);
void to_json(nlohmann::ordered_json& j, const NoteWithProject& r);
void to_json(nlohmann::ordered_json& j, const WorkSession& r);
void to_json(nlohmann::ordered_json& j, const CommandRun& r);
void to_json(nlohmann::ordered_json& j, const Deployment& r);
void to_json(nlohmann::ordered_json& j, const SuggestedCommand& r);
void to_json(nlohmann::ordered_json& j, const DetectedTech& r);
void to_json(nlohmann::ordered_json& j, const DetectedEnvVar& r);
void to_json(nlohmann::ordered_json& j, const DockerService& r);
void to_json(nlohmann::ordered_json& j, const DockerConfig& r);
void to_json(nlohmann::ordered_json& j, const ProjectAnalysis& r);
void to_json(nlohmann::ordered_json& j, const ScanCandidate& r);
void to_json(nlohmann::ordered_json& j, const DiagnosticItem& r);
void to_json(nlohmann::ordered_json& j, const PortUsage& r);
void to_json(nlohmann::ordered_json& j, const DockerContainer& r);
void to_json(nlohmann::ordered_json& j, const GitStatus& r);
void to_json(nlohmann::ordered_json& j, const RescanSummary& r);
void to_json(nlohmann::ordered_json& j, const RestoreSummary& r);

}  // namespace kavel
