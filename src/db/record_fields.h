/*
 * Pairs JSON keys with the C++ members that hold their values, one KAVEL_RECORD table for each
 * record type, where R stands for the type being described. append_json_value walks a table from
 * first entry to last, writing the key as it stands and then the member by its type. The order of
 * entries is therefore the order of keys in the answer, and a member without an entry stays out of
 * it. Keys are written between quotes without escaping, so they must not contain a quote, a
 * backslash or a control character.
 */
#pragma once
// The field tables of the store's records (db/record_table.h says how they
// are read and written). The writer (records.cpp) and the argument readers
// (json_input.cpp) both walk these tables, so a record's keys are listed
// exactly once.

#include "db/record_table_types.h"
#include "db/records.h"

namespace kavel {

KAVEL_RECORD(Tag, field("id", &R::id), field("name", &R::name));

// Nothing derives localPath from local_path: each key is spelled by hand, so a misspelt one still
// compiles and shows only in the JSON. A member that is an empty optional is written as null, not
// left out, so the set of keys stays the same from one project to the next.
KAVEL_RECORD(Project, field("id", &R::id), field("name", &R::name),
             field("description", &R::description), field("localPath", &R::local_path),
             field("status", &R::status), field("primaryLanguage", &R::primary_language),
             field("framework", &R::framework), field("packageManager", &R::package_manager),
             field("githubUrl", &R::github_url), field("productionUrl", &R::production_url),
             field("stagingUrl", &R::staging_url), field("adminUrl", &R::admin_url),
             field("lastWorkedAt", &R::last_worked_at), field("createdAt", &R::created_at),
             field("updatedAt", &R::updated_at), field("archivedAt", &R::archived_at),
             field("isFavorite", &R::is_favorite), field("isGitRepository", &R::is_git_repository),
             field("hasGitRemote", &R::has_git_remote), field("tags", &R::tags));

// Apart from id and projectId these are the keys of CommandInput, in the same order. A new setting
// that callers may supply needs an entry in both tables.
KAVEL_RECORD(ProjectCommand, field("id", &R::id), field("projectId", &R::project_id),
             field("name", &R::name), field("command", &R::command),
             field("workingDirectory", &R::working_directory), field("commandType", &R::command_type),
             field("description", &R::description), field("sortOrder", &R::sort_order),
             field("isDefault", &R::is_default), field("stopOnFailure", &R::stop_on_failure),
             field("requireConfirmation", &R::require_confirmation));

// Shares only the port key with PortUsage, which has no id or projectId, so the port is what the
// two can be matched on.
KAVEL_RECORD(ProjectPort, field("id", &R::id), field("projectId", &R::project_id),
             field("port", &R::port), field("protocol", &R::protocol), field("label", &R::label),
             field("url", &R::url), field("required", &R::required));

// Has the three keys of DetectedTech, plus id, projectId and detected.
KAVEL_RECORD(TechStack, field("id", &R::id), field("projectId", &R::project_id),
             field("name", &R::name), field("version", &R::version), field("category", &R::category),
             field("detected", &R::detected));

// There is isSet but no entry for a variable's value; a member added to the struct for it would
// stay out of the JSON until it was listed here.
KAVEL_RECORD(ProjectEnvVar, field("id", &R::id), field("projectId", &R::project_id),
             field("key", &R::key), field("description", &R::description),
             field("required", &R::required), field("source", &R::source), field("isSet", &R::is_set));

KAVEL_RECORD(ProjectNote, field("id", &R::id), field("projectId", &R::project_id),
             field("title", &R::title), field("body", &R::body), field("noteType", &R::note_type),
             field("completedAt", &R::completed_at), field("createdAt", &R::created_at),
             field("updatedAt", &R::updated_at));

// Repeats the keys of ProjectNote with projectName put in third place. The tables are independent,
// so a key added to or renamed in one has to be changed in the other by hand.
KAVEL_RECORD(NoteWithProject, field("id", &R::id), field("projectId", &R::project_id),
             field("projectName", &R::project_name), field("title", &R::title),
             field("body", &R::body), field("noteType", &R::note_type),
             field("completedAt", &R::completed_at), field("createdAt", &R::created_at),
             field("updatedAt", &R::updated_at));

KAVEL_RECORD(WorkSession, field("id", &R::id), field("projectId", &R::project_id),
             field("startedAt", &R::started_at), field("endedAt", &R::ended_at),
             field("summary", &R::summary), field("nextAction", &R::next_action),
             field("gitDiffSummary", &R::git_diff_summary));

// The C library defines stdout and stderr as macros, hence the _text members; the keys are string
// literals, which macros do not touch.
KAVEL_RECORD(CommandRun, field("id", &R::id), field("projectId", &R::project_id),
             field("commandId", &R::command_id), field("sessionId", &R::session_id),
             field("command", &R::command), field("status", &R::status),
             field("stdout", &R::stdout_text), field("stderr", &R::stderr_text),
             field("exitCode", &R::exit_code), field("startedAt", &R::started_at),
             field("endedAt", &R::ended_at));

// productionUrl and stagingUrl are keys of Project as well, but each record writes its own
// members, and nothing in the tables keeps the two in step.
KAVEL_RECORD(Deployment, field("id", &R::id), field("projectId", &R::project_id),
             field("provider", &R::provider), field("productionUrl", &R::production_url),
             field("stagingUrl", &R::staging_url), field("dashboardUrl", &R::dashboard_url),
             field("deployCommand", &R::deploy_command), field("notes", &R::notes),
             field("lastDeployedAt", &R::last_deployed_at));

KAVEL_RECORD(SuggestedCommand, field("name", &R::name), field("command", &R::command),
             field("commandType", &R::command_type));

KAVEL_RECORD(DetectedTech, field("name", &R::name), field("version", &R::version),
             field("category", &R::category));

KAVEL_RECORD(DetectedEnvVar, field("key", &R::key), field("required", &R::required),
             field("source", &R::source), field("isSet", &R::is_set));

KAVEL_RECORD(DockerService, field("name", &R::name), field("image", &R::image),
             field("ports", &R::ports));

// services and dbServices are written from separate members; the table does not derive one from
// the other.
KAVEL_RECORD(DockerConfig, field("hasDockerfile", &R::has_dockerfile),
             field("composeFile", &R::compose_file), field("services", &R::services),
             field("dbServices", &R::db_services));

// The first seven keys are spelled as in ProjectInput, so renaming one here alone would break that
// match. A member that is itself a record, or a list of records, is written through its own table
// by recursion, so changing a key in that table changes this output too.
KAVEL_RECORD(ProjectAnalysis, field("name", &R::name), field("localPath", &R::local_path),
             field("primaryLanguage", &R::primary_language), field("framework", &R::framework),
             field("packageManager", &R::package_manager), field("githubUrl", &R::github_url),
             field("description", &R::description), field("hasReadme", &R::has_readme),
             field("techStacks", &R::tech_stacks), field("suggestedCommands", &R::suggested_commands),
             field("envVars", &R::env_vars), field("ports", &R::ports), field("docker", &R::docker),
             field("databases", &R::databases));

// append_json_value replaces bytes that are not valid UTF-8, so a path holding such bytes would
// reach the reader altered and no longer name the same directory. Keep pathNotUtf8 beside path, as
// the altered text alone does not reliably show this.
KAVEL_RECORD(ScanCandidate, field("path", &R::path), field("name", &R::name),
             field("hasGit", &R::has_git), field("hasPackageJson", &R::has_package_json),
             field("hasDocker", &R::has_docker), field("hasReadme", &R::has_readme),
             field("alreadyRegistered", &R::already_registered), field("hint", &R::hint),
             field("pathNotUtf8", &R::path_not_utf8));

KAVEL_RECORD(DiagnosticItem, field("key", &R::key), field("label", &R::label),
             field("level", &R::level), field("detail", &R::detail));

KAVEL_RECORD(PortUsage, field("port", &R::port), field("inUse", &R::in_use),
             field("processName", &R::process_name), field("pid", &R::pid), field("cwd", &R::cwd));

// status and state are different members with similar names; if their types are the same, swapping
// the two pointers would still compile.
KAVEL_RECORD(DockerContainer, field("id", &R::id), field("name", &R::name),
             field("image", &R::image), field("status", &R::status), field("state", &R::state),
             field("ports", &R::ports));

// uncommittedCount and uncommittedFiles are written independently, so a reader should not take the
// count for the length of the list on the strength of this table.
KAVEL_RECORD(GitStatus, field("isRepo", &R::is_repo), field("branch", &R::branch),
             field("remoteUrl", &R::remote_url), field("uncommittedCount", &R::uncommitted_count),
             field("lastCommitAt", &R::last_commit_at),
             field("lastCommitMessage", &R::last_commit_message), field("ahead", &R::ahead),
             field("behind", &R::behind), field("hasStash", &R::has_stash),
             field("uncommittedFiles", &R::uncommitted_files));

KAVEL_RECORD(RescanSummary, field("scanned", &R::scanned), field("updated", &R::updated),
             field("skipped", &R::skipped));

// If both members are integers, holding 3 and 120, the text is {"tables":3,"rows":120}, without
// blanks.
KAVEL_RECORD(RestoreSummary, field("tables", &R::tables), field("rows", &R::rows));

// Project's id, its four timestamps, its three flags and its tags have no entry here, so a reader
// walking this table does not look for them in the arguments.
KAVEL_RECORD(ProjectInput, field("name", &R::name), field("description", &R::description),
             field("localPath", &R::local_path), field("status", &R::status),
             field("primaryLanguage", &R::primary_language), field("framework", &R::framework),
             field("packageManager", &R::package_manager), field("githubUrl", &R::github_url),
             field("productionUrl", &R::production_url), field("stagingUrl", &R::staging_url),
             field("adminUrl", &R::admin_url));

KAVEL_RECORD(CommandInput, field("name", &R::name), field("command", &R::command),
             field("workingDirectory", &R::working_directory), field("commandType", &R::command_type),
             field("description", &R::description), field("sortOrder", &R::sort_order),
             field("isDefault", &R::is_default), field("stopOnFailure", &R::stop_on_failure),
             field("requireConfirmation", &R::require_confirmation));

// Leaves out the id, projectId and lastDeployedAt of Deployment; the other six keys match it in
// name and order.
KAVEL_RECORD(DeploymentInput, field("provider", &R::provider),
             field("productionUrl", &R::production_url), field("stagingUrl", &R::staging_url),
             field("dashboardUrl", &R::dashboard_url), field("deployCommand", &R::deploy_command),
             field("notes", &R::notes));

}  // namespace kavel
