// Makes the user's shell load the engine's integration scripts from the
// resources directory: variables for the shell, and for some shells a
// rewritten command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_values.h"
#include "config/enums.h"
#include "platform/error.h"
#include "termio/env_map.h"

namespace halvane::termio {

enum class Shell : uint8_t { bash, elvish, fish, nushell, zsh };
const char* shell_name(Shell shell);

struct IntegratedShell {
  Shell shell = Shell::bash;
  config::Command command;  // what to run from now on
};

// Nothing when integration is off, the shell unknown, or its files missing.
Result<std::optional<IntegratedShell>> setup_shell_integration(config::ShellIntegration setting,
                                                              const std::optional<std::string>& resources_dir,
                                                              const config::Command& command, EnvMap& env);

// Puts R/shell-integration first in XDG_DATA_DIRS; false (after a warning)
// when that directory cannot be opened.
Result<bool> setup_xdg_data_dirs(std::string_view resources_dir, EnvMap& env);

// The shell whose name the command starts with, if integration knows it.
std::optional<Shell> detect_shell(const config::Command& command);

// The words of a shell command string as the integration reads them: blanks
// separate, double quotes group and are removed, backslashes before a double
// quote pair up.
std::vector<std::string> split_words(std::string_view text);

}  // namespace halvane::termio
