#include "commands/external/external.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "commands/external/user_program.h"
#include "commands/git/tool_run.h"
#include "commands/runner/child_process.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "common/home_path.h"
#include "common/project_tree.h"

namespace kavel {

namespace fs = std::filesystem;

namespace {

struct Editor {
  const char* id;
  const char* tool;        // its command-line tool
  const char* app_name;
  const char* desktop_id;  // its desktop entry, for starting it without the tool
};

constexpr Editor kEditors[] = {
    {"vscode", "code", "Visual Studio Code", "code.desktop"},
    {"cursor", "cursor", "Cursor", "cursor.desktop"},
    {"zed", "zed", "Zed", "dev.zed.Zed.desktop"},
};

// How each terminal emulator is told its folder, and what comes before the
// program it should run instead of the user's shell.
struct Terminal {
  const char* name;
  std::vector<std::string> (*folder_args)(const std::string& folder);
  std::vector<std::string> run_args;
};

const std::vector<Terminal>& terminals() {
  static const std::vector<Terminal> table = {
      // Debian's choice of the user's terminal; it promises only "-e", so it
      // starts in its own working directory like xterm.
      {"x-terminal-emulator", [](const std::string&) -> std::vector<std::string> { return {}; }, {"-e"}},
      {"gnome-terminal", [](const std::string& d) -> std::vector<std::string> { return {"--working-directory=" + d}; }, {"--"}},
      {"konsole", [](const std::string& d) -> std::vector<std::string> { return {"--workdir", d}; }, {"-e"}},
      {"xfce4-terminal", [](const std::string& d) -> std::vector<std::string> { return {"--working-directory=" + d}; }, {"-x"}},
      {"kitty", [](const std::string& d) -> std::vector<std::string> { return {"--directory", d}; }, {}},
      {"alacritty", [](const std::string& d) -> std::vector<std::string> { return {"--working-directory", d}; }, {"-e"}},
      {"wezterm", [](const std::string& d) -> std::vector<std::string> { return {"start", "--cwd", d}; }, {"--"}},
      {"foot", [](const std::string& d) -> std::vector<std::string> { return {"--working-directory=" + d}; }, {}},
      // xterm has no folder option: it starts in its own working directory.
      {"xterm", [](const std::string&) -> std::vector<std::string> { return {}; }, {"-e"}},
  };
  return table;
}

const Terminal& resolve_terminal(const std::string& name) {
  if (name.empty() || name == "Terminal") {
    for (const auto& t : terminals())
      if (find_in_path(t.name)) return t;
    std::string tried;
    for (const auto& t : terminals()) tried += (tried.empty() ? "" : ", ") + std::string(t.name);
    throw AppError::other("Could not open a terminal: tried " + tried +
                          "; install a terminal emulator (for example xterm)");
  }
  for (const auto& t : terminals())
    if (name == t.name) return t;
  throw AppError::other("unsupported terminal: " + name);
}

// Starts the program for the user with the null device as input and waits
// through its start: its wait status when it ended by then.
std::optional<int> start(const std::vector<std::string>& argv, const std::string& cwd = {}, Stdio out = Stdio::inherit,
                         Stdio err = Stdio::inherit) {
  return start_for_user({.argv = argv, .cwd = cwd, .in = Stdio::null, .out = out, .err = err});
}

bool succeeded(int status) { return exit_code_of(status) == 0; }

// Whether a program failed at its start; one that runs on has started.
bool failed(const std::optional<int>& ended) { return ended && !succeeded(*ended); }

std::string absolute(const std::string& path) { return fs::absolute(fs::path(path)).string(); }

bool is_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> find_desktop_file(const std::string& desktop_id) {
  std::vector<fs::path> dirs = {xdg_data_home()};
  for (fs::path& dir : xdg_data_dirs()) dirs.push_back(std::move(dir));
  for (const auto& dir : dirs) {
    fs::path file = dir / "applications" / desktop_id;
    if (is_file(file)) return file;
  }
  return std::nullopt;
}

[[noreturn]] void editor_not_started(const Editor& editor, const std::string& why) {
  throw AppError::other(std::string("Could not start the editor ") + editor.app_name + ": " + why);
}

// Starts a program of the editor's; a program that cannot be started is the
// editor's failure, said in its words.
std::optional<int> start_for_editor(const Editor& editor, const std::vector<std::string>& argv) {
  try {
    return start(argv);
  } catch (const AppError& e) {
    editor_not_started(editor, "\"" + argv[0] + "\" could not be run: " + e.cause());
  }
}

// Starts the editor through its desktop entry, for when its tool is not
// there (no `tool_status`) or failed with `tool_status`.
void open_app(const Editor& editor, const std::string& path, std::optional<int> tool_status = std::nullopt) {
  auto file = find_desktop_file(editor.desktop_id);
  if (!file && !tool_status) {
    editor_not_started(editor, std::string("it is not installed (no \"") + editor.tool + "\" command and no " +
                                   editor.desktop_id + " entry)");
  }
  if (!file) {
    editor_not_started(editor, std::string("\"") + editor.tool + "\" failed: exit code " +
                                   exit_code_text(*tool_status) + ", and there is no " + editor.desktop_id + " entry");
  }
  const std::optional<int> gio = start_for_editor(editor, {"gio", "launch", file->string(), absolute(path)});
  if (failed(gio)) {
    editor_not_started(
        editor, std::string("gio launch \"") + editor.desktop_id + "\" failed: exit code " + exit_code_text(*gio));
  }
}

// Opens `target` in the desktop's default application for it, through
// xdg-open or else gio; `needed` names what must be installed for it.
void open_with_default_app(const std::string& target, const std::string& failure, const std::string& needed,
                           const std::string& tried_before = "") {
  if (find_in_path("xdg-open")) {
    const std::optional<int> status = start({"xdg-open", target});
    if (!failed(status)) return;
    // 3 is xdg-open's "no program found for it".
    throw AppError::other(failure + "exit code " + exit_code_text(*status) +
                          (exit_code_of(*status) == 3 ? "; xdg-open found no program for it: install " + needed : ""));
  }
  if (find_in_path("gio")) {
    const std::optional<int> status = start({"gio", "open", target});
    if (!failed(status)) return;
    throw AppError::other("Could not open " + target + ": gio open failed: exit code " + exit_code_text(*status) +
                          "; install " + needed);
  }
  throw AppError::other("Could not open " + target + ": tried " + tried_before + "xdg-open and gio; install xdg-utils");
}

void start_terminal(const std::string& terminal_app, const std::string& path,
                    const std::optional<std::string>& command) {
  std::string folder = absolute(path);
  const std::string name = resolve_terminal(terminal_app).name;
  if (!find_in_path(name)) {
    throw AppError::other("Could not open " + name + ": it is not installed; install it or choose another terminal");
  }
  // A terminal that cannot show its window (no display) ends at once.
  const std::optional<int> status =
      start(terminal_argv(terminal_app, folder, command), folder, Stdio::null, Stdio::null);
  if (failed(status)) throw AppError::other("Could not open " + name + ": exit code " + exit_code_text(*status));
}

}  // namespace

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string command_line_in(const std::string& folder, const std::string& command) {
  return "cd " + shell_quote(folder) + " && " + command;
}

std::vector<std::string> terminal_names() {
  std::vector<std::string> names;
  for (const auto& t : terminals()) names.emplace_back(t.name);
  return names;
}

std::vector<std::string> terminal_argv(const std::string& terminal, const std::string& folder,
                                       const std::optional<std::string>& command) {
  const Terminal& t = resolve_terminal(terminal);
  std::vector<std::string> argv = {t.name};
  for (auto& arg : t.folder_args(folder)) argv.push_back(std::move(arg));
  if (command) {
    // Like a command typed into the terminal: when it ends, the user's
    // shell takes over the window (a newline, so a trailing comment in the
    // command cannot swallow it).
    std::string shell = login_shell();
    argv.insert(argv.end(), t.run_args.begin(), t.run_args.end());
    argv.insert(argv.end(), {shell, "-l", "-c", command_line_in(folder, *command) + "\nexec " + shell_quote(shell) + " -l"});
  }
  return argv;
}

std::string file_uri(const std::string& absolute_path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute_path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

void open_in_editor(const std::string& path, const std::string& editor_id) {
  const Editor* editor = nullptr;
  for (const auto& e : kEditors)
    if (editor_id == e.id) editor = &e;
  if (!editor) throw AppError::other("unsupported editor: " + editor_id);

  const auto tool = login_shell_finds(editor->tool);
  if (!tool) return open_app(*editor, path);
  // "--": a path that begins with "-" is still a path.
  const std::optional<int> status = start_for_editor(*editor, {*tool, "--", path});
  if (failed(status)) open_app(*editor, path, status);
}

void open_in_finder(const std::string& path) {
  std::string target = absolute(path);
  try {
    // Still waiting for its answer when the window ends: the file manager
    // is taking its time to start, and shows the item once it has.
    const std::optional<int> status =
        start({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
               "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
               "['" + file_uri(target) + "']", "''"},
              {}, Stdio::null, Stdio::null);
    if (!failed(status)) return;
  } catch (const AppError&) {
    // No gdbus: open the folder instead.
  }
  struct stat st;
  bool is_dir = ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  open_with_default_app(is_dir ? target : fs::path(target).parent_path().string(), "xdg-open failed: ",
                        "a file manager", "the file manager over D-Bus, ");
}

void open_in_terminal(const std::string& path, const std::string& terminal_app) {
  start_terminal(terminal_app, path, std::nullopt);
}

void open_terminal_with_command(const std::string& path, const std::string& terminal_app,
                                const std::string& command) {
  start_terminal(terminal_app, path, command);
}

bool project_has_index_html(const std::string& root_path) {
  // The project's own page: an index.html whose link leads out of it is not.
  const auto tree = ProjectTree::open(root_path);
  return tree && tree->kind("index.html") == EntryKind::file;
}

void open_index_html(const std::string& root_path) {
  if (!project_has_index_html(root_path))
    throw AppError::other("index.html not found in the project root");
  open_with_default_app(absolute((fs::path(root_path) / "index.html").string()), "open index.html failed: ",
                        "a web browser");
}

void open_url(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    throw AppError::other("unsupported URL scheme (only http/https allowed): " + url);
  open_with_default_app(url, "open url failed: ", "a web browser");
}

namespace {

// Hands the text to the clipboard tool on its input and waits for it to take
// it, until the tools' deadline: a tool stuck on the display holds a worker
// no longer. Its wait status, none when it overran (it is killed then), and
// the errno of a failed write.
struct Handed {
  std::optional<int> status;
  int write_error = 0;
};

Handed hand_to(Spawned& child, const std::string& text) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point due = Clock::now() + kToolDeadline;
  const UniqueFd pidfd = open_pidfd(child.pid);
  Handed handed;
  size_t done = 0;
  if (text.empty()) child.in.reset();
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(child.pid, &status, WNOHANG);
    if (ended == child.pid || (ended < 0 && errno != EINTR)) {
      handed.status = status;
      return handed;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{child.in.get(), POLLOUT, 0}, {pidfd.get(), POLLIN, 0}};
    // Without a pidfd the end is looked for now and then.
    const int wait_ms = pidfd ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
    if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) break;
    if (child.in && fds[0].revents != 0) {
      // A pipe that polls writable takes up to PIPE_BUF bytes without waiting.
      const std::string piece = text.substr(done, PIPE_BUF);
      handed.write_error = write_all(child.in.get(), piece);
      done += piece.size();
      if (done == text.size() || handed.write_error) child.in.reset();
    }
  }
  ::kill(child.pid, SIGKILL);
  wait_for(child.pid);
  return handed;
}

}  // namespace

void copy_to_clipboard(const std::string& text) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::vector<std::string> argv = wayland && *wayland && find_in_path("wl-copy")
                                      ? std::vector<std::string>{"wl-copy"}
                                      : std::vector<std::string>{"xclip", "-selection", "clipboard"};
  // The tool keeps serving the clipboard after we are done with it, so it
  // must not hold on to our output streams.
  Spawned child = spawn(
      {.argv = argv, .cwd = {}, .in = Stdio::pipe, .out = Stdio::null, .err = Stdio::null, .new_process_group = false});
  const Handed handed = hand_to(child, text);
  if (!handed.status) throw AppError::other(tools::overran_text(argv[0], kToolDeadline));
  // A tool that failed before it read the text also breaks our pipe: its own
  // failure is the one to report.
  if (!succeeded(*handed.status))
    throw AppError::other(argv[0] + " failed: exit code " + exit_code_text(*handed.status));
  if (handed.write_error) throw AppError::io(handed.write_error);
}

}  // namespace kavel
