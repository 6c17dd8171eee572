// Wheel and touchpad scrolling of a surface: the amounts in whole rows and
// columns, and where they go (the viewport, wheel reports or arrow keys).
#pragma once

#include <cstdint>

#include "config/command_values.h"
#include "halvane.h"

namespace halvane {
class Surface;
}

namespace halvane::surface {

// Whole rows and columns of one scroll event; positive is up and right.
struct ScrollSteps {
  int64_t lines = 0;
  int64_t columns = 0;
  bool operator==(const ScrollSteps&) const = default;
};

// Turns the host's deltas into steps. Precise deltas are pixels and carry
// the part below one cell in `pending_*` to the next event.
ScrollSteps scroll_steps(double x, double y, bool precise, double cell_width, double cell_height,
                         const config::MouseScrollMultiplier& multiplier, double& pending_x, double& pending_y);

// One scroll event of the host on the main thread.
void mouse_scroll(Surface& surface, double x, double y, halvane_scroll_mods_t mods);

}  // namespace halvane::surface
