// Applying one "--key=value" argument to a record: the reflective parser, the
// compatibility keys of retired or renamed settings, and the diagnostic a
// failure leaves.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace halvane::config {

// The diagnostic's location for an argument that fails.
struct ArgLocation {
  Diagnostic::Location kind = Diagnostic::Location::none;
  uint64_t argument = 0;
  std::string_view path;
  uint64_t line = 0;
};

// Applies one argument; a failure appends a diagnostic to the record. Only
// OutOfMemory is returned.
Err apply_argument(Config& config, std::string_view arg, const ArgLocation& where = {});

// "value required" followed by the key's valid values.
std::string format_value_required(std::string_view key);
// invalid value "text" followed by the key's valid values ("null" when absent).
std::string format_invalid_value(std::string_view key, Value value);

}  // namespace halvane::config
