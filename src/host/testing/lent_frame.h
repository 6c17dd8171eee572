// For the presenters' tests: a frame handed over as the renderer does when
// the presenter lends it its picture.
#pragma once

#include <cstdint>
#include <cstring>

#include "halvane.h"

namespace kavel::host::testing {

// The frame's rows written into the picture `presenter` lends for them, as
// the renderer reads them back, and the frame as it then points there;
// `frame` itself when nothing is lent.
template <typename Presenter>
halvane_frame write_into_lent(Presenter& presenter, const halvane_frame& frame) {
  uintptr_t stride = 0;
  uint8_t* picture = presenter.lend(frame.width, frame.height, frame.top, frame.rows, stride);
  if (picture == nullptr) return frame;
  for (uint32_t i = 0; i < frame.rows; ++i)
    std::memcpy(picture + (frame.top + i) * stride, frame.pixels + intptr_t(i) * frame.stride, size_t(frame.width) * 4);
  halvane_frame lent = frame;
  lent.pixels = picture + frame.top * stride;
  lent.stride = intptr_t(stride);
  return lent;
}

}  // namespace kavel::host::testing
