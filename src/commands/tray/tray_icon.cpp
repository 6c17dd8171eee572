#include "commands/tray/tray_icon.h"

#include "commands/tray/desktop.h"

namespace kavel {

TrayState::TrayState(App& app, std::function<void(const TrayMenu&)> show) : app_(app), show_(std::move(show)) {}

TrayState::~TrayState() = default;

void TrayState::set_menu(TrayMenu menu) {
  // A new menu on the icon gets new item numbers: an unchanged one stays, so
  // a menu open on the panel, or a click on its way, still meets its items.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (menu == menu_) return;
  }
  if (show_) show_(menu);
  std::lock_guard<std::mutex> lock(mutex_);
  menu_ = std::move(menu);
}

TrayMenu TrayState::menu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menu_;
}

void refresh_tray_menu(App& app) {
  TrayMenu menu = build_tray_menu(app.db(), app.procs());
  std::shared_ptr<TrayState> tray = app.desktop() != nullptr ? app.desktop()->tray : nullptr;
  if (tray) tray->set_menu(std::move(menu));
}

}  // namespace kavel
