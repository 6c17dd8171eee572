#include "commands/git/git_guard.h"

#include <set>
#include <string_view>

#include "commands/git/tool_run.h"
#include "common/app_error.h"

namespace kavel {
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

// Every key of `git config -z --list`: entries are the key, a line feed and
// the value, each ended by a zero byte (a key without a value has no line feed).
NamedDrivers drivers_of(std::string_view listing) {
  NamedDrivers drivers;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view entry = listing.substr(0, end);
    note_key(entry.substr(0, entry.find('\n')), drivers);
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return drivers;
}

// git splits "-c" at its first "=": a name holding one cannot be given there.
bool fits_the_command_line(const std::set<std::string>& names) {
  for (const auto& name : names) {
    if (name.find('=') != std::string::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> guarded_git_prefix(const std::filesystem::path& folder) {
  std::vector<std::string> prefix = {"git"};
  prefix.insert(prefix.end(), fixed_settings().begin(), fixed_settings().end());
  const std::vector<std::string> place = {"-C", folder.string()};

  // `git config` only reads files; --includes follows include.path and includeIf.
  std::vector<std::string> read = prefix;
  read.insert(read.end(), place.begin(), place.end());
  read.insert(read.end(), {"config", "-z", "--includes", "--list"});
  tools::ToolOutput listing;
  try {
    listing = tools::run_tool(read);
  } catch (const AppError&) {
    return std::nullopt;
  }
  // An unreadable configuration leaves drivers unknown.
  if (!listing.succeeded()) return std::nullopt;
  const NamedDrivers drivers = drivers_of(listing.out);
  if (!fits_the_command_line(drivers.filters) || !fits_the_command_line(drivers.protocols)) return std::nullopt;

  // An empty command is no filter; a required one would make git fail.
  for (const auto& name : drivers.filters) {
    for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      prefix.insert(prefix.end(), {"-c", "filter." + name + setting});
    }
  }
  for (const auto& name : drivers.protocols) prefix.insert(prefix.end(), {"-c", "protocol." + name + ".allow=never"});
  prefix.insert(prefix.end(), place.begin(), place.end());
  return prefix;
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
