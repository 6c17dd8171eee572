// Finalisation: the theme, values that depend on how the process started and
// on the user, clamps, and rebuilding a record under another light/dark state.
#pragma once

#include <optional>

#include "config/config.h"

namespace halvane::config {

struct LaunchFacts {
  int arg_count = 0;  // the argument count given to engine initialisation
};

void finalize(Config& config, const LaunchFacts& launch = {});

// Expands a leading "~/" of a path value.
void finalize_working_directory(WorkingDirectory& wd);

// A record rebuilt under `state`, or nothing when no loaded value depends on
// what changed. The source is never changed.
std::optional<Config> change_conditional_state(const Config& config, ConditionalState state,
                                               const LaunchFacts& launch = {});

}  // namespace halvane::config
