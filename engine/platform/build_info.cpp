/*
 * Hands out two strings fixed at compile time, each with its own fallback when its macro is
 * undefined.
 */
#include "platform/build_info.h"

#ifndef HALVANE_VERSION_STRING
#define HALVANE_VERSION_STRING "0.0.0-dev"
#endif
#ifndef HALVANE_OPTIMIZE
#define HALVANE_OPTIMIZE "unknown"
#endif

namespace halvane::build_info {

const char* version() { return HALVANE_VERSION_STRING; }
const char* optimize() { return HALVANE_OPTIMIZE; }

}  // namespace halvane::build_info
