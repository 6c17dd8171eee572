/*
 * Reads the parent of each process in /proc into a parent-to-children map, then walks that map
 * down from the root. The entries are read one after another, not at one instant, so a caller that
 * acts on a pid checks it again with parent_of.
 */
#include "commands/runner/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace kavel {
namespace {

pid_t parent_named(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // "pid (comm) state ppid ...": the name may hold anything, even ")".
  const char* close = nullptr;
  // The last ")" ends the name: "42 (a) b) S 7" yields state S and parent 7.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ')') close = p;
  }
  char state = 0;
  int parent = 0;
  if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2 || state == 'Z') return 0;
  return parent;
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  // If /proc cannot be opened, the map stays empty and so does the result.
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      // Names that are not numbers, such as "self", become 0 and are skipped.
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      if (const pid_t parent = parent_named(entry->d_name); parent > 0) children.emplace(parent, pid);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  std::set<pid_t> seen{root};  // a pid reused while /proc was read must not loop
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    // With 11 under 10 and 12 under 11, starting at 10 finds 11, then 12.
    const pid_t at = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(at);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second).second) continue;
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

pid_t parent_of(pid_t pid) { return parent_named(std::to_string(pid).c_str()); }

}  // namespace kavel
