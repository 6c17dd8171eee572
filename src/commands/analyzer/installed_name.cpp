/*
 * Chooses between two names for a program by asking the login shell, and remembers the answers in
 * a map shared by all callers.
 */
#include "commands/analyzer/installed_name.h"

#include <map>
#include <mutex>

#include "commands/runner/subprocess.h"

namespace kavel::analyzer {

std::string installed_name(const std::string& name, const std::string& instead) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  // Held during the shell lookup too, so concurrent callers wait instead of asking twice.
  const std::lock_guard lock(mutex);
  if (const auto it = known.find(name); it != known.end()) return it->second;
  const ShellLookup lookup = login_shell_lookup(name);
  if (lookup.overran) return name;
  return known[name] = lookup.found ? name : instead;
}

}  // namespace kavel::analyzer
