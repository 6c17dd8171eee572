// Finalisation: the theme, values that depend on how the process started and
// on the user, clamps, and rebuilding a record under another light/dark state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"

namespace halvane::config {

struct LaunchFacts {
  int arg_count = 0;  // the argument count given to engine initialisation
};

void finalize(Config& config, const LaunchFacts& launch = {});

// The desktop's double-click interval in milliseconds, which the host reads
// (GTK's gtk-double-click-time) and gives before finalising; 0 when unknown.
// A `click-repeat-interval` of 0 takes it. Process-wide, like the setting.
void set_desktop_double_click_interval(uint32_t milliseconds);

// The shell the host starts the user's programs in, which a configuration
// without `command` runs; "" leaves the choice to $SHELL (started from a
// command line) or the user database. Process-wide; given before finalising.
void set_default_shell(const std::string& path);

// Expands a leading "~/" of a path value.
void finalize_working_directory(WorkingDirectory& wd);

// A record rebuilt under `state`, or nothing when no loaded value depends on
// what changed. The source is never changed.
std::optional<Config> change_conditional_state(const Config& config, ConditionalState state,
                                               const LaunchFacts& launch = {});

}  // namespace halvane::config
