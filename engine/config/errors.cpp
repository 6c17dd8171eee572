/*
 * Maps error kinds to their names, with the cases generated from the same list that declares the
 * enum.
 */
#include "config/errors.h"

#include <ostream>

namespace halvane::config {

const char* err_name(Err err) {
  switch (err) {
    case Err::None:
      return "None";
#define HALVANE_CONFIG_ERR_NAME(name) \
  case Err::name:                     \
    return #name;
      HALVANE_CONFIG_ERRORS(HALVANE_CONFIG_ERR_NAME)
#undef HALVANE_CONFIG_ERR_NAME
  }
  // Reached only by a value outside the enum.
  return "Unknown";
}

std::ostream& operator<<(std::ostream& os, Err err) { return os << err_name(err); }

}  // namespace halvane::config
