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
  // The display's resolution at a content scale of 1 (the desktop's Xft.dpi):
  // a point is 1/72 inch at it, so font sizes match the desktop's.
  float display_dpi = kDefaultDisplayDpi;
  static constexpr float kDefaultDisplayDpi = 96;
  uint32_t width = 800, height = 600;
  float cursor_x = -1, cursor_y = -1;

  static Surface* from(halvane_surface_t handle) { return reinterpret_cast<Surface*>(handle); }
  halvane_surface_t handle() { return reinterpret_cast<halvane_surface_t>(this); }

  // Leaves the application, then tears the core surface down.
  void deinit();

  // A font size in points with this surface's resolution on each axis: the
  // display's DPI times the content scale.
  font::FaceSize font_size_for(float points) const;
};

// The engine's key event for the host's: the key the keysym names (else the
// one at the code's place), the modifiers, the text and the unshifted
// character. Fails for an action that is none of press, repeat and release.
Result<config::KeyInput> key_input(const halvane_key_event& event, std::string_view text);

}  // namespace halvane::apprt::embedded
