#pragma once
// Helpers shared by the file command tests.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_error_support.h"

namespace kavel::files::testing {

using dovrin_test::error_text;

inline void make_dirs(const std::filesystem::path& p) { std::filesystem::create_directories(p); }

inline void link(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::filesystem::create_symlink(target, at);
}

// Runs `body` in a child process without root's rights (as "nobody" when the
// tests run as root, since root ignores permissions); true when it returned true.
inline bool run_unprivileged(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kavel::files::testing
