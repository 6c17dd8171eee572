#pragma once
// What the tray and the launcher need of desktop mode: the two windows, the
// tray icon and the application's exit. Implemented by framework/desktop;
// tests supply their own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavel {

class TrayState;  // commands/tray/tray_icon.h

// The two global shortcuts that show the launcher, in registration order.
inline constexpr const char* kLauncherShortcuts[] = {"Alt+Space", "CommandOrControl+Shift+D"};

// What became of one launcher shortcut at start-up.
struct LauncherShortcut {
  enum class State {
    registered,   // it shows the launcher
    taken,        // another program (often the window manager) holds the key
    unavailable,  // this desktop offers no global shortcuts to applications
    waiting,      // the desktop is asking the user to confirm it
    unconfirmed,  // the desktop did not confirm it (the user cancelled, or no answer came in time)
  };
  std::string shortcut;  // "CommandOrControl+Shift+D"
  std::string label;     // the key as the user presses it: "Super+Shift+D"
  State status = State::unavailable;
  std::string problem;  // why it is not registered, for standard error
};

class Desktop {
 public:
  // `hold_keys`: the window keeps the keys typed into it; `give_keys`: it gives
  // them to its page, in order, and lets the next ones through.
  enum class WindowStep { center, show, focus, hide, hold_keys, give_keys };

  virtual ~Desktop() = default;

  // Whether a window with this label ("main", "launcher") exists.
  virtual bool has_window(const std::string& label) = 0;
  // One window operation, from any thread (done on the main loop).
  // An error text, or nothing on success.
  virtual std::optional<std::string> window_step(const std::string& label, WindowStep step) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // The launcher shortcuts as they stand now, in registration order.
  virtual std::vector<LauncherShortcut> launcher_shortcuts() { return {}; }
  // Whether a panel shows the tray, whose menu has Project Search... Off the
  // main loop only: it asks the session bus and waits for the answer.
  virtual bool tray_shown() { return false; }

  // The tray icon, registered once by setup_tray; null before.
  std::shared_ptr<TrayState> tray;
};

}  // namespace kavel
