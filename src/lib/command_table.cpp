// The command table. Each line names a command, the plain function that does
// its work, and its parameters in order: the managed states, the application
// handle and the calling window first, then the arguments by key and kind.
// Commands that wait for another program (git, docker, the login shell, a
// program started for the user through its start), walk other tools' stores,
// list a project's folders or read and write a whole catalogue (backup,
// restore) run on the worker pool, so that the main loop, and with it every
// other call and every terminal, never waits for them.

#include "lib/command_table.h"

#include "commands/analyzer/analysis.h"
#include "commands/analyzer/scan.h"
#include "commands/diagnostics/diagnostics.h"
#include "commands/diagnostics/env_template.h"
#include "commands/docker/docker.h"
#include "commands/external/external.h"
#include "commands/files/files.h"
#include "commands/sessions/agent_sessions.h"
#include "commands/terminal/terminal_commands.h"
#include "commands/git/git_status.h"
#include "commands/ports/ports.h"
#include "commands/projects/backup.h"
#include "commands/projects/notes.h"
#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"
#include "commands/projects/registration.h"
#include "commands/projects/settings.h"
#include "commands/runner/runner.h"
#include "commands/tray/launcher.h"
#include "commands/tray/tray_icon.h"

namespace kavel {

using namespace dispatch;

// The rows hold no App, store or window: their functions capture nothing, and each call brings
// these in its CallContext. So the table can be built before an App exists. A Dispatcher takes the
// vector over and indexes it by name with pointers into it, so rows must not be added or moved
// afterwards. That index keeps the first row of a name; a later row with the same name would never
// be reached. Names match byte for byte.
std::vector<Command> command_table() {
  // Parameters are matched to the function's arguments by position, while the page's values are
  // found by key. For {"id":3,"isFavorite":true} the set_project_favorite row passes the store, 3
  // and true. Two keys of one kind swapped, such as title and body, still compile and put each
  // text in the other's place. The function runs only once every parameter is built. A pool row's
  // prefix goes before the text of an exception that is no AppError; an AppError's text and an
  // argument failure go out without it.
  return {
      // Projects and tags
      call("list_projects", [](Db& store) { return dispatch::JsonText{list_projects_json(store)}; }, db),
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
      call("list_project_notes", &list_project_notes, db, i64("projectId")),
      call("list_all_notes", &list_all_notes, db),
      call("create_project_note", &create_project_note, db, i64("projectId"), text("title"), text("body"), text("noteType")),
      call("update_project_note", &update_project_note, db, i64("id"), text("title"), text("body"), text("noteType")),
      call("set_project_note_completed", &set_project_note_completed, db, i64("id"), boolean("completed")),
      call("delete_project_note", &delete_project_note, db, i64("id")),
      call("import_note_image_from_path", &import_note_image_from_path, db, text("path")),
      call("import_note_image_bytes", &import_note_image_bytes, db, text("mime"), text("dataBase64")),
      call("get_note_image", &get_note_image, db, i64("id")),
      call("start_work_session", &start_work_session, db, i64("projectId")),
      call("end_work_session", &end_work_session, db, i64("id"), text("summary"), text("nextAction"), text("gitDiffSummary")),
      call("list_work_sessions", &list_work_sessions, db, i64("projectId")),
      call("list_command_runs", &list_command_runs, db, i64("projectId"), opt_i64("limit")),
      // Settings, registration and rescan, backup
      call("get_settings", &get_settings, db),
      call("set_setting",
           [](App& a, Db& store, const std::string& key, const std::string& value) {
             // Storing comes before the rebuild because refresh_tray_menu is given only the App,
             // not the new value: it has to find the language already stored. With ja as the
             // value, the tray's first label is Japanese before the page has its answer, since a
             // call row answers after its function returns. An exception from storing leaves the
             // lambda here, so the tray is not rebuilt for a value that was not kept.
             set_setting(store, key, value);
             // The tray speaks the page's language from now on, not from the next periodic rebuild.
             if (key != "language") return;
             // By now the setting is stored, so a tray that cannot be rebuilt must not turn the
             // answer into an error: the page would take the save as failed. Only AppError is held
             // back. Any other exception reaches the dispatcher, which answers with its text.
             try {
               // Runs once for each stored language, even when the value equals the old one, since
               // nothing here compares them. The page can ask for the same rebuild without storing
               // anything, through the refresh_tray_menu row below.
               refresh_tray_menu(a);
             } catch (const AppError&) {
               // The periodic rebuild tries again.
             }
           },
           app, db, text("key"), text("value")),
      call("register_analyzed_project", &register_analyzed_project, db, record<ProjectAnalysis>("analysis")),
      // An analysis asks the login shell which interpreters it finds.
      pool("rescan_project", "rescan failed: ", &rescan_project, db, i64("id")),
      pool("rescan_all_projects", "rescan failed: ", &rescan_all_projects, db),
      pool("create_backup", "backup stopped: ",
           [](Db& store, const std::string& app_version) {
             // The document comes back already written as one JSON string, quotes and escapes
             // included, and JsonText sends that text as it stands. Returned as a plain string it
             // would be quoted and escaped a second time, and the page would read a string holding
             // another string. The answer can be put unchanged after "json": in the body of
             // restore_backup.
             return dispatch::JsonText{create_backup_json_string(store, app_version)};
           },
           db, text("appVersion")),
      pool("restore_backup", "restore stopped: ",
           [](Db& store, const JsonStringView& document) { return restore_backup(store, document); }, db,
           streamed_text("json")),
      // Tray, launcher and application actions
      call("refresh_tray_menu", &refresh_tray_menu, app),
      call("close_launcher", &close_launcher, app),
      call("launcher_ready", &launcher_ready, app, opt_i64("show")),
      pool("launcher_shortcuts", "launcher shortcuts failed: ", &launcher_shortcuts, app),
      call("dispatch_app_action", &dispatch_app_action, app, record<AppAction>("action")),
      // Analysis and developer tools
      pool("analyze_project", "analysis failed: ", &analyzer::run_analysis, text("path")),
      call("read_readme", &analyzer::read_readme, text("path")),
      call("scan_directory", &analyzer::scan_directory, db, text("basePath"), opt_u32("maxDepth")),
      pool("run_diagnostics", "diagnostics failed: ", &run_diagnostics, db, i64("projectId")),
      call("generate_env_example", &generate_env_example, text("path")),
      call("run_command", [](App& a, Db& d, RunningProcesses& p, int64_t project_id, const std::string& command,
                             const std::string& cwd, std::optional<int64_t> command_id,
                             std::optional<int64_t> session_id) {
        // The event sink has no parameter kind of its own, so the row asks for the App and takes
        // the sink from it when the call runs; a bare function address could not do that. The
        // lambda's arguments must follow the row's order: app, db, procs, then the five keys. The
        // last two are optional: {"projectId":1,"command":"ls","cwd":"/p"} passes no value for
        // either id, and so would null.
        return run_command(d, p, a.events(), project_id, command, cwd, command_id, session_id);
      }, app, db, procs, i64("projectId"), text("command"), text("cwd"), opt_i64("commandId"), opt_i64("sessionId")),
      call("stop_process", &stop_process, procs, i64("runId")),
      call("get_running_processes", &get_running_processes, procs),
      call("get_run_output", &get_run_output, procs, i64("runId")),
      call("get_running_project_ids", &get_running_project_ids, db, procs),
      call("is_dangerous_command", &is_dangerous_command, text("command")),
      call("check_port", &check_port, u16("port")),
      call("list_used_ports", &list_used_ports, list<uint16_t>("ports")),
      call("kill_process_by_pid", &kill_process_by_pid, i64("pid")),
      pool("get_git_status", "git status failed: ", &get_git_status, text("path")),
      pool("get_git_diff_summary", "git diff failed: ", &get_git_diff_summary, text("path")),
      pool("docker_compose_up", "docker failed: ", &docker_compose_up, text("path")),
      pool("docker_compose_down", "docker failed: ", &docker_compose_down, text("path")),
      pool("docker_compose_logs", "docker failed: ", &docker_compose_logs, text("path")),
      pool("list_docker_containers", "docker failed: ", &list_docker_containers, text("path")),
      pool("check_docker_status", "docker failed: ", &check_docker_status),
      pool("open_in_editor", "open in editor failed: ", &open_in_editor, text("path"), text("editor")),
      pool("open_in_finder", "open in file manager failed: ", &open_in_finder, text("path")),
      pool("open_in_terminal", "open in terminal failed: ", &open_in_terminal, text("path"), text("terminalApp")),
      pool("open_terminal_with_command", "open in terminal failed: ", &open_terminal_with_command, text("path"),
           text("terminalApp"), text("command")),
      pool("open_index_html", "open index.html failed: ", &open_index_html, text("rootPath")),
      call("project_has_index_html", &project_has_index_html, text("rootPath")),
      pool("open_url", "open url failed: ", &open_url, text("url")),
      pool("copy_to_clipboard", "copy to clipboard failed: ", &copy_to_clipboard, text("text")),
      // Project files and agent sessions
      pool("list_directory", "directory listing failed: ", &files::list_directory, text("rootPath"),
           opt_text("relativePath")),
      call("read_project_file", &files::read_project_file, text("rootPath"), text("relativePath")),
      call("read_ai_config_file", &files::read_ai_config_file, text("rootPath"), text("relativePath")),
      call("read_project_file_bytes", [](const std::string& root, const std::string& rel) {
        // RawBytes gives the answer the kind bytes, so the file's content goes out unchanged. A
        // plain string result would be written as JSON text, which cannot carry bytes that are no
        // UTF-8. A file holding a, NUL and b is answered as exactly those three bytes.
        return RawBytes{files::read_project_file_bytes(root, rel)};
      }, text("rootPath"), text("relativePath")),
      pool("list_ai_config_files", "AI config scan failed: ", &files::list_ai_config_files, text("rootPath")),
      pool("create_ai_config_file", "create config file failed: ", &files::create_ai_config_file, text("rootPath"), text("relativePath"),
                   text("content")),
      pool("list_agent_sessions", "agent session scan failed: ", &list_agent_sessions, text("rootPath"),
                   list<std::string>("tools")),
      // Embedded terminal
      call("show_embedded_terminal", &terminal::show_embedded_terminal, terminals, window, i64("projectId"),
           text("workingDirectory"), f64("x"), f64("y"), f64("width"), f64("height")),
      call("hide_embedded_terminal", &terminal::hide_embedded_terminal, terminals, i64("projectId")),
      call("reset_embedded_terminal", &terminal::reset_embedded_terminal, terminals, i64("projectId")),
      call("embedded_terminal_frame", &terminal::embedded_terminal_frame, terminals, i64("projectId")),
      call("embedded_terminal_text", &terminal::embedded_terminal_text, terminals, i64("projectId")),
      call("page_frame_drawn", &terminal::page_frame_drawn, terminals, window, i64("id")),
  };
}

}  // namespace kavel
