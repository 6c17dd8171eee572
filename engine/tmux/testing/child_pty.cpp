/*
 * Runs a child on a new pseudo-terminal and passes bytes between it and the test through the
 * master side. The window size is set before the fork, so the child finds it from the start. A
 * failure up to and including the fork leaves pid_ negative, which started() reports.
 */
#include "tmux/testing/child_pty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace halvane::vt::testing {

TestPty::TestPty(const std::vector<std::string>& argv, unsigned short cols, unsigned short rows) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* slave_name = ptsname(master_);
  if (!slave_name) return;
  // ptsname may return a static buffer, so the name is copied before it is used in the child.
  const std::string slave_path = slave_name;
  struct winsize ws {};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ioctl(master_, TIOCSWINSZ, &ws);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // before TIOCSCTTY.
    setsid();
    const int slave = open(slave_path.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    // tmux refuses to nest a session while TMUX is set.
    unsetenv("TMUX");
    setenv("TERM", "xterm-256color", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
}

TestPty::~TestPty() {
  // A pid of -1 would make kill signal every process it can reach.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

std::string TestPty::read(int timeout_ms, bool& eof) {
  eof = false;
  struct pollfd p {master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return {};
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) {
    // EIO: every slave descriptor is closed.
    if (n == 0 || errno == EIO) eof = true;
    return {};
  }
  return std::string(buf, static_cast<size_t>(n));
}

void TestPty::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace halvane::vt::testing
