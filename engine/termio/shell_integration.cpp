/*
 * Chooses a shell from the setting or from the command's first word, then lets that shell's setup
 * step edit the environment map in place and hand back the command to run. Three outcomes travel
 * through the nested return type: an error, an empty optional (keep the original command), or a
 * command. The setup steps build a path under the resources directory, check that it opens, and
 * only then point the shell's own variable at it. They dereference the resources directory
 * unchecked, so they rely on the entry function having turned away a missing one.
 */
#include "termio/shell_integration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log.h"
#include "platform/os_dirs.h"
#include "platform/shell.h"
#include "termio/errno_name.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_exec";
constexpr size_t kPathBuffer = 1024;
constexpr size_t kInjectBuffer = 32;

// Opens `path` (a directory when asked), closes it again; false after the
// warning when it cannot be opened. A path that fills the whole buffer leaves
// no room for its terminator and fails as too long.
bool can_open(const std::string& path, bool directory) {
  int fd = -1;
  // Preset for the branch that never calls open, so an overlong path is logged as a name that is
  // too long and not with a stale errno.
  int code = ENAMETOOLONG;
  if (path.size() < kPathBuffer) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    code = errno;
  }
  if (fd < 0) {
    log::warn("shell_integration", "unable to open %s: error.%s", path.c_str(), errno_error_name(code));
    return false;
  }
  close(fd);
  return true;
}

// Joins without adding a separator, so `tail` must bring its own leading slash. Exactly 1024 bytes
// still pass here; can_open then refuses that length, which ends in "not integrated" where 1025
// bytes end in an error.
Result<std::string> build_path(std::string_view base, std::string_view tail) {
  std::string path(base);
  path += tail;
  if (path.size() > kPathBuffer) return Error::NoSpaceLeft;
  return path;
}

// An argv command is taken word for word and never split again, so an argument with blanks stays
// one argument.
std::vector<std::string> words_of(const config::Command& command) {
  if (command.tag == config::Command::Tag::direct) return command.argv;
  return split_words(command.shell);
}

config::Command shell_command(std::string text) {
  config::Command c;
  c.tag = config::Command::Tag::shell;
  c.shell = std::move(text);
  return c;
}

// A short option cluster that holds "c" (-c, -ic): the shell runs a command
// and would never read an interactive start-up file.
bool runs_command(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' && word[1] != '-' && word.find('c') != std::string::npos;
}

// Relies on bash in POSIX mode reading the file named by ENV when it starts interactively. Options
// that this mode would make useless are taken out of the command and passed to the script in
// variables. All words are examined before `env` is touched, so a command refused for its
// arguments leaves the map as it was.
Result<std::optional<config::Command>> setup_bash(const std::optional<std::string>& resources_dir,
                                                  const config::Command& command, EnvMap& env) {
  const std::vector<std::string> words = words_of(command);
  if (words.empty()) return std::optional<config::Command>{};
  os::ShellCommandBuilder builder;
  builder.append_arg(words[0]);
  builder.append_arg("--posix");

  std::string inject = "1";
  std::optional<std::string> rcfile;
  // The length is checked before appending, so the value never exceeds 32 bytes. Two "
  // --noprofile" give 1 + 12 + 12 = 25; a third would make 37 and fails the whole setup.
  const auto add_inject = [&](std::string_view flag) -> Status {
    if (inject.size() + flag.size() > kInjectBuffer) return Error::WriteFailed;
    inject += flag;
    return {};
  };
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--norc") {
      if (Status s = add_inject(" --norc"); !s) return s.error();
    } else if (w == "--noprofile") {
      if (Status s = add_inject(" --noprofile"); !s) return s.error();
    } else if (w == "--rcfile" || w == "--init-file") {
      // The file name is consumed together with the option. As the last word, the option has no
      // value and is simply dropped.
      if (i + 1 < words.size()) rcfile = words[++i];
    } else if (w == "--posix") {
      return std::optional<config::Command>{};
    } else if (w == "-" || w == "--") {
      // From here on words are operands, so a later "-c" is copied and not taken for an option.
      // The inner loop uses up `i`, and the break leaves the outer loop.
      for (; i < words.size(); ++i) builder.append_arg(words[i]);
      break;
    } else if (runs_command(w)) {
      return std::optional<config::Command>{};
    } else {
      builder.append_arg(w);
    }
  }

  // The user's ENV has to be saved before it is overwritten below; the copy is removed again if
  // the script cannot be opened.
  if (auto it = env.find("ENV"); it != env.end()) env["HALVANE_BASH_ENV"] = it->second;
  auto script = build_path(*resources_dir, "/shell-integration/bash/halvane.bash");
  if (!script) return script.error();
  if (!can_open(*script, false)) {
    env.erase("HALVANE_BASH_ENV");
    return std::optional<config::Command>{};
  }
  env["ENV"] = *script;
  env["HALVANE_BASH_INJECT"] = inject;
  if (rcfile) env["HALVANE_BASH_RCFILE"] = *rcfile;

  // POSIX mode changes bash's default history file to ~/.sh_history, so the usual one is named
  // explicitly. A HISTFILE already in the map, even an empty one, is kept. Without a home
  // directory nothing is set.
  if (env.find("HISTFILE") == env.end()) {
    auto home = os::home_dir();
    if (!home) return home.error();
    if (*home) {
      auto histfile = build_path(**home, "/.bash_history");
      if (!histfile) return histfile.error();
      env["HISTFILE"] = *histfile;
      env["HALVANE_BASH_UNEXPORT_HISTFILE"] = "1";
    }
  }
  return std::optional{shell_command(builder.str())};
}

