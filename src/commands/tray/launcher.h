#pragma once
// The launcher window and application actions. Safe to call from any thread:
// the window steps run on the main loop. Failures throw AppError.

#include "commands/tray/app_action.h"
#include "lib/app.h"

namespace kavel {

// Centres, shows and focuses "launcher", then sends it "launcher-opened".
void show_launcher(App& app);
// Hides "launcher" (the IPC command `close_launcher`).
void close_launcher(App& app);
// Shows and focuses "main" as it was left: its page is neither reloaded nor moved.
void show_main(App& app);
// Shows and focuses "main", then sends it "app-action" with the action.
void dispatch_action(App& app, AppAction action);
// The IPC command `dispatch_app_action` {"action": AppAction}.
inline void dispatch_app_action(App& app, AppAction action) { dispatch_action(app, std::move(action)); }

}  // namespace kavel
