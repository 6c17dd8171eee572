#pragma once
// Named errors of kitty graphics parsing and loading; the names appear in log
// lines after "error.".

#include <cstdint>

#include "terminal/error.h"

namespace halvane::kitty {

enum class Error : uint8_t {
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

const char* errorName(Error error);

template <class T>
using Result = terminal::Result<T, Error>;
using Status = terminal::Result<void, Error>;

}  // namespace halvane::kitty
