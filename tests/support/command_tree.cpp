/*
 * Builds a shell command that leaves three processes behind, and reads their fate from files and
 * from /proc. The command and wait_process_tree() meet in the working folder: each pid goes to a
 * `.new` file that is then renamed to `.pid`, so a pid file that exists is already whole. The
 * other checks look once and do not wait.
 */
#include "command_tree.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "test_wait.h"

namespace dovrin_test {
namespace {

// The pid a file holds once it is whole (written aside, then moved).
std::optional<pid_t> pid_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string process_tree_command() {
  return "echo started; "
         "echo $$ > shell.new && mv shell.new shell.pid; "
         "sleep 300 & echo $! > member.new && mv member.new member.pid; "
         // Its pid is told once it notes SIGTERM.
         "setsid sh -c 'trap \": > detached.term; exit 0\" TERM; "
         "echo $$ > detached.new && mv detached.new detached.pid; sleep 300 & wait' & "
         "wait";
}

std::optional<ProcessTree> wait_process_tree(const std::filesystem::path& folder) {
  ProcessTree tree;
  const bool running = test_wait::until([&] {
    const auto shell = pid_in(folder / "shell.pid");
    const auto member = pid_in(folder / "member.pid");
    const auto detached = pid_in(folder / "detached.pid");
    if (!shell || !member || !detached || ::getsid(*detached) != *detached) return false;
    tree = {*shell, *member, *detached};
    return true;
  });
  if (!running) return std::nullopt;
  return tree;
}

bool detached_got_term(const std::filesystem::path& folder) {
  return std::filesystem::exists(folder / "detached.term");
}

bool process_lives(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold spaces and parentheses, so the state is counted from
  // the last `)`: in `42 (a) b) S 1` it is the S two places on.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool ended_or_killed(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // Signal n is bit n-1 of these hexadecimal masks: SIGKILL, 9, gives 0x100. SigPnd is the
  // thread's own mask, ShdPnd the whole process's, where kill() puts it.
  constexpr unsigned long long kKill = 1ull << (SIGKILL - 1);
  bool read = false;
  for (std::string line; std::getline(status, line);) {
    read = true;
    if (line.starts_with("State:")) {
      const auto state = line.find_first_not_of(" \t", 6);
      if (state != std::string::npos && (line[state] == 'Z' || line[state] == 'X')) return true;
    }
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (std::stoull(line.substr(7), nullptr, 16) & kKill) return true;
    }
  }
  return !read;  // gone
}

}  // namespace dovrin_test
