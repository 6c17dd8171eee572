// The one-line text form of a parsed OSC command, for log lines and
// recorded events.
#pragma once

#include "vt/format.h"
#include "vt/osc_command.h"

namespace halvane::vt {

// ".{ .change_window_title = { 104, 105 } }"; texts print as their bytes.
bool format_osc_command(TextSink& sink, const osc::Command& command);

}  // namespace halvane::vt
