#pragma once
// What the tray and the launcher need of desktop mode: the two windows, the
// tray icon and the application's exit. Implemented by framework/desktop;
// tests supply their own.

#include <memory>
#include <optional>
#include <string>

namespace kavel {

class TrayState;  // commands/tray/tray_icon.h

class Desktop {
 public:
  // HoldKeys: the window keeps the keys typed into it; GiveKeys: it gives
  // them to its page, in order, and lets the next ones through.
  enum class WindowStep { Center, Show, Focus, Hide, HoldKeys, GiveKeys };

  virtual ~Desktop() = default;

  // Whether a window with this label ("main", "launcher") exists.
  virtual bool has_window(const std::string& label) = 0;
  // One window operation, from any thread (done on the main loop).
  // An error text, or nothing on success.
  virtual std::optional<std::string> window_step(const std::string& label, WindowStep step) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;

  // The tray icon, registered once by setup_tray; null before.
  std::shared_ptr<TrayState> tray;
};

}  // namespace kavel
