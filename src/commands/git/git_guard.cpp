#include "commands/git/git_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <set>
#include <string_view>

#include "commands/git/tool_run.h"
#include "common/app_error.h"
#include "common/home_path.h"
#include "common/regular_file.h"
#include "common/text.h"

namespace kavel {
namespace fs = std::filesystem;
namespace {

// Settings that hold whatever any configuration file says.
const std::vector<std::string>& fixed_settings() {
  static const std::vector<std::string> settings = {
      "--no-pager",             // no core.pager, pager.<command> or GIT_PAGER
      "--no-optional-locks",    // status does not rewrite the index (that fires post-index-change)
      "-c", "core.hooksPath=/dev/null",  // no hook of any event runs: nothing is found under it
      "-c", "core.fsmonitor=false",      // no fsmonitor hook while the work tree is read
      "-c", "log.showSignature=false",   // no gpg.program or gpg.ssh.program on signed commits
      "-c", "core.editor=false",         // a command that wanted an editor fails instead
      "-c", "credential.helper=",        // the empty value empties the list of helpers
      "-c", "protocol.allow=never",      // no transport: no ssh command, remote helper or upload-pack hook
  };
  return settings;
}

// The drivers a configuration key names: "filter.<name>.<variable>" and
// "protocol.<name>.allow" (which beats protocol.allow).
struct NamedDrivers {
  std::set<std::string> filters;
  std::set<std::string> protocols;
};

void note_key(std::string_view key, NamedDrivers& drivers) {
  const std::size_t first = key.find('.');
  const std::size_t last = key.rfind('.');
  if (first == std::string_view::npos || first == last) return;
  const std::string_view section = key.substr(0, first);
  const std::string name(key.substr(first + 1, last - first - 1));
  if (section == "filter") drivers.filters.insert(name);
  if (section == "protocol" && key.substr(last + 1) == "allow") drivers.protocols.insert(name);
}

// Each entry of `git config -z --list`: the key, a line feed and the value,
// ended by a zero byte (a key without a value has no line feed).
template <class Fn>
void for_each_entry(std::string_view listing, Fn&& fn) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view entry = listing.substr(0, end);
    const std::size_t feed = entry.find('\n');
    fn(entry.substr(0, feed), feed == std::string_view::npos ? std::string_view{} : entry.substr(feed + 1));
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
}

NamedDrivers drivers_of(std::string_view listing) {
  NamedDrivers drivers;
  for_each_entry(listing, [&](std::string_view key, std::string_view) { note_key(key, drivers); });
  return drivers;
}

// git splits "-c" at its first "=": a name holding one cannot be given there.
std::optional<std::string> beyond_the_command_line(const std::set<std::string>& names) {
  for (const auto& name : names) {
    if (name.find('=') != std::string::npos) return name;
  }
  return std::nullopt;
}

// ---- The repository's configuration, looked at before any git reads it ----
//
// Every git command reads the repository's configuration and whatever that
// includes, before it does anything else; a FIFO there holds it for ever, a
// device such as /dev/zero never ends. So each of those files is looked at
// here first, and git reads none of them through an include that is not a
// regular file.

constexpr int kMaxIncludeDepth = 10;  // git's own limit

[[noreturn]] void refuse(const std::string& why) { throw AppError::other("git is not run on this repository: " + why); }

std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

// `file` (links followed, as git opens it) is a regular file: true; nothing
// is there: false; anything else is refused. `named` says who names it.
bool regular_or_absent(const fs::path& file, const std::string& named) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    refuse(file.string() + named + " cannot be looked at: " + os_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) refuse(file.string() + named + " is " + kind_of(st.st_mode) + ", not a regular file");
  return true;
}

// A small pointer file of the repository ("gitdir: ...", "commondir"),
// read without blocking; none when it is not a regular file.
std::optional<std::string> pointer_text(const fs::path& file) {
  const int fd = open_regular_file(file);
  if (fd < 0) return std::nullopt;
  auto text = read_at_most(fd, 64 * 1024);
  ::close(fd);
  if (!text) return std::nullopt;
  return std::string(trim_unicode_space(*text));
}

fs::path joined(const fs::path& base, std::string_view path) {
  const fs::path p{std::string(path)};
  return p.is_absolute() ? p : base / p;
}