// zsh takes its user start-up files from ZDOTDIR, so redirecting that is enough and the command is
// returned unchanged. The user's value is saved first, and ZDOTDIR itself changes only once our
// directory has opened.
Result<std::optional<config::Command>> setup_zsh(const std::optional<std::string>& resources_dir,
                                                 const config::Command& command, EnvMap& env) {
  if (auto it = env.find("ZDOTDIR"); it != env.end()) env["HALVANE_ZSH_ZDOTDIR"] = it->second;
  auto dir = build_path(*resources_dir, "/shell-integration/zsh");
  if (!dir) return dir.error();
  if (!can_open(*dir, true)) return std::optional<config::Command>{};
  env["ZDOTDIR"] = *dir;
  return std::optional{command};
}

// The data directories are set before the arguments are looked at, so a command refused below
// still leaves both XDG variables in `env`.
Result<std::optional<config::Command>> setup_nushell(const std::optional<std::string>& resources_dir,
                                                     const config::Command& command, EnvMap& env) {
  auto xdg = setup_xdg_data_dirs(*resources_dir, env);
  if (!xdg) return xdg.error();
  if (!*xdg) return std::optional<config::Command>{};
  const std::vector<std::string> words = words_of(command);
  if (words.empty()) return std::optional<config::Command>{};
  os::ShellCommandBuilder builder;
  builder.append_arg(words[0]);
  builder.append_arg("--execute");
  builder.append_arg("use halvane *");
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // runs_command skips words that start with two dashes, so the long forms are compared by name.
    if (w == "--lsp" || w == "--command" || runs_command(w)) return std::optional<config::Command>{};
    if (w == "-" || w == "--") {
      for (; i < words.size(); ++i) builder.append_arg(words[i]);
      break;
    }
    builder.append_arg(w);
  }
  return std::optional{shell_command(builder.str())};
}

}  // namespace

const char* shell_name(Shell shell) {
  switch (shell) {
    case Shell::bash: return "bash";
    case Shell::elvish: return "elvish";
    case Shell::fish: return "fish";
    case Shell::nushell: return "nushell";
    case Shell::zsh: return "zsh";
  }
  return "bash";
}

// `in_word` is kept apart from `word` so that a pair of quotes with nothing between them still
// yields an empty word. A NUL ends the text, and an unclosed quote runs to the end of it.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    const char c = text[i];
    if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      size_t run = 0;
      while (i + run < text.size() && text[i + run] == '\\') ++run;
      // Only a run that ends at a double quote is halved. Two backslashes give one, and the quote
      // is left for the next turn to open or close a group; three give one backslash and a literal
      // quote. Any other run is kept whole.
      if (i + run < text.size() && text[i + run] == '"') {
        word.append(run / 2, '\\');
        i += run;
        if (run % 2 == 1) {
          word += '"';
          ++i;
        }
        continue;
      }
      word.append(run, '\\');
      i += run;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    word += c;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// Compares the last path component exactly: "/usr/bin/nu" matches, while "bash5" does not.
