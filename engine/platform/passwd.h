// The current user's entry of the user database.
#pragma once

#include <optional>
#include <string>

namespace halvane::passwd {

struct Entry {
  std::optional<std::string> shell;
  std::optional<std::string> home;
  std::optional<std::string> name;
};

// The entry of the real user id; empty (with a warning) when it cannot be read.
Entry get();

// The user's login shell, or "sh" when the database names none.
std::string default_shell();

}  // namespace halvane::passwd
