#pragma once
// Helpers shared by the file command tests.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_error_support.h"
#include "test_support.h"

namespace kavel::files::testing {

using dovrin_test::error_text;

inline void make_dirs(const std::filesystem::path& p) { std::filesystem::create_directories(p); }

inline void link(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::filesystem::create_symlink(target, at);
}

using dovrin_test::run_unprivileged;

}  // namespace kavel::files::testing
