#pragma once
// Each Wayland desktop the tests run on (sway, GNOME Shell, KWin), by the
// name their cases carry, with what starts one.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gnome_desktop.h"
#include "kwin_desktop.h"
#include "sway_desktop.h"

namespace desktop_test {

using DesktopFactory = std::function<std::unique_ptr<WaylandDesktop>(const DesktopOptions&)>;

inline const std::vector<std::pair<std::string, DesktopFactory>>& wayland_desktops() {
  static const std::vector<std::pair<std::string, DesktopFactory>> table{
      {"sway", [](const DesktopOptions& o) { return std::make_unique<SwayDesktop>(o); }},
      {"gnome", [](const DesktopOptions& o) { return std::make_unique<GnomeDesktop>(o); }},
      {"kwin", [](const DesktopOptions& o) { return std::make_unique<KwinDesktop>(o); }},
  };
  return table;
}

}  // namespace desktop_test