// The configuration files the repository itself gives git: those of its git
// directory (a linked worktree's "gitdir:" file leads there) and, through
// "commondir", the main repository's.
std::vector<fs::path> repository_configs(const fs::path& folder) {
  fs::path git_dir = folder / ".git";
  struct stat st {};
  if (::stat(git_dir.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const auto pointer = pointer_text(git_dir);
    constexpr std::string_view prefix = "gitdir:";
    // git says what is wrong with a file it cannot follow.
    if (!pointer || !pointer->starts_with(prefix)) return {};
    git_dir = joined(folder, trim_unicode_space(std::string_view(*pointer).substr(prefix.size())));
  }
  std::vector<fs::path> configs = {git_dir / "config", git_dir / "config.worktree"};
  if (regular_or_absent(git_dir / "commondir", "")) {
    if (const auto common = pointer_text(git_dir / "commondir")) configs.push_back(joined(git_dir, *common) / "config");
  }
  return configs;
}

bool is_include_key(std::string_view key) {
  return key == "include.path" || (key.starts_with("includeif.") && key.ends_with(".path"));
}

// Where an include's path leads, as git reads it: "~/" is the home folder,
// a relative path is beside the file that holds it.
fs::path include_target(const fs::path& including, std::string_view value) {
  const bool home = value == "~" || value.starts_with("~/");
  if ((value.starts_with("~") && !home) || value.starts_with("%(")) {
    refuse(including.string() + " includes " + std::string(value) + ", a path the application does not follow");
  }
  if (home) return expand_home(fs::path(std::string(value)));
  return joined(including.parent_path(), value);
}

// `file` and everything it includes, depth first: each one a regular file
// or nothing at all. Each file is read by itself, outside any repository,
// so that git follows none of its includes.
void check_config(const fs::path& file, const std::string& named, const std::vector<std::string>& git, int depth) {
  if (!regular_or_absent(file, named)) return;
  if (depth > kMaxIncludeDepth) refuse("its configuration includes files more than 10 deep");
  std::vector<std::string> read = git;
  read.insert(read.end(), {"config", "--file", file.string(), "-z", "--no-includes", "--list"});
  const tools::ToolOutput listing = tools::run_tool(read, "/");
  if (listing.overran) refuse(tools::overran_text("reading " + file.string(), kToolDeadline));
  if (!listing.succeeded()) refuse(git_error_text(listing.err));
  std::vector<fs::path> included;
  for_each_entry(listing.out, [&](std::string_view key, std::string_view value) {
    if (is_include_key(key) && !value.empty()) included.push_back(include_target(file, value));
  });
  for (const auto& next : included) check_config(next, ", included by " + file.string() + ",", git, depth + 1);
}

}  // namespace

std::vector<std::string> guarded_git_prefix(const std::filesystem::path& folder) {
  std::vector<std::string> prefix = {"git"};
  prefix.insert(prefix.end(), fixed_settings().begin(), fixed_settings().end());
  const fs::path place_path = fs::absolute(folder);
  const std::vector<std::string> place = {"-C", place_path.string()};

  try {
    for (const auto& config : repository_configs(place_path)) check_config(config, "", prefix, 0);

    // `git config` only reads files; --includes follows include.path and includeIf.
    std::vector<std::string> read = prefix;
    read.insert(read.end(), place.begin(), place.end());
    read.insert(read.end(), {"config", "-z", "--includes", "--list"});
    const tools::ToolOutput listing = tools::run_tool(read);
    if (listing.overran) refuse(tools::overran_text("reading its configuration", kToolDeadline));
    // An unreadable configuration leaves drivers unknown.
    if (!listing.succeeded()) refuse(git_error_text(listing.err));
    const NamedDrivers drivers = drivers_of(listing.out);
    for (const auto& [kind, names] : {std::pair{"filter", &drivers.filters}, std::pair{"protocol", &drivers.protocols}}) {
      if (const auto name = beyond_the_command_line(*names))
        refuse(std::string("its configuration names the ") + kind + " \"" + *name +
               "\", which git's command line cannot switch off (its name holds \"=\")");
    }

    // An empty command is no filter; a required one would make git fail.
    for (const auto& name : drivers.filters) {
      for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
        prefix.insert(prefix.end(), {"-c", "filter." + name + setting});
      }
    }
    for (const auto& name : drivers.protocols) prefix.insert(prefix.end(), {"-c", "protocol." + name + ".allow=never"});
  } catch (const AppError& e) {
    if (e.kind() != AppError::Kind::Io) throw;
    throw AppError::other("git could not be started: " + e.cause());
  }
  prefix.insert(prefix.end(), place.begin(), place.end());
  return prefix;
}

std::string git_error_text(std::string_view err) {
  std::string_view text = trim_unicode_space(err);
  for (std::string_view lead : {"fatal: ", "error: "}) {
    if (text.starts_with(lead)) text.remove_prefix(lead.size());
  }
  return text.empty() ? "git failed without saying why" : std::string(text);
}

std::vector<std::string> guarded_arguments(const std::vector<std::string>& args) {
  if (args.empty()) return args;
  const std::string& command = args.front();
  std::vector<std::string> extra;
  if (command == "diff" || command == "log" || command == "show") {
    extra = {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"};
  } else if (command == "status") {
    extra = {"--ignore-submodules=dirty"};
  }
  std::vector<std::string> guarded = {command};
  guarded.insert(guarded.end(), extra.begin(), extra.end());
  guarded.insert(guarded.end(), args.begin() + 1, args.end());
  return guarded;
}

}  // namespace kavel
