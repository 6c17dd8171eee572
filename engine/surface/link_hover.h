// Keeping the hovered link current as the pointer moves: what the surface
// tells the host (pointer shape, link preview) and the renderer (the
// underlined link's cell).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "config/enums.h"
#include "surface/links.h"

namespace halvane::surface {

struct LinkHoverInput {
  float x = 0;  // surface pixels
  float y = 0;
  GridCell cell;  // the viewport cell under the pointer
  config::Mods mods;  // effective modifiers, as for link_at_cell
  bool was_over_link = false;
  // A left-button selection is being dragged away from its press cell.
  bool dragging = false;
  config::LinkPreviews previews = config::LinkPreviews::true_;
};

struct LinkHover {
  enum class Change : uint8_t {
    none,       // nothing to send
    left_link,  // back to the program's pointer shape, an empty preview
    over_link,  // "pointer" shape, the preview when set, the underline at `cell`
  };
  Change change = Change::none;
  // The position was on the surface: the surface stores `cell` as the last
  // cell checked.
  bool checked = false;
  GridCell cell;
  std::optional<std::string> preview;
};

// Over a link the screen's hovered-link state is marked dirty for the
// renderer. Caller holds the terminal mutex.
Result<LinkHover> refresh_link_hover(terminal::Screen& screen, std::span<const ConfiguredLink> links,
                                     const LinkHoverInput& input);

}  // namespace halvane::surface
