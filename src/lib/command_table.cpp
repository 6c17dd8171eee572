// The command table. Each line names a command, the plain function that does
// its work, and its parameters in order: the managed states, the application
// handle and the calling window first, then the arguments by key and kind.
// A command whose module is not built yet is `pending` with its full
// parameter list, so its arguments are already checked.

#include "lib/command_table.h"

#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"

namespace kavel {

using namespace dispatch;

namespace {
constexpr const char* kTerminalUnavailable = "Halvane could not create the embedded terminal.";
}  // namespace

std::vector<Command> command_table() {
  return {
      // Projects and tags
      call("list_projects", &list_projects, db),
      call("get_project", &get_project, db, i64("id")),
      call("create_project", &create_project, db, record<ProjectInput>("input")),
      call("update_project", &update_project, db, i64("id"), record<ProjectInput>("input")),
      call("delete_project", &delete_project, db, i64("id")),
      call("set_project_status", &set_project_status, db, i64("id"), text("status")),
      call("set_project_favorite", &set_project_favorite, db, i64("id"), boolean("isFavorite")),
      call("touch_last_worked", &touch_last_worked, db, i64("id")),
      call("list_all_tags", &list_all_tags, db),
      call("list_project_tags", &list_project_tags, db, i64("projectId")),
      call("add_project_tag", &add_project_tag, db, i64("projectId"), text("name")),
      call("remove_project_tag", &remove_project_tag, db, i64("projectId"), i64("tagId")),
      // Project commands, ports, stacks, environment variables, deployments
      call("list_project_commands", &list_project_commands, db, i64("projectId")),
      call("create_project_command", &create_project_command, db, i64("projectId"), record<CommandInput>("input")),
      call("update_project_command", &update_project_command, db, i64("id"), record<CommandInput>("input")),
      call("delete_project_command", &delete_project_command, db, i64("id")),
      call("list_project_ports", &list_project_ports, db, i64("projectId")),
      call("add_project_port", &add_project_port, db, i64("projectId"), u16("port"), text("label")),
      call("delete_project_port", &delete_project_port, db, i64("id")),
      call("list_all_ports", &list_all_ports, db),
      call("list_tech_stacks", &list_tech_stacks, db, i64("projectId")),
      call("list_project_env_vars", &list_project_env_vars, db, i64("projectId")),
      call("sync_env_vars", &sync_env_vars, db, i64("projectId"), list<DetectedEnvVar>("vars")),
      call("list_deployments", &list_deployments, db, i64("projectId")),
      call("create_deployment", &create_deployment, db, i64("projectId"), record<DeploymentInput>("input")),
      call("update_deployment", &update_deployment, db, i64("id"), record<DeploymentInput>("input")),
      call("delete_deployment", &delete_deployment, db, i64("id")),
      // Notes, note images, work sessions, command runs
      pending("list_project_notes", db, i64("projectId")),
      pending("list_all_notes", db),
      pending("create_project_note", db, i64("projectId"), text("title"), text("body"), text("noteType")),
      pending("update_project_note", db, i64("id"), text("title"), text("body"), text("noteType")),
      pending("set_project_note_completed", db, i64("id"), boolean("completed")),
      pending("delete_project_note", db, i64("id")),
      pending("import_note_image_from_path", db, text("path")),
      pending("import_note_image_bytes", db, text("mime"), text("dataBase64")),
      pending("get_note_image", db, i64("id")),
      pending("start_work_session", db, i64("projectId")),
      pending("end_work_session", db, i64("id"), text("summary"), text("nextAction"), text("gitDiffSummary")),
      pending("list_work_sessions", db, i64("projectId")),
      pending("list_command_runs", db, i64("projectId"), opt_i64("limit")),
      // Settings, registration and rescan, backup
      pending("get_settings", db),
      pending("set_setting", db, text("key"), text("value")),
      pending("register_analyzed_project", db, record<ProjectAnalysis>("analysis")),
      pending("rescan_project", db, i64("id")),
      pending("rescan_all_projects", db),
      pending("create_backup", db, text("appVersion")),
      pending("restore_backup", db, text("json")),
      // Tray, launcher and application actions
      pending("refresh_tray_menu", app),
      pending("close_launcher", app),
      pending("dispatch_app_action", app, raw_json("action")),
      // Analysis and developer tools
      pending("analyze_project", text("path")),
      pending("read_readme", text("path")),
      pending("scan_directory", db, text("basePath"), opt_u32("maxDepth")),
      pending("run_diagnostics", db, i64("projectId")),
      pending("generate_env_example", text("path")),
      pending("run_command", app, db, procs, i64("projectId"), text("command"), text("cwd"),
              opt_i64("commandId"), opt_i64("sessionId")),
      pending("stop_process", procs, i64("runId")),
      pending("get_running_processes", procs),
      pending("get_running_project_ids", db, procs),
      pending("is_dangerous_command", text("command")),
      pending("check_port", u16("port")),
      pending("list_used_ports", list<uint16_t>("ports")),
      pending("kill_process_by_pid", i64("pid")),
      pending("get_git_status", text("path")),
      pending("get_git_diff_summary", text("path")),
      pending("docker_compose_up", text("path")),
      pending("docker_compose_down", text("path")),
      pending("docker_compose_logs", text("path")),
      pending("list_docker_containers", text("path")),
      pending("check_docker_status"),
      pending("open_in_editor", text("path"), text("editor")),
      pending("open_in_finder", text("path")),
      pending("open_in_terminal", text("path"), text("terminalApp")),
      pending("open_terminal_with_command", text("path"), text("terminalApp"), text("command")),
      pending("open_index_html", text("rootPath")),
      pending("project_has_index_html", text("rootPath")),
      pending("open_url", text("url")),
      pending("copy_to_clipboard", text("text")),
      // Project files and agent sessions
      pending("list_directory", text("rootPath"), opt_text("relativePath")),
      pending("read_project_file", text("rootPath"), text("relativePath")),
      pending("read_ai_config_file", text("rootPath"), text("relativePath")),
      pending("read_project_file_bytes", text("rootPath"), text("relativePath")),
      pending_pool("list_ai_config_files", "AI config scan failed: ", text("rootPath")),
      pending_pool("create_ai_config_file", "create config file failed: ", text("rootPath"), text("relativePath"),
                   text("content")),
      pending_pool("list_agent_sessions", "agent session scan failed: ", text("rootPath"),
                   list<std::string>("tools")),
      // Embedded terminal
      failing("show_embedded_terminal", kTerminalUnavailable, window, i64("projectId"), text("workingDirectory"),
              f64("x"), f64("y"), f64("width"), f64("height")),
      failing("hide_embedded_terminal", kTerminalUnavailable, window, i64("projectId")),
      failing("reset_embedded_terminal", kTerminalUnavailable, window, i64("projectId")),
  };
}

}  // namespace kavel
