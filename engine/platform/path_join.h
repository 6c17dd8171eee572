// Path joining as the engine's folder lookups do it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace halvane {

// Joins parts with one "/" between two parts unless one of them already
// supplies it; empty parts are skipped.
std::string join_path(std::initializer_list<std::string_view> parts);

}  // namespace halvane
