// Extended grapheme cluster boundaries (UAX #29, GB6-GB13 and GB9c) as one
// precomputed byte per (next class, previous class, state): bit 0 the
// boundary, bits 1-3 the new state.
//
// State bits: 0 set after an even run of regional indicators (so the state 0
// a cluster starts with means "odd", and a second indicator joins the
// first); 1 inside an emoji sequence (extended pictographic, extends, and
// its ZWJ); 2 inside an Indic conjunct once a linker followed a consonant.

#include <array>

#include "terminal/unicode.h"

namespace halvane::terminal::unicode::grapheme {
namespace {

using C = BreakClass;

constexpr bool is_extend_like(C c) {
  return c == C::extend || c == C::zwnj || c == C::emoji_modifier || c == C::indic_conjunct_linker;
}
constexpr bool is_pictographic(C c) { return c == C::extended_pictographic || c == C::emoji_modifier_base; }

struct Outcome {
  bool boundary;
  uint8_t state;
};

constexpr Outcome decide(C prev, C next, uint8_t state) {
  const bool even_ri = state & 1;
  const bool emoji = (state & 2) || is_pictographic(prev);
  const bool conjunct = state & 4;

  uint8_t out = 0;
  if (next == C::regional_indicator && prev == C::regional_indicator && !even_ri) out |= 1;
  if (is_pictographic(next) || ((is_extend_like(next) || next == C::zwj) && emoji && prev != C::zwj)) out |= 2;
  if (next == C::indic_conjunct_linker && (prev == C::indic_conjunct_consonant || conjunct)) out |= 4;
  if ((is_extend_like(next) || next == C::zwj) && conjunct) out |= 4;

  bool join = false;
  if (prev == C::prepend) join = true;                                       // GB9b
  if (is_extend_like(next) || next == C::zwj || next == C::spacing_mark) join = true;                  // GB9, GB9a
  if (prev == C::l && (next == C::l || next == C::v || next == C::lv || next == C::lvt)) join = true;  // GB6
  if ((prev == C::lv || prev == C::v) && (next == C::v || next == C::t)) join = true;                // GB7
  if ((prev == C::lvt || prev == C::t) && next == C::t) join = true;                                  // GB8
  if (next == C::indic_conjunct_consonant && conjunct) join = true;                                  // GB9c
  if (prev == C::zwj && (state & 2) && is_pictographic(next)) join = true;                           // GB11
  if (prev == C::regional_indicator && next == C::regional_indicator && !even_ri) join = true;       // GB12, GB13
  return Outcome{!join, out};
}

constexpr std::array<uint8_t, kBreakClassCount * 256> make_table() {
  std::array<uint8_t, kBreakClassCount * 256> t{};
  for (int n = 0; n < kBreakClassCount; ++n) {
    for (int p = 0; p < kBreakClassCount; ++p) {
      for (int s = 0; s < 8; ++s) {
        const Outcome o = decide(static_cast<C>(p), static_cast<C>(n), static_cast<uint8_t>(s));
        t[n * 256 + p * 8 + s] = static_cast<uint8_t>((o.boundary ? 1 : 0) | (o.state << 1));
      }
    }
  }
  return t;
}

constexpr auto kTable = make_table();

// Classes before which no previous class and no state makes a boundary.
constexpr std::array<bool, kBreakClassCount> make_always_joins() {
  std::array<bool, kBreakClassCount> joins{};
  for (int n = 0; n < kBreakClassCount; ++n) {
    joins[n] = true;
    for (int i = 0; i < kBreakClassCount * 8; ++i) joins[n] = joins[n] && (kTable[n * 256 + i] & 1) == 0;
  }
  return joins;
}

constexpr auto kAlwaysJoins = make_always_joins();

}  // namespace

bool joins_any_cluster(uint32_t next) { return kAlwaysJoins[static_cast<int>(properties(next).break_class())]; }

bool grapheme_break_classes(BreakClass previous, BreakClass next, uint8_t& state) {
  const uint8_t v = kTable[static_cast<int>(next) * 256 + static_cast<int>(previous) * 8 + (state & 7)];
  state = static_cast<uint8_t>(v >> 1);
  return v & 1;
}

bool grapheme_break(uint32_t previous, uint32_t next, uint8_t& state) {
  return grapheme_break_classes(properties(previous).break_class(), properties(next).break_class(), state);
}

}  // namespace halvane::terminal::unicode::grapheme
