// The pty read thread "io-reader": the only reader of the pty and the only
// thread that parses the child's output.
#pragma once

#include <atomic>

namespace halvane::termio {

class Termio;

// Reads until the pty hangs up or closes, a read or poll fails, or quit is
// asked for (`quit` set and a byte on `quit_fd`). Closes `quit_fd` at the end;
// the pty stays open.
void read_thread_main(int pty_fd, Termio& termio, int quit_fd, const std::atomic<bool>& quit);

}  // namespace halvane::termio
