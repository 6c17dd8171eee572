/*
 * Gives error codes printable names, and ends the process with a message on stderr when an
 * internal invariant is broken.
 */
#include "raster/error.h"

#include <cstdio>
#include <cstdlib>

namespace halvane::raster {

const char* error_name(Error error) {
  switch (error) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::InvalidWidth: return "InvalidWidth";
    case Error::InvalidHeight: return "InvalidHeight";
    case Error::NoCurrentPoint: return "NoCurrentPoint";
    case Error::PathNotClosed: return "PathNotClosed";
    case Error::InvalidState: return "InvalidState";
    case Error::InvalidMatrix: return "InvalidMatrix";
  }
  // Reached by a value cast from outside the enumerators; a new code needs its own case above.
  return "Unknown";
}

void bug(const char* what) {
  std::fprintf(stderr, "%s. this is a bug, please report it\n", what);
  std::abort();
}

}  // namespace halvane::raster
