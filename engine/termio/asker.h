// Who a reply to the child would reach: the pty's foreground process group,
// its live processes (each by pid and start time, so that a reused pid is
// another process) and the terminal's full resets so far. A program's
// question is answered only while this is what it was when it asked.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace halvane::termio {

struct Asker {
  pid_t group = -1;
  uint32_t processes = 0;  // live ones: an ended process not yet waited for is gone
  uint64_t digest = 0;     // of the sorted pids and start times
  uint64_t resets = 0;

  // Whether it names anyone: a group with live processes in it.
  bool known() const { return group > 0 && processes > 0; }
  bool operator==(const Asker&) const = default;
};

// The live processes of a process group as /proc shows them now (resets 0);
// nobody when /proc cannot be read.
Asker processes_of_group(pid_t group);

}  // namespace halvane::termio
