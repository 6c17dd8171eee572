#pragma once
// Named errors of the renderer's images and background image; the names
// appear in log lines after "error.".

#include <cstdint>

#include "platform/error.h"

namespace halvane::renderer::image {

enum class Error : uint8_t {
  None = 0,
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

const char* error_name(Error error);

template <class T>
using Result = halvane::Result<T, Error>;
using Status = halvane::Result<void, Error>;

}  // namespace halvane::renderer::image
