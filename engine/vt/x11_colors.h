// The X11 colour names that colour specifications may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vt/color.h"

namespace halvane::vt::x11 {

struct Entry {
  const char* name;
  RGB rgb;
};

inline constexpr size_t kColorCount = 782;
inline constexpr size_t kMinNameLength = 3;
inline constexpr size_t kMaxNameLength = 22;

// Sorted by name length; kFirstOfLength[n] is the first entry at least n long.
extern const Entry kColors[kColorCount];
extern const uint16_t kFirstOfLength[kMaxNameLength + 2];

// ASCII letters compare without regard to case, every other byte exactly.
std::optional<RGB> lookup(std::string_view name);

}  // namespace halvane::vt::x11
