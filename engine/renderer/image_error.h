#pragma once
// Named errors of the renderer's images and background image; the names
// appear in log lines after "error.".

#include <cstdint>

#include "terminal/error.h"

namespace halvane::renderer::image {

enum class Error : uint8_t {
  OutOfMemory,
  Overflow,
  // The pixels are fewer than width x height x bytes per pixel.
  ShortData,
  // An image, grid or cell of no width or height: nothing to divide by.
  ZeroSize,
  SwizzleError,
  UploadFailed,
  DecodeError,
  TooLarge,
  PlacementMissingPlacement,
  PlacementGridOutOfBounds,
};

const char* errorName(Error error);

template <class T>
using Result = terminal::Result<T, Error>;
using Status = terminal::Result<void, Error>;

}  // namespace halvane::renderer::image