// Trailing slashes are dropped first, or the component would be empty.
std::optional<Shell> detect_shell(const config::Command& command) {
  std::string first;
  if (command.tag == config::Command::Tag::direct) {
    if (command.argv.empty()) return std::nullopt;
    first = command.argv[0];
  } else {
    const std::vector<std::string> words = split_words(command.shell);
    if (words.empty()) return std::nullopt;
    first = words[0];
  }
  std::string_view name = first;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // Linux's /bin/bash is a current bash, so it is integrated like any other.
  if (name == "nu") return Shell::nushell;
  if (name == "zsh") return Shell::zsh;
  if (name == "bash") return Shell::bash;
  if (name == "fish") return Shell::fish;
  if (name == "elvish") return Shell::elvish;
  return std::nullopt;
}

// An absent variable stands for the standard directories, so they are written out after ours;
// otherwise setting it would hide them. Each call prepends again, so call it once per map.
Result<bool> setup_xdg_data_dirs(std::string_view resources_dir, EnvMap& env) {
  auto dir = build_path(resources_dir, "/shell-integration");
  if (!dir) return dir.error();
  if (!can_open(*dir, true)) return false;
  env["HALVANE_SHELL_INTEGRATION_XDG_DIR"] = *dir;
  auto it = env.find("XDG_DATA_DIRS");
  if (it == env.end()) {
    env["XDG_DATA_DIRS"] = *dir + ":/usr/local/share:/usr/share";
  } else if (it->second.empty()) {
    it->second = *dir;
  } else {
    it->second = *dir + ":" + it->second;
  }
  return true;
}

Result<std::optional<IntegratedShell>> setup_shell_integration(config::ShellIntegration setting,
                                                              const std::optional<std::string>& resources_dir,
                                                              const config::Command& command, EnvMap& env) {
  using Setting = config::ShellIntegration;
  if (setting == Setting::none) {
    log::info(kScope, "shell integration disabled by configuration");
    return std::optional<IntegratedShell>{};
  }
  if (!resources_dir) {
    log::warn(kScope, "no resources dir set, shell integration disabled");
    return std::optional<IntegratedShell>{};
  }
  std::optional<Shell> shell;
  switch (setting) {
    case Setting::bash: shell = Shell::bash; break;
    case Setting::elvish: shell = Shell::elvish; break;
    case Setting::fish: shell = Shell::fish; break;
    case Setting::nushell: shell = Shell::nushell; break;
    case Setting::zsh: shell = Shell::zsh; break;
    // Only this branch looks at the command. A shell named in the setting is used even if the
    // command starts another one.
    default: shell = detect_shell(command); break;
  }

  // Starts as "not integrated", so an unknown shell reaches the same warning as a known shell
  // whose setup declined.
  Result<std::optional<config::Command>> result = std::optional<config::Command>{};
  if (shell) {
    switch (*shell) {
      case Shell::bash: result = setup_bash(resources_dir, command, env); break;
      case Shell::zsh: result = setup_zsh(resources_dir, command, env); break;
      case Shell::nushell: result = setup_nushell(resources_dir, command, env); break;
      case Shell::fish:
      case Shell::elvish: {
        auto xdg = setup_xdg_data_dirs(*resources_dir, env);
        if (!xdg) return xdg.error();
        if (*xdg) result = std::optional{command};
        break;
      }
    }
  }
  if (!result) return result.error();
  if (!*result) {
    log::warn(kScope, "shell could not be detected, no automatic shell integration will be injected");
    return std::optional<IntegratedShell>{};
  }
  log::info(kScope, "shell integration automatically injected shell=.%s", shell_name(*shell));
  // `shell` surely holds a value here, because `result` is filled only inside the branch that
  // tested it.
  return std::optional{IntegratedShell{*shell, std::move(**result)}};
}

}  // namespace halvane::termio
