// A surface's selection on the active screen: set or cleared by keys, the
// pointer and bindings, copied where the configuration says, read as text.
// The host hears of every change.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"
#include "surface/surface_part.h"

namespace halvane::terminal {
class Selection;
}

namespace halvane::surface {

class SelectionControl : SurfacePart {
 public:
  explicit SelectionControl(Surface& surface) : SurfacePart(surface) {}

  // The caller holds the terminal mutex; none clears the selection.
  Status set(const std::optional<terminal::Selection>& selection);
  // Sets it and copies it to the copy-on-select clipboards.
  Status set_and_copy(const terminal::Selection& selection);
  // The selection's text; takes the terminal mutex itself.
  Result<std::optional<std::string>> text();
};

}  // namespace halvane::surface
