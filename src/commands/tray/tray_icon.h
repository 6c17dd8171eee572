#pragma once
// The tray icon (libayatana-appindicator3) and its GtkMenu, rendered from the
// menu model. `TrayState` is the registered tray of desktop mode; the icon
// itself lives in tray_indicator.cpp, linked only into the desktop program.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "commands/tray/tray_menu.h"
#include "lib/app.h"

namespace kavel {

extern const unsigned char kTrayIconPng[];
extern const size_t kTrayIconPngSize;

class TrayState {
 public:
  // `show` puts a menu on the icon (main loop); empty when no icon exists,
  // then only the model is kept.
  TrayState(App& app, std::function<void(const TrayMenu&)> show);
  ~TrayState();
  TrayState(const TrayState&) = delete;
  TrayState& operator=(const TrayState&) = delete;

  // Renders `menu` on the main loop and swaps it in as a whole, unless it is
  // the menu shown now. Throws AppError.
  void set_menu(TrayMenu menu);
  // The menu shown now.
  TrayMenu menu() const;

 private:
  [[maybe_unused]] App& app_;
  mutable std::mutex mutex_;
  std::function<void(const TrayMenu&)> show_;
  TrayMenu menu_;
};

// Builds the menu and the tray icon "dovrin-tray" and registers the TrayState
// with the desktop. Throws AppError (the start-up then fails).
void setup_tray(App& app);

// Rebuilds the menu and swaps it in; the old menu stays when the build fails.
// Headless (no tray): the menu is built and dropped. Throws AppError.
void refresh_tray_menu(App& app);

}  // namespace kavel
