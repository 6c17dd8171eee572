#pragma once
// A command whose run leaves the tree a stop has to end, and a look at
// whether each of its processes still lives.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace dovrin_test {

// Prints "started", then leaves three processes running until they are
// stopped: the shell, a sleep in the shell's process group and a shell that
// left the group (and the session) with setsid, which notes a SIGTERM before
// it ends on it. Each pid is written to a file of the working folder once
// its process runs.
std::string process_tree_command();

struct ProcessTree {
  pid_t shell = -1, member = -1, detached = -1;
};

// The tree of a run of process_tree_command() in `folder` once all three run
// and the detached one leads a session of its own; none when the hang limit
// passed first.
std::optional<ProcessTree> wait_process_tree(const std::filesystem::path& folder);

// Whether the tree's process that left the group was sent SIGTERM (it noted
// it in `folder`): a stop that went straight to SIGKILL leaves no note.
bool detached_got_term(const std::filesystem::path& folder);

// Whether `pid` is a living process (a zombie has ended).
bool process_lives(pid_t pid);

// Whether `pid` has ended or has a SIGKILL on its way (sent, not yet acted
// on): what a kill shows at once after it was sent, however loaded the
// machine, so that a test can look right after the kill instead of waiting.
bool ended_or_killed(pid_t pid);

}  // namespace dovrin_test
