#pragma once
// How a glyph may be scaled and placed in its cell: a fixed table for icons,
// Powerline separators and a few symbols, the shrink-only constraint for other
// symbols, and the codepoint classes the placement rules ask about.

#include <cstdint>
#include <optional>

#include "font/glyph.h"

namespace halvane::renderer::glyphs {

// The table's constraint for a codepoint, if it has one.
std::optional<font::Glyph::Constraint> table_constraint(uint32_t codepoint);

// Symbols: arrows, enclosed alphanumerics, dingbats, private use, pictographs.
bool is_symbol(uint32_t codepoint);

inline bool is_powerline(uint32_t cp) { return cp >= 0xE0B0 && cp <= 0xE0D7; }

// Box drawing, block elements, legacy computing and Powerline: drawn to join
// their neighbours.
inline bool is_graphic_symbol(uint32_t cp) {
  return (cp >= 0x2500 && cp <= 0x259F) || (cp >= 0x1FB00 && cp <= 0x1FBFF) || (cp >= 0x1CC00 && cp <= 0x1CEBF) ||
         is_powerline(cp);
}

// The table, then the symbol rule, then no constraint.
font::Glyph::Constraint constraint_for(uint32_t codepoint);

}  // namespace halvane::renderer::glyphs
