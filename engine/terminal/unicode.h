#pragma once
// Codepoint properties for printing (width, grapheme break class, emoji
// variation bases), from tables generated at build time out of the Unicode
// data files, and the grapheme cluster boundary rules.

#include <cstdint>

namespace halvane::terminal::unicode {

namespace tables {
extern const char* const kVersion;
extern const uint16_t kStage1[];
extern const uint16_t kStage2[];
extern const uint16_t kStage3[];
}  // namespace tables

enum class BreakClass : uint8_t {
  other = 0,
  prepend = 1,
  regional_indicator = 2,
  spacing_mark = 3,
  l = 4,
  v = 5,
  t = 6,
  lv = 7,
  lvt = 8,
  zwj = 9,
  zwnj = 10,
  extended_pictographic = 11,
  emoji_modifier_base = 12,
  emoji_modifier = 13,
  extend = 14,
  indic_conjunct_linker = 15,
  indic_conjunct_consonant = 16,
};
inline constexpr int kBreakClassCount = 17;

struct Properties {
  uint16_t word = 0;

  uint8_t width() const { return word & 3; }
  bool zero_width_in_cluster() const { return word & 4; }
  BreakClass break_class() const { return static_cast<BreakClass>((word >> 3) & 31); }
  bool emoji_vs_base() const { return word & 0x100; }
};

inline Properties properties(uint32_t cp) {
  if (cp > 0x10FFFF) return Properties{};
  return Properties{tables::kStage3[tables::kStage2[tables::kStage1[cp >> 8] + (cp & 0xFF)]]};
}

}  // namespace halvane::terminal::unicode

namespace halvane::terminal::unicode::grapheme {

// True when a cluster boundary lies between the two codepoints. `state`
// starts at 0 for a cluster's first codepoint and carries what the rules
// need to remember across calls.
bool grapheme_break(uint32_t previous, uint32_t next, uint8_t& state);
bool grapheme_break_classes(BreakClass previous, BreakClass next, uint8_t& state);
// True when `next` (a combining mark, a joiner) extends any cluster, whatever
// came before it: no boundary is found without walking the cluster.
bool joins_any_cluster(uint32_t next);

}  // namespace halvane::terminal::unicode::grapheme
