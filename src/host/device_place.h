#pragma once
// Where a view goes when its window has more than one device pixel to a
// widget pixel (scale 2): GTK places widgets at whole widget pixels, but the
// page draws its box at device pixels, so the widget covers the box's widget
// pixels and the view's picture covers the box itself, to the device pixel,
// inside it.

#include "host/terminal_bridge.h"

namespace kavel::host {

struct DevicePlace {
  // The widget's place, in the parent's (widget) pixels.
  int x = 0, y = 0, width = 1, height = 1;
  // The box inside it, in device pixels from the widget's top-left corner.
  int left = 0, top = 0, box_width = 1, box_height = 1;
  bool operator==(const DevicePlace&) const = default;
};

// The box's edges at their nearest device pixel, at least one apart.
DevicePlace device_place(const ViewFrame& frame, int scale);

// `a` device pixels in widget pixels of `b` (the scale) each, rounded down
// and up: the widget pixels a device edge lies in or before.
int floor_div(long a, int b);
inline int ceil_div(long a, int b) { return -floor_div(-a, b); }

}  // namespace kavel::host
