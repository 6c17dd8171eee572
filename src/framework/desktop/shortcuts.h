#pragma once
// The launcher's global shortcuts, registered with what the desktop offers:
// passive key grabs on the X11 root window, or the desktop portal's
// GlobalShortcuts interface on Wayland (where the desktop asks the user to
// confirm them). Each failure is printed and kept, for the page to show.
//
// X11 grabs are by key code and modifier bits, as X reports them: keybinder
// cannot serve a combination whose modifiers change the key's symbol
// (Shift+D arrives as "D" and never matches).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/tray/desktop.h"

namespace kavel::desktop {

class PortalShortcuts;

class GlobalShortcuts {
 public:
  // `on_press` runs on the main loop at each press of any of them.
  explicit GlobalShortcuts(std::function<void()> on_press);
  ~GlobalShortcuts();
  // Registers each of kLauncherShortcuts. Main loop only.
  void register_all();
  std::vector<LauncherShortcut> states() const { return states_; }
  bool registered(std::string_view shortcut) const;

 private:
  void update(const LauncherShortcut& state);
  std::function<void()> on_press_;
  std::vector<LauncherShortcut> states_;
  std::unique_ptr<PortalShortcuts> portal_;
};

// The text printed when a shortcut cannot be registered.
std::string registration_failure(const LauncherShortcut& state);

}  // namespace kavel::desktop
