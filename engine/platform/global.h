// The process-wide engine record, filled once by start-up and only read
// afterwards, from any thread, without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/log.h"

namespace halvane::global {

// A command-line action named by a "+" argument. Recorded only.
enum class StartAction : uint8_t {
  version, help, list_fonts, list_keybinds, list_themes, list_colors, list_actions, ssh,
  ssh_cache, edit_config, show_config, explain_config, validate_config, show_face,
  crash_report, wave, new_window, toggle_quick_terminal,
};

// The action's name as written after "+", e.g. "list-fonts".
const char* start_action_name(StartAction action);
// Exact, case-sensitive lookup of a name after the "+".
std::optional<StartAction> start_action_from_name(std::string_view name);

struct OpenFilesLimit {
  uint64_t current = 0;
  uint64_t maximum = 0;
};

struct GlobalState {
  // RLIMIT_NOFILE as it was before start-up raised it; children get it back.
  std::optional<OpenFilesLimit> open_files_limit;
  // Shell integration, themes, terminfo and translations.
  std::optional<std::string> resources_path;
  std::optional<StartAction> start_action;
  log::Sinks log_sinks;

  // Prepares the process; `args` are the process arguments, program name first.
  Status init(std::span<const char* const> args);
  void deinit();
};

// The one record of the process.
extern GlobalState state;

// The arguments start-up was given.
std::span<const char* const> process_args();

// The action of a scan of the process arguments (no action: empty optional).
Result<std::optional<StartAction>> scan_start_action(std::span<const char* const> args);

// The compiled terminfo entry, below a share folder (a letter folder on Linux).
inline constexpr const char* kTerminfoEntry = "terminfo/x/xterm-halvane";

// The resources directory: HALVANE_RESOURCES_DIR when set and not empty, else
// found upward from the running executable by its terminfo entry.
Result<std::optional<std::string>> find_resources_dir();
// The same walk, starting from the folder that holds `executable`.
Result<std::optional<std::string>> find_resources_dir_from(const std::string& executable);

// Raises the soft open-files limit as far as the kernel allows; the limit as it
// was before, or nothing when it could not be read.
std::optional<OpenFilesLimit> raise_open_files_limit();

}  // namespace halvane::global
