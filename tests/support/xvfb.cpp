#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "test_wait.h"

namespace dovrin_test {

Xvfb::Xvfb(const std::string& screen, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp"};
  if (!screen.empty()) argv.insert(argv.end(), {"-screen", "0", screen});
  argv.insert(argv.end(), extra.begin(), extra.end());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number and a line feed once it is ready; a
  // server that cannot start closes the pipe.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  pollfd readable{fds[0], POLLIN, 0};
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(&readable, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace dovrin_test
