#pragma once
// Whether a panel shows tray icons: a StatusNotifier host registered with the
// session bus's org.kde.StatusNotifierWatcher. GNOME Shell has none, so there
// the tray's menu cannot bring a hidden window back.

#include <functional>

namespace kavel::desktop {

// Asks the bus and waits for its answer (3 s at most): never on the main
// loop. No bus, no watcher or no answer: false.
bool tray_host_registered();

// The same without blocking: `answer` runs once on the main loop.
void ask_for_tray_host(std::function<void(bool)> answer);

}  // namespace kavel::desktop
