/*
 * One switch, generated from the two lists in error.h, maps an Error to a literal; a value outside
 * the enumeration ends at "Unknown".
 */
#include "platform/error.h"

namespace halvane {

const char* error_name(Error error) {
  switch (error) {
    case Error::None:
      return "None";
#define HALVANE_ERROR_CASE(name) \
  case Error::name:              \
    return #name;
#define HALVANE_REGEX_CASE(code, name) HALVANE_ERROR_CASE(name)
    HALVANE_PLATFORM_ERRORS(HALVANE_ERROR_CASE)
    HALVANE_REGEX_ERRORS(HALVANE_REGEX_CASE)
#undef HALVANE_ERROR_CASE
#undef HALVANE_REGEX_CASE
  }
  return "Unknown";
}

}  // namespace halvane
