// The live processes of a process group, as a program's clipboard question
// is held to them: the same while nothing changes, another once a process
// ends (before anyone waited for it too) or a new one joins, and nobody for
// a group with no one left in it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "termio/asker.h"

namespace halvane::termio {
namespace {

// A process that waits in `group` (0: a new group of its own) until killed.
pid_t start_in_group(pid_t group) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, group);
    while (true) pause();
  }
  // Also here, so that it is in the group once this returns.
  setpgid(pid, group == 0 ? pid : group);
  return pid;
}

// Killed and ended, but not yet waited for: a zombie, as a script's last
// program is before its shell waits.
void end_unwaited(pid_t pid) {
  kill(pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

TEST(AskerTest, AGroupsProcessesChangeWhenOneEndsOrJoins) {
  const pid_t leader = start_in_group(0);
  const pid_t member = start_in_group(leader);
  const Asker two = processes_of_group(leader);
  EXPECT_TRUE(two.known());
  EXPECT_EQ(two.group, leader);
  EXPECT_EQ(two.processes, 2u);
  EXPECT_EQ(processes_of_group(leader), two) << "nothing changed";

  end_unwaited(member);
  const Asker one = processes_of_group(leader);
  EXPECT_EQ(one.processes, 1u) << "an ended process still counted";
  EXPECT_NE(one, two);
  ASSERT_EQ(waitpid(member, nullptr, 0), member);
  EXPECT_EQ(processes_of_group(leader), one);

  const pid_t joined = start_in_group(leader);
  const Asker again = processes_of_group(leader);
  EXPECT_EQ(again.processes, 2u);
  EXPECT_NE(again, one);
  EXPECT_NE(again, two) << "another process than the one that ended";

  for (const pid_t pid : {joined, leader}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_FALSE(processes_of_group(leader).known());
  EXPECT_FALSE(processes_of_group(-1).known());
}

}  // namespace
}  // namespace halvane::termio
