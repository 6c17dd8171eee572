#pragma once
// Helpers shared by the file command tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "app_error_support.h"
#include "test_support.h"
#include "test_wait.h"

namespace kavel::files::testing {

using dovrin_test::error_text;

inline void make_dirs(const std::filesystem::path& p) { std::filesystem::create_directories(p); }

inline void link(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::filesystem::create_symlink(target, at);
}

using dovrin_test::unprivileged;

// The error text of `call` (as error_text), or nothing when it waited on the
// named pipe `fifo`: a call that does is given up soon instead of at the hang
// limit, and is then given a writer that leaves at once, so that its open and
// read end.
inline std::optional<std::string> error_without_blocking(const std::filesystem::path& fifo,
                                                         const std::function<void()>& call) {
  auto answer = std::async(std::launch::async, [&] { return error_text(call); });
  const auto ready = [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  if (test_wait::until(ready, "an answer that does not wait on the pipe", std::chrono::seconds(30)))
    return answer.get();
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  answer.wait();
  return std::nullopt;
}

}  // namespace kavel::files::testing
