#pragma once
// The one engine application of the process, started by the first terminal
// shown and kept (with its configuration) until the process ends.

#include "halvane.h"

namespace kavel::host {

// Null until a start succeeded.
halvane_app_t engine_app();
// Runs the whole start once more when no application exists yet; false when
// a step failed, which keeps nothing.
bool start_engine();
// Tells the engine whether one of the application's windows is active.
void update_engine_focus();

}  // namespace kavel::host
