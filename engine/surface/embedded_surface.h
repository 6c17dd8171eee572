// The embedded runtime's surface: the handle the host holds. The core
// surface comes first, so the handle and the core surface share an address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvane.h"
#include "surface/surface.h"

namespace halvane::apprt::embedded {

class App;

class Surface {
 public:
  halvane::Surface core;
  App* app = nullptr;
  halvane_gtk_view view{};  // copied from the options
  void* userdata = nullptr;
  float content_scale_x = 1, content_scale_y = 1;
  uint32_t width = 800, height = 600;
  float cursor_x = -1, cursor_y = -1;

  static Surface* from(halvane_surface_t handle) { return reinterpret_cast<Surface*>(handle); }
  halvane_surface_t handle() { return reinterpret_cast<halvane_surface_t>(this); }

  // Leaves the application, then tears the core surface down.
  void deinit();
};

}  // namespace halvane::apprt::embedded
