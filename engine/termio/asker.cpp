#include "termio/asker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace halvane::termio {
namespace {

struct Process {
  pid_t pid;
  unsigned long long started;  // clock ticks after boot
  bool operator<(const Process& other) const { return pid < other.pid; }
};

// A process's group and start time from /proc/<pid>/stat; none when it has
// ended (also as a zombie) or cannot be read.
bool read_stat(const char* pid_text, pid_t& group, unsigned long long& started) {
  const std::string path = std::string("/proc/") + pid_text + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t n;
  do n = read(fd, buffer, sizeof buffer - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  // "pid (comm) state ppid pgrp" and 16 more fields up to starttime; the
  // name may hold anything, even ")".
  const char* name_end = std::strrchr(buffer, ')');
  char state = 0;
  if (name_end == nullptr ||
      std::sscanf(name_end + 1, " %c %*d %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                  &state, &group, &started) != 3) {
    return false;
  }
  return state != 'Z' && state != 'X' && state != 'x';
}

uint64_t mix(uint64_t hash, uint64_t value) {
  // FNV-1a over the value's bytes.
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace

Asker processes_of_group(pid_t group) {
  Asker asker;
  asker.group = group;
  if (group <= 0) return asker;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return asker;
  std::vector<Process> members;
  while (const dirent* entry = readdir(proc.get())) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    pid_t in_group = 0;
    unsigned long long started = 0;
    if (read_stat(name, in_group, started) && in_group == group) {
      members.push_back({static_cast<pid_t>(std::atol(name)), started});
    }
  }
  std::sort(members.begin(), members.end());
  uint64_t digest = 0xCBF29CE484222325ull;
  for (const Process& p : members) digest = mix(mix(digest, static_cast<uint64_t>(p.pid)), p.started);
  asker.processes = static_cast<uint32_t>(members.size());
  asker.digest = digest;
  return asker;
}

}  // namespace halvane::termio
