// A surface's pointer: the host's mouse buttons and movement become reports
// for a program that tracks the mouse, or selections, link clicks, pastes
// and prompt clicks of the surface's own; a drag past the top or bottom
// edge scrolls on the I/O thread's tick.
#pragma once

#include <cstdint>
#include <optional>

#include "config/keys.h"
#include "platform/error.h"
#include "surface/mouse_encode.h"
#include "surface/surface_part.h"
#include "terminal/page_list.h"

namespace halvane::terminal {
class Selection;
}

namespace halvane::surface {

class Pointer : SurfacePart {
 public:
  explicit Pointer(Surface& surface) : SurfacePart(surface) {}

  // One button change (state 0 release, 1 press; buttons 0-10). True when
  // the surface used it; false leaves it to the host (its context menu).
  Result<bool> mouse_button_callback(uint8_t state, uint8_t button, config::Mods mods);
  // The pointer moved to surface pixels; negative means it left the surface.
  Status cursor_pos_callback(float x, float y, std::optional<config::Mods> mods);
  // Writes the program's report of a mouse event, if its tracking wants
  // one. Caller holds the terminal mutex.
  void mouse_report(std::optional<MouseButton> button, MouseAction action, config::Mods mods, float x, float y);
  // The I/O thread's tick while a drag selects past the top or bottom edge.
  void selection_scroll_tick(bool active);

  // The I/O thread's selection-scroll timer runs.
  bool selection_scroll_active = false;

 private:
  // The button cases of mouse_button_callback.
  Result<bool> left_press();
  Result<bool> left_release();
  Result<bool> middle_press();
  Result<bool> right_press();
  // A release inside the shell's prompt moves its cursor there.
  bool prompt_click(bool dragged);
  // The selection the gesture under way makes with the pointer at the pin.
  std::optional<terminal::Selection> drag_selection(const terminal::PageList::Pin& pin, float x, float y);
};

}  // namespace halvane::surface
