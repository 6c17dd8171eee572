#include "platform/os_dirs.h"

#include <cstdlib>

#include "platform/identity.h"
#include "platform/passwd.h"
#include "platform/path_join.h"

namespace halvane::os {

// Finds the user's folders from environment variables first and falls back to the user database or
// fixed defaults. app_data_dir builds on xdg_dir, which asks home_dir only when neither the caller
// nor the variable settles the matter.
Result<std::optional<std::string>> home_dir() {
  std::optional<std::string> home;
  if (const char* env = getenv("HOME")) {
    home = env;
  } else {
    home = passwd::get().home;
  }
  // Exactly 1,024 bytes still pass; 1,025 do not.
  if (home && home->size() > kPathBufferSize) return Error::BufferTooSmall;
  return home;
}

Result<std::string> xdg_dir(XdgKind kind, const XdgOptions& options) {
  const char* variable = kind == XdgKind::config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
  std::string_view fallback = kind == XdgKind::config ? ".config" : ".local/share";

  // A home given by the caller wins even over the variable: home "/h" with subdir "x" gives
  // "/h/.config/x".
  if (options.home) return join_path({*options.home, fallback, options.subdir});
  if (const char* value = getenv(variable); value && *value) return join_path({value, options.subdir});

  auto home = home_dir();
  if (!home) return home.error();
  if (!*home) return Error::NoHomeDir;
  return join_path({**home, fallback, options.subdir});
}

Result<std::string> app_data_dir(std::string_view sub_path) {
  auto data = xdg_dir(XdgKind::data);
  if (!data) return data.error();
  return join_path({*data, kEngineIdentifier, sub_path});
}

std::string temp_folder() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace halvane::os
