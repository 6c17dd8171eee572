#include "platform/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "platform/log.h"
#include "platform/thread.h"

// Starts a program on a URL without waiting for it: open_url spawns the opener, and a detached
// thread collects its exit status.
extern char** environ;

namespace halvane::os {

Status open_url(std::string_view url, const char* opener) {
  if (url.empty() || url.front() == '-') return Error::InvalidArgument;
  // The view need not end in a null, and argv wants writable, terminated text.
  std::string text(url);
  char* argv[] = {const_cast<char*>(opener), text.data(), nullptr};
  pid_t pid;
  int code = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
  if (code != 0) {
    log::err("os", "error opening url err=error.%s", code == ENOENT ? "FileNotFound" : "Unexpected");
    return Error::Unexpected;
  }
  auto waiter = Thread::spawn("url-waiter", [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      log::warn("os", "url opener failed status=%d", status);
    }
  });
  if (!waiter) {
    // Reap here rather than leave a zombie.
    int status = 0;
    // Blocks the caller until the opener exits, and its status goes unreported.
    waitpid(pid, &status, 0);
    return {};
  }
  waiter->detach();
  return {};
}

}  // namespace halvane::os
