#pragma once
// Named error codes of the screen state. Engine operations never throw.

#include <cstdint>

#include "platform/error.h"

namespace halvane::terminal {

enum class Error : uint8_t {
  None = 0,
  OutOfMemory,
  OutOfSpace,
  NeedsRehash,
  StyleSetOutOfMemory,
  StyleSetNeedsRehash,
  StringAllocOutOfMemory,
  HyperlinkSetOutOfMemory,
  HyperlinkSetNeedsRehash,
  HyperlinkMapOutOfMemory,
  GraphemeMapOutOfMemory,
  GraphemeAllocOutOfMemory,
  InvalidUtf8,
};

// The error's name as log lines print it after "error.".
const char* error_name(Error error);

template <class T, class E = Error>
using Result = halvane::Result<T, E>;
using Status = halvane::Result<void, Error>;

}  // namespace halvane::terminal
