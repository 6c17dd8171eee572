#pragma once
// The launcher window and application actions. Safe to call from any thread:
// the window steps run on the main loop. Failures throw AppError.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/tray/app_action.h"
#include "lib/app.h"

namespace kavel {

// Has "launcher" keep the keys typed into it, centres, shows and focuses it,
// then sends it "launcher-opened" {"show": N}, N counting the shows from 1.
void show_launcher(App& app);
// The IPC command `launcher_ready` {"show"?: N}: the page has reset itself for
// show N and its search field has the focus, so the kept keys go to it. Without
// N (or for a show before the latest) it only learns the latest show's number,
// which it answers (0 before the first show).
int64_t launcher_ready(App& app, std::optional<int64_t> show);
// The IPC command `launcher_shortcuts`, on the worker pool (it asks the
// session bus): {"shortcuts": for each launcher shortcut, in order,
// {"shortcut", "label", "status": "registered" | "taken" | "unavailable" |
// "waiting" | "unconfirmed", "problem"} (headless, each is unavailable),
// "desktop": "gnome" | "kde" | "sway" | "" (another), "tray": whether a panel
// shows the tray} — what the page needs to say how else the launcher opens.
nlohmann::ordered_json launcher_shortcuts(App& app);
// The desktop an XDG_CURRENT_DESKTOP list and sway's socket name, as
// launcher_shortcuts names it.
std::string desktop_name(const char* current_desktop, const char* sway_socket);
// Hides "launcher" (the IPC command `close_launcher`).
void close_launcher(App& app);
// Shows and focuses "main" as it was left: its page is neither reloaded nor moved.
void show_main(App& app);
// Shows and focuses "main", then sends it "app-action" with the action.
void dispatch_action(App& app, AppAction action);
// The IPC command `dispatch_app_action` {"action": AppAction}.
inline void dispatch_app_action(App& app, AppAction action) { dispatch_action(app, std::move(action)); }

}  // namespace kavel
