// Starting the prepared child on the pty's slave side, and stopping it.
#pragma once

#include <sys/types.h>

#include "platform/error.h"
#include "termio/subprocess.h"

namespace halvane::termio {

// Forks the child of `sub` (whose pty must be open): the slave side becomes
// its standard descriptors and controlling terminal, then the program runs.
// Everything the child needs is prepared before the fork, so the child
// neither allocates nor logs before it executes the program.
Result<pid_t> start_child(const Subprocess& sub);

}  // namespace halvane::termio
