// A surface's pointer state: clicks, reports, visibility, pending scroll.
#pragma once

#include "config/keys.h"

namespace halvane::surface {

struct MouseState {
  // Hidden because the user typed (mouse-hide-while-typing).
  bool hidden = false;
  config::Mods mods;
  // The pointer is over a link (set by the link hover code).
  bool over_link = false;
  // Scroll amounts below one cell, carried to the next scroll event.
  double pending_scroll_x = 0;
  double pending_scroll_y = 0;
};

}  // namespace halvane::surface
