/*
 * Turns an ExecConfig into what a child process needs: its arguments, environment and optional
 * working directory; nothing is started here. Subprocess::init takes over the configured
 * environment, adds the terminal type, search paths and shell features, and lets shell integration
 * replace the command. The configured env_pairs come after that and win over the earlier values;
 * PWD alone is written later. A terminfo path that is too long or a failed shell integration ends
 * init with an error, while an unknown program path or too long data directories cost a warning
 * and the variables concerned.
 */
#include "termio/subprocess.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/build_info.h"
#include "platform/global.h"
#include "platform/log.h"
#include "platform/passwd.h"
#include "termio/shell_integration.h"

extern char** environ;

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_exec";
constexpr size_t kPathBuffer = 1024;

// Compares whole items, so "/opt/a" is not found in "/opt/ab:/usr/bin". Empty items never match.
bool contains_entry(std::string_view list, std::string_view entry) {
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view item = list.substr(0, colon);
    if (!item.empty() && item == entry) return true;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

// The running program's resolved path, or nothing after a warning.
std::optional<std::string> executable_path() {
  char exe[kPathBuffer + 1];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  // readlink cuts a long path without telling and adds no terminator. A result that fills all 1024
  // bytes may have been cut, so it is refused like a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(exe) - 1) {
    log::warn(kScope, "failed to get halvane exe path err=error.NameTooLong");
    return std::nullopt;
  }
  exe[n] = '\0';
  char real[PATH_MAX];
  if (!realpath(exe, real)) {
    log::warn(kScope, "failed to get halvane exe path err=error.%s", errno == ENOENT ? "FileNotFound" : "Unexpected");
    return std::nullopt;
  }
  if (std::string_view(real).size() > kPathBuffer) {
    log::warn(kScope, "failed to get halvane exe path err=error.NameTooLong");
    return std::nullopt;
  }
  return std::string(real);
}

void set_terminal_type(const ExecConfig& config, EnvMap& env, Status& status) {
  if (config.resources_dir) {
    const std::string& dir = *config.resources_dir;
    log::info(kScope, "found Halvane resources dir: %s", dir.c_str());
    env["HALVANE_RESOURCES_DIR"] = dir;
    env["TERM"] = config.term;
    env["COLORTERM"] = "truecolor";
    // The terminfo folder lies beside the resources folder: /usr/share/halvane gives
    // /usr/share/terminfo.
    const std::string terminfo = parent_dir(dir) + "/terminfo";
    if (terminfo.size() >= kPathBuffer) {
      status = Error::NoSpaceLeft;
      return;
    }
    env["TERMINFO"] = terminfo;
    return;
  }
  log::warn(kScope, "halvane terminfo not found, using xterm-256color");
  const std::optional<std::string> exe = executable_path();
  const std::string above = exe ? parent_dir(*exe) : std::string("the program's folder");
  log::warn(kScope, "it is looked for as share/%s in each folder from %s up, or set HALVANE_RESOURCES_DIR",
            global::kTerminfoEntry, above.c_str());
  // Without our own terminfo, TERM must name an entry that systems commonly have, or programs
  // could not look up the terminal.
  env["TERM"] = "xterm-256color";
  env["COLORTERM"] = "truecolor";
}

void set_bin_dir(EnvMap& env) {
  const std::optional<std::string> exe = executable_path();
  if (!exe) return;
  const std::string dir = parent_dir(*exe);
  if (dir.empty()) return;
  env["HALVANE_BIN_DIR"] = dir;
  auto it = env.find("PATH");
  // A missing or empty PATH becomes the folder alone, since an empty item would mean the current
  // directory. Otherwise the folder goes last, so programs found earlier keep their place, and it
  // is not added twice.
  if (it == env.end() || it->second.empty()) {
    env["PATH"] = dir;
  } else if (!contains_entry(it->second, dir)) {
    it->second += ":" + dir;
  }
}

