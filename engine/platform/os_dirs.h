// The user's folders: home, XDG base folders, the engine's data folder, the
// temporary folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace halvane::os {

inline constexpr size_t kPathBufferSize = 1024;

// HOME when set (even empty), else the user database's home folder; nothing
// when neither exists. BufferTooSmall past 1,024 bytes.
Result<std::optional<std::string>> home_dir();

enum class XdgKind { config, data };

struct XdgOptions {
  std::string_view subdir;               // appended when not empty
  std::optional<std::string_view> home;  // a home folder the caller already knows
};

// An XDG base folder: the variable when set and not empty, else home and the
// kind's default (".config", ".local/share"). NoHomeDir without either.
Result<std::string> xdg_dir(XdgKind kind, const XdgOptions& options = {});

// The engine's per-user data folder joined with `sub_path`:
// $XDG_DATA_HOME/<engine identifier>/<sub_path>.
Result<std::string> app_data_dir(std::string_view sub_path);

// TMPDIR when set and not empty, else "/tmp".
std::string temp_folder();

}  // namespace halvane::os
