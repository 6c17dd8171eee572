// The rasteriser's error codes: returned and passed up unchanged, never thrown.
#pragma once

#include <cstdint>

#include "platform/error.h"

namespace halvane::raster {

enum class Error : uint8_t {
  None = 0,
  OutOfMemory,
  InvalidWidth,
  InvalidHeight,
  NoCurrentPoint,
  PathNotClosed,
  InvalidState,
  InvalidMatrix,
};

const char* error_name(Error error);

template <typename T>
using Result = halvane::Result<T, Error>;

// A broken internal invariant: no caller input reaches one.
[[noreturn]] void bug(const char* what);

}  // namespace halvane::raster
