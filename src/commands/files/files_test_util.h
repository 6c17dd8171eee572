#pragma once
// Helpers shared by the file command tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/app_error.h"

namespace kavel::files::testing {

// The text of the AppError that `call` throws ("" when it returns normally).
inline std::string error_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& e) {
    return e.text();
  }
  return "";
}

inline void make_dirs(const std::filesystem::path& p) { std::filesystem::create_directories(p); }

inline void link(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::filesystem::create_symlink(target, at);
}

}  // namespace kavel::files::testing
