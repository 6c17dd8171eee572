#pragma once
// Global shortcuts as passive key grabs on the X11 root window. keybinder
// cannot serve a combination whose modifiers change the key's symbol
// (Control+Shift+D arrives as "D" and never matches), so the grab and the
// match are by key code and modifier bits, as X reports them.

#include <functional>
#include <optional>
#include <string>

namespace kavel::desktop {

// The two shortcuts that show the launcher, in registration order.
inline constexpr const char* kLauncherShortcuts[] = {"Alt+Space", "CommandOrControl+Shift+D"};

// Grabs `shortcut` ("Alt+Space") and calls `on_press` on the main loop each
// time it is pressed. Returns the reason when it cannot be registered.
// `on_press` must live as long as the process. Main loop only.
std::optional<std::string> register_shortcut(const std::string& shortcut, const std::function<void()>* on_press);

}  // namespace kavel::desktop
