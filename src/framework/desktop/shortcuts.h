#pragma once
// Global shortcuts through keybinder-3.0 (X11 key grabs).

#include <functional>
#include <optional>
#include <string>

namespace kavel::desktop {

// The two shortcuts that show the launcher, in registration order.
inline constexpr const char* kLauncherShortcuts[] = {"Alt+Space", "CommandOrControl+Shift+D"};

// Grabs `shortcut` ("Alt+Space") and calls `on_press` on the main loop each
// time it is pressed. Returns the reason when it cannot be registered.
// `on_press` must live as long as the process.
std::optional<std::string> register_shortcut(const std::string& shortcut, const std::function<void()>* on_press);

}  // namespace kavel::desktop
