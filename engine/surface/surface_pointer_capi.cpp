// The host's mouse buttons, pointer movement and scrolling, committed text and
// clipboard answers, handed to the surface.
#include <cmath>
#include <string_view>

#include "halvane.h"
#include "platform/log.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "surface/surface_mouse_scroll.h"

namespace {

using EmbeddedSurface = halvane::apprt::embedded::Surface;

// Keeps the low 16 bits and drops the rest, so 0x10001 becomes 0x0001.
halvane::config::Mods mods_of(int32_t mods) { return halvane::config::Mods{static_cast<uint16_t>(mods & 0xFFFF)}; }

}  // namespace

// True tells the host that the button change was used. Values out of range give false before the
// narrowing casts, where button 256 would turn into 0.
extern "C" bool halvane_surface_mouse_button(halvane_surface_t handle, int32_t state, int32_t button, int32_t mods) {
  auto* surface = EmbeddedSurface::from(handle);
  if (!surface || state < 0 || state > 1 || button < 0 || button > 255) return false;
  auto handled = surface->core.pointer.mouse_button_callback(static_cast<uint8_t>(state), static_cast<uint8_t>(button),
                                                             mods_of(mods));
  // An error is logged and returned as false, so the host can't tell it from a button the surface
  // left unused.
  if (!handled) {
    halvane::log::err("embedded_window", "error in mouse button callback err=error.%s",
                      halvane::error_name(handled.error()));
    return false;
  }
  return *handled;
}

// Takes positions in the host's units and turns them into pixels with the content scale: x 10.5 at
// scale 2 becomes 21.
extern "C" void halvane_surface_mouse_pos(halvane_surface_t handle, double x, double y, int32_t mods) {
  auto* surface = EmbeddedSurface::from(handle);
  if (!surface) return;
  const auto px = static_cast<float>(x * surface->content_scale_x);
  const auto py = static_cast<float>(y * surface->content_scale_y);
  // Moves inside one pixel change nothing the surface draws or reports.
  if (std::fabs(px - surface->cursor_x) < 1 && std::fabs(py - surface->cursor_y) < 1) return;
  // Stored only for moves that are passed on, so small ones add up: after two moves of 0.6 pixels
  // the distance is 1.2 and the second gets through.
  surface->cursor_x = px;
  surface->cursor_y = py;
  if (halvane::Status moved = surface->core.pointer.cursor_pos_callback(px, py, mods_of(mods)); !moved) {
    halvane::log::err("embedded_window", "error in cursor pos callback err=error.%s",
                      halvane::error_name(moved.error()));
  }
}

// The deltas go on as they come, without the content scale that positions get.
extern "C" void halvane_surface_mouse_scroll(halvane_surface_t handle, double x, double y,
                                             halvane_scroll_mods_t mods) {
  auto* surface = EmbeddedSurface::from(handle);
  if (!surface) return;
  halvane::surface::mouse_scroll(surface->core, x, y, mods);
}

// `len` bounds the text, so it needs no terminating null. A null `text` is accepted only with
// length 0, as empty text. A failure is logged and not told to the host.
extern "C" void halvane_surface_text(halvane_surface_t handle, const char* text, uintptr_t len) {
  auto* surface = EmbeddedSurface::from(handle);
  if (!surface || (text == nullptr && len > 0)) return;
  // Committed input is the user's own typing: never asked about.
  auto pasted = surface->core.clipboard.complete_clipboard_paste(std::string_view(text ? text : "", len), true);
  if (!pasted) {
    halvane::log::err("embedded_window", "error in key callback err=error.%s", halvane::error_name(pasted.error()));
  }
}

extern "C" bool halvane_surface_clipboard_request_pending(halvane_surface_t handle, void* request) {
  auto* surface = EmbeddedSurface::from(handle);
  return surface != nullptr && surface->core.clipboard.clipboard_request_pending(request);
}

// `request` is the pointer the host got with the read request it now answers. A null `text` with
// length 0 is still an answer, an empty one, and `confirmed` is passed on unchanged.
extern "C" void halvane_surface_complete_clipboard_request(halvane_surface_t handle, const char* text, uintptr_t len,
                                                           void* request, bool confirmed) {
  auto* surface = EmbeddedSurface::from(handle);
  if (!surface || (text == nullptr && len > 0)) return;
  surface->core.clipboard.complete_clipboard_request(std::string_view(text ? text : "", len), request, confirmed);
}
