// The links of a surface under its pointer: the hovered link kept current
// (pointer shape, preview, the underline the renderer draws) as the pointer
// moves and the modifiers change, and the host's opener for a clicked one.
#pragma once

#include "platform/error.h"
#include "renderer/size.h"
#include "surface/surface_part.h"
#include "surface/url_open.h"

namespace halvane::surface {

class LinkControl : SurfacePart {
 public:
  explicit LinkControl(Surface& surface) : SurfacePart(surface) {}

  // Rechecks the link at `cell` under the pointer at `pos`; the caller holds
  // the terminal mutex.
  Status refresh(const renderer::size::Coordinate& pos, const renderer::size::Coordinate& cell, bool was_over_link);
  // The pointer left the surface: a hovered link is left too.
  void pointer_left();
  // The host's open_url action for this surface; empty when the host takes
  // no actions at all.
  HostOpenUrl host_opener();
};

}  // namespace halvane::surface
