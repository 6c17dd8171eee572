#pragma once
// Named errors of kitty graphics parsing and loading; the names appear in log
// lines after "error.".

#include <cstdint>

#include "platform/error.h"

namespace halvane::kitty {

enum class Error : uint8_t {
  None = 0,
  InvalidFormat,
  InvalidCharacter,
  Overflow,
  OutOfMemory,
  InvalidData,
  UnsupportedMedium,
  TemporaryFileNotInTempDir,
  TemporaryFileNotNamedCorrectly,
  InternalError,
  DecompressionFailed,
  DimensionsRequired,
  DimensionsTooLarge,
  FilePathTooLong,
  UnsupportedFormat,
  UnsupportedDepth,
};

const char* error_name(Error error);

template <class T>
using Result = halvane::Result<T, Error>;
using Status = halvane::Result<void, Error>;

}  // namespace halvane::kitty
