#pragma once
// The processes below one process, from /proc: what a run has started,
// however its members detached from the run's process group and session.

#include <sys/types.h>

#include <vector>

namespace kavel {

// Every living descendant of `root` (children, their children, ...), not
// `root` itself; zombies are left out.
std::vector<pid_t> descendants_of(pid_t root);

// The parent of a living process; 0 for a zombie or one that is gone.
pid_t parent_of(pid_t pid);

}  // namespace kavel
