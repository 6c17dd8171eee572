// UTF-16 for the font code, which looks glyphs up with UTF-16 text.
#pragma once

#include <cstdint>

namespace halvane {

// Splits a supplementary-plane codepoint into its surrogate pair (true);
// any other value gives its low 16 bits in out[0] (false, out[1] untouched).
inline bool surrogate_pair_for(uint32_t codepoint, uint16_t out[2]) {
  if (codepoint >= 0x10000 && codepoint <= 0x10FFFF) {
    out[0] = static_cast<uint16_t>(0xD800 | ((codepoint - 0x10000) >> 10));
    out[1] = static_cast<uint16_t>(0xDC00 | (codepoint & 0x3FF));
    return true;
  }
  out[0] = static_cast<uint16_t>(codepoint & 0xFFFF);
  return false;
}

}  // namespace halvane
