// Rebuilding a record from recorded load steps, and the theme step that merges
// the theme file of the current light/dark variant under the user's settings.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "config/config.h"
#include "platform/error.h"

namespace halvane::config {

// Applies recorded steps to `target` in order, recording them anew; steps
// whose conditions fail under the target's state are skipped.
void replay(Config& target, std::span<const ReplayStep> steps);

// The theme directories in search order: the user's, then the resources'.
std::vector<std::string> theme_locations();

// Loads the theme of the record's variant (first step of finalisation).
void apply_theme(Config& config);

}  // namespace halvane::config
