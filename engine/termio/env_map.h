// The child's environment: names to values, compared byte for byte.
#pragma once

#include <map>
#include <string>

namespace halvane::termio {

using EnvMap = std::map<std::string, std::string>;

// The engine's own process environment.
EnvMap process_env();

}  // namespace halvane::termio