void set_data_dirs(const std::string& resources, EnvMap& env) {
  const std::string data = resources + "/..";
  if (data.size() >= kPathBuffer) {
    log::warn(kScope, "error building XDG_DATA_DIRS; err=error.NoSpaceLeft");
  } else {
    auto it = env.find("XDG_DATA_DIRS");
    if (it == env.end()) {
      // Setting this variable replaces the standard's default folders, so they are written out
      // when it was unset.
      env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share:" + data;
    } else if (it->second.empty()) {
      it->second = data;
    } else {
      it->second += ":" + data;
    }
  }
  const std::string man = resources + "/../man";
  if (man.size() >= kPathBuffer) {
    log::warn(kScope, "error building MANPATH; man pages may not be available; err=error.NoSpaceLeft");
    return;
  }
  auto it = env.find("MANPATH");
  // With MANPATH unset the value starts with a colon, which man reads as its default search path;
  // without it the system's pages would vanish.
  env["MANPATH"] = (it == env.end() ? std::string() : it->second) + ":" + man;
}

// On Linux there is no login wrapper that works without root: a shell
// command runs in bash made a login shell by `exec -l`, a direct command runs
// as it is.
std::vector<std::string> argument_vector(const config::Command& command) {
  const passwd::Entry user = passwd::get();
  const bool login = user.name.has_value() && !user.name->empty();
  if (!login) log::warn(kScope, "failed to get username, not using a login shell");
  if (command.tag == config::Command::Tag::direct) {
    if (command.argv.empty()) return {"/bin/sh"};
    return command.argv;
  }
  if (login && access("/bin/bash", X_OK) == 0) {
    // The outer bash skips its own startup files and is then replaced by the command, which exec
    // -l starts as a login shell. This needs a user name and an executable /bin/bash; otherwise
    // plain sh runs the command.
    return {"/bin/bash", "--noprofile", "--norc", "-c", "exec -l " + command.shell};
  }
  return {"/bin/sh", "-c", command.shell};
}

}  // namespace

EnvMap process_env() {
  EnvMap env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // Splits at the first equals sign, so A=b=c gives A the value b=c. For a repeated name emplace
    // keeps the first entry.
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

// Trailing slashes are ignored: "/usr/bin/" gives "/usr". "/usr" and "/" both give "/", and a name
// without a slash gives an empty string.
std::string parent_dir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string shell_features(const config::ShellIntegrationFeatures& f, std::optional<bool> cursor_blink) {
  using F = config::ShellIntegrationFeatures;
  std::string out;
  const auto add = [&](const char* word) {
    if (!out.empty()) out += ',';
    out += word;
  };
  // Steady needs a blink setting that is explicitly false; an unset one counts as blinking.
  if (f.has(F::cursor)) add(cursor_blink.has_value() && !*cursor_blink ? "cursor:steady" : "cursor:blink");
  if (f.has(F::path)) add("path");
  if (f.has(F::ssh_env)) add("ssh-env");
  if (f.has(F::ssh_terminfo)) add("ssh-terminfo");
  if (f.has(F::sudo)) add("sudo");
  if (f.has(F::title)) add("title");
  return out;
}

Result<Subprocess> Subprocess::init(ExecConfig config) {
  // Only env is moved out; the other fields of config are still read below.
  EnvMap env = std::move(config.env);
  Status status;
  set_terminal_type(config, env, status);
  if (!status) return status.error();
  set_bin_dir(env);
  if (config.resources_dir) set_data_dirs(*config.resources_dir, env);

  env["TERM_PROGRAM"] = "halvane";
  env["TERM_PROGRAM_VERSION"] = build_info::version();
  // An inherited value would make programs take this terminal for one built on VTE.
  env.erase("VTE_VERSION");

  const std::string features = shell_features(config.shell_integration_features, config.cursor_blink);
  if (!features.empty()) env["HALVANE_SHELL_FEATURES"] = features;

  config::Command command;
  if (config.command) {
    command = *config.command;
  } else {
    command.tag = config::Command::Tag::shell;
    command.shell = "sh";
  }
  auto integrated = setup_shell_integration(config.shell_integration, config.resources_dir, command, env);
  if (!integrated) return integrated.error();
  if (*integrated) command = std::move((*integrated)->command);

  for (const auto& [key, value] : config.env_pairs) env[key] = value;

  Subprocess sub;
  sub.args = argument_vector(command);
  if (config.working_directory) {
    sub.cwd = *config.working_directory;
    // Written after env_pairs, so that PWD agrees with the folder the child starts in.
    env["PWD"] = *sub.cwd;
  }
  sub.env = std::move(env);
  return sub;
}

}  // namespace halvane::termio
