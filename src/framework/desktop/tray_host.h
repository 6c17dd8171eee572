#pragma once
// Whether a panel shows tray icons: a StatusNotifier host registered with the
// session bus's org.kde.StatusNotifierWatcher. GNOME Shell has none, so there
// the tray's menu cannot bring a hidden window back.

#include <functional>

namespace kavel::desktop {

// Asks the bus without blocking; `answer` runs once on the main loop with
// whether a host is there (no bus or no watcher: false).
void ask_for_tray_host(std::function<void(bool)> answer);

}  // namespace kavel::desktop
