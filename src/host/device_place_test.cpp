#include "host/device_place.h"

#include <gtest/gtest.h>

namespace kavel::host {
namespace {

ViewFrame box(double x, double y, double width, double height) {
  ViewFrame f;
  f.box_x = x, f.box_y = y, f.box_width = width, f.box_height = height;
  return f;
}

// The widget covers the box's widget pixels; the picture covers the box to
// the device pixel inside it, never a device pixel of the page beside it.
TEST(DevicePlace, CoversTheBoxToTheDevicePixel) {
  struct Case {
    ViewFrame frame;
    int scale;
    DevicePlace place;
  };
  const Case cases[] = {
      {box(10, 20, 300, 200), 1, {10, 20, 300, 200, 0, 0, 300, 200}},
      {box(10, 20, 300, 200), 2, {10, 20, 300, 200, 0, 0, 600, 400}},
      // A box at half a widget pixel: device pixel 529 to 2481 at scale 2.
      {box(264.5, 60, 976, 400), 2, {264, 60, 977, 400, 1, 0, 1952, 800}},
      {box(264.5, 60.5, 975.5, 400), 2, {264, 60, 976, 401, 1, 1, 1951, 800}},
      {box(10.25, 0, 20, 10), 4, {10, 0, 21, 10, 1, 0, 80, 40}},
      // Edges at their nearest pixel at scale 1, as the frame has them.
      {box(264.5, 60.4, 976, 400), 1, {265, 60, 976, 400, 0, 0, 976, 400}},
      {box(-10.5, -3, 20, 10), 2, {-11, -3, 21, 10, 1, 0, 40, 20}},
      {box(5, 5, 0.1, 0.1), 2, {5, 5, 1, 1, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(device_place(c.frame, c.scale), c.place) << c.frame.box_x << " x" << c.scale;
}

}  // namespace
}  // namespace kavel::host
