#pragma once
// wyhash, the 64-bit hash behind the page's maps and hyperlink set.

#include <cstddef>
#include <cstdint>

namespace halvane::terminal {

uint64_t wyhash(uint64_t seed, const void* data, size_t len);

}  // namespace halvane::terminal
