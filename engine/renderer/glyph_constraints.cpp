/*
 * Maps a codepoint to the scaling and placement its glyph gets. constraint_for asks the table
 * first, where single codepoints in a switch win over the sorted icon ranges, then gives remaining
 * symbols a shrink-only fit, and leaves everything else with the default constraint. Table entries
 * are built by make, or by stretch and icon, which fix some of its arguments.
 */
#include "renderer/glyph_constraints.h"

#include <algorithm>
#include <iterator>

namespace halvane::renderer::glyphs {
namespace {

using Constraint = font::Glyph::Constraint;
using Size = Constraint::Size;
using Align = Constraint::Align;
using Height = Constraint::Height;

// Initialised by position, in the order top, left, right, bottom: {0.15, 0, 0, 0.15} sets the top
// and bottom only.
struct Pads {
  double top = 0, left = 0, right = 0, bottom = 0;
};
// The part of a shared box that the glyph takes up, as fractions in the order width, height, x, y.
// The default is the whole box.
struct Box {
  double width = 1, height = 1, x = 0, y = 0;
};

constexpr Pads kNoPads{};
constexpr Pads kSeparatorPads{-0.005, -0.03, -0.03, -0.005};
constexpr Pads kSlantPads{-0.005, -0.025, -0.025, -0.005};
constexpr Pads kNarrowPads{-0.005, -0.01, -0.01, -0.005};
constexpr Pads kFlamePads{0.015, 0.015, 0.015, 0.015};

Constraint make(Size size, Align vertical, Align horizontal, uint8_t max_width, Height height, Pads pads,
                std::optional<double> max_ratio = std::nullopt, Box box = {}) {
  Constraint c;
  c.size = size;
  c.align_vertical = vertical;
  c.align_horizontal = horizontal;
  c.max_constraint_width = max_width;
  c.height = height;
  c.pad_top = pads.top;
  c.pad_left = pads.left;
  c.pad_right = pads.right;
  c.pad_bottom = pads.bottom;
  c.max_xy_ratio = max_ratio;
  c.relative_width = box.width;
  c.relative_height = box.height;
  c.relative_x = box.x;
  c.relative_y = box.y;
  return c;
}

// A Powerline-style separator stretched over its cell, pinned to one side.
Constraint stretch(Align horizontal, uint8_t max_width, Pads pads, std::optional<double> ratio = std::nullopt,
                   Box box = {}) {
  return make(Size::stretch, Align::center1, horizontal, max_width, Height::cell, pads, ratio, box);
}

// The codepoints whose icon constraint is the general one: fitted against the
// icon height, grown at most to one cell, centred on the first cell.
struct Range {
  uint32_t first, last;
};
// Must stay sorted and free of overlaps for the binary search in is_table_icon. The gaps matter:
// 0xF0DC to 0xF0DE are left out here and have entries of their own in table_constraint.
constexpr Range kIconRanges[] = {
    {0x23FB, 0x23FE}, {0x2665, 0x2665}, {0x26A1, 0x26A1}, {0x2B58, 0x2B58}, {0xE000, 0xE00A},
    {0xE200, 0xE2A9}, {0xE300, 0xE3E3}, {0xE5FA, 0xE6B8}, {0xE700, 0xE8EF}, {0xEA60, 0xEA88},
    {0xEA8A, 0xEA8C}, {0xEA8F, 0xEAC7}, {0xEAC9, 0xEAC9}, {0xEACC, 0xEB09}, {0xEB0B, 0xEB4E},
    {0xEB50, 0xEC1E}, {0xED00, 0xEFCE}, {0xF000, 0xF0DB}, {0xF0DF, 0xF381}, {0xF400, 0xF533},
    {0xF0001, 0xF1AF0},
};

bool is_table_icon(uint32_t cp) {
  // Finds the first range starting past cp, so only the one before it can hold cp. 0xEA8D lands on
  // the range from 0xEA8F; the one before ends at 0xEA8C, so the answer is false. Below 0x23FB
  // there is no range before.
  const auto* it = std::upper_bound(std::begin(kIconRanges), std::end(kIconRanges), cp,
                                    [](uint32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kIconRanges) && cp <= (it - 1)->last;
}

Constraint icon(Box box = {}) {
  return make(Size::fit_cover1, Align::center1, Align::center1, 2, Height::icon, kNoPads, std::nullopt, box);
}

}  // namespace

std::optional<Constraint> table_constraint(uint32_t cp) {
  constexpr Align S = Align::start, E = Align::end, C1 = Align::center1;
  // The switch is checked before the ranges, so an entry here overrides the general icon: 0xEA61
  // and 0xEE00 to 0xEE0B lie inside ranges too.
  switch (cp) {
    case 0x2630: return make(Size::cover, C1, C1, 1, Height::icon, {0.05, 0.05, 0.05, 0.05});
    case 0x276C: case 0x276D:
      return make(Size::cover, C1, C1, 1, Height::cell, {0.15, 0, 0, 0.15}, std::nullopt, {0.7143, 0.8911, 0.1429, 0.0349});
    case 0x276E: case 0x276F:
      return make(Size::cover, C1, C1, 1, Height::cell, {0.15, 0, 0, 0.15}, std::nullopt, {0.9886, 0.8911, 0.0057, 0.0126});
    case 0x2770: case 0x2771: return make(Size::cover, C1, C1, 1, Height::cell, {0.15, 0, 0, 0.15});
    case 0xE0A0: case 0xE0A1: case 0xE0A2: case 0xE0A3: case 0xE0CF:
      return make(Size::fit_cover1, C1, C1, 2, Height::cell, kNoPads);
    case 0xE0CE: case 0xE0D0: case 0xE0D1: return make(Size::fit_cover1, C1, S, 2, Height::cell, kNoPads);
    // Through 0xE0C7 the stretched entries come in mirrored pairs, one pinned to the start and one
    // to the end with the same numbers, such as 0xE0B0 and 0xE0B2. Change both together.
    case 0xE0B0: return stretch(S, 1, kSeparatorPads, 0.7);
    case 0xE0B2: return stretch(E, 1, kSeparatorPads, 0.7);
    case 0xE0B1: return stretch(S, 1, kNoPads, 0.7);
    case 0xE0B3: return stretch(E, 1, kNoPads, 0.7);
    case 0xE0B4: return stretch(S, 1, kSeparatorPads, 0.59);
    case 0xE0B6: return stretch(E, 1, kSeparatorPads, 0.59);
    case 0xE0B5: return stretch(S, 1, kNoPads, 0.5);
    case 0xE0B7: return stretch(E, 1, kNoPads, 0.5);
    case 0xE0B8: case 0xE0BC: return stretch(S, 1, kSlantPads);
    case 0xE0BA: case 0xE0BE: return stretch(E, 1, kSlantPads);
    case 0xE0B9: case 0xE0BD: return stretch(S, 1, kNoPads);
    case 0xE0BB: case 0xE0BF: return stretch(E, 1, kNoPads);
    case 0xE0C0: case 0xE0C8: return stretch(S, 2, kSlantPads);
    case 0xE0C2: case 0xE0CA: return stretch(E, 2, kSlantPads);
    case 0xE0C1: return stretch(S, 2, kNoPads);
    case 0xE0C3: return stretch(E, 2, kNoPads);
    case 0xE0C4: return stretch(S, 2, kFlamePads, 0.86);
    case 0xE0C5: return stretch(E, 2, kFlamePads, 0.86);
    case 0xE0C6: return stretch(S, 2, kFlamePads, 0.78);
    case 0xE0C7: return stretch(E, 2, kFlamePads, 0.78);
    case 0xE0CC: return stretch(S, 2, kNarrowPads, 0.85);
    case 0xE0CD: return stretch(S, 2, kNoPads, 0.865);
    case 0xE0D2: return stretch(S, 1, kNarrowPads, 0.7);
    case 0xE0D4: return stretch(E, 1, kNarrowPads, 0.7);
    case 0xE0D6: return stretch(S, 1, kSlantPads, 0.7);
    case 0xE0D7: return stretch(E, 1, kSlantPads, 0.7);
    // Three pieces in two sets: the first is pinned to the end and the last to the start, so both
    // lean towards the middle piece, which has the full width.
    case 0xEE00: case 0xEE03: return stretch(E, 1, kSlantPads, std::nullopt, {0.8681, 0.8627, 0.1314, 0.0687});
    case 0xEE01: case 0xEE04:
      return stretch(C1, 1, {-0.005, -0.05, -0.05, -0.005}, std::nullopt, {1, 0.8627, 0, 0.0687});
    case 0xEE02: case 0xEE05: return stretch(S, 1, kSlantPads, std::nullopt, {0.8686, 0.8627, 0, 0.0687});
    // These six differ only in their box: 0xEE07 takes x from 0.5 to 1 and 0xEE0B mirrors it from
    // 0 to 0.5.
    case 0xEE06: return make(Size::cover, C1, C1, 1, Height::cell, kFlamePads, std::nullopt, {0.7059, 0.2235, 0.147, 0.7765});
    case 0xEE07: return make(Size::cover, C1, C1, 1, Height::cell, kFlamePads, std::nullopt, {0.5, 0.7499, 0.5, 0.2501});
    case 0xEE08: return make(Size::cover, C1, C1, 1, Height::cell, kFlamePads, std::nullopt, {0.6299, 0.8535, 0.3701, 0});
    case 0xEE09: return make(Size::cover, C1, C1, 1, Height::cell, kFlamePads, std::nullopt, {1, 0.4997, 0, 0});
    case 0xEE0A: return make(Size::cover, C1, C1, 1, Height::cell, kFlamePads, std::nullopt, {0.6299, 0.8535, 0, 0});
    case 0xEE0B: return make(Size::cover, C1, C1, 1, Height::cell, kFlamePads, std::nullopt, {0.5, 0.7499, 0, 0.2501});
    case 0xF0DC: return make(Size::fit_cover1, Align::none, C1, 2, Height::icon, kNoPads);
    // 0xF0DD spans y from 0.0012 to 0.4287 and 0xF0DE from 0.5713 to 1, each keeping its own part
    // of the box that 0xF0DC has whole.
    case 0xF0DD: return make(Size::fit_cover1, Align::none, C1, 2, Height::icon, kNoPads, std::nullopt, {1, 0.4275, 0, 0.0012});
    case 0xF0DE: return make(Size::fit_cover1, Align::none, C1, 2, Height::icon, kNoPads, std::nullopt, {1, 0.4287, 0, 0.5713});
    case 0xEA61: return icon({0.7513, 0.9292, 0.0846, 0.0708});
    default: break;
  }
  if (is_table_icon(cp)) return icon();
  return std::nullopt;
}

bool is_symbol(uint32_t cp) {
  // The last two ranges stop at 0xFFFFD and 0x10FFFD; the two codepoints after each are
  // noncharacters.
  return (cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x2460 && cp <= 0x24FF) || (cp >= 0x2600 && cp <= 0x27BF) ||
         (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0x1F100 && cp <= 0x1F1FF) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x1F680 && cp <= 0x1F6FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) || (cp >= 0x100000 && cp <= 0x10FFFD);
}

// 0xE0A4 is in no table but is private use, so it gets the fit; 0x2500 is neither and keeps the
// default. A table entry added below 0x2190 would need the early return lowered.
Constraint constraint_for(uint32_t cp) {
  // Below the first arrow there is neither a table entry nor a symbol.
  if (cp < 0x2190) return Constraint{};
  if (auto c = table_constraint(cp)) return *c;
  Constraint c;
  if (is_symbol(cp)) c.size = Size::fit;  // shrink only: a symbol is never enlarged
  return c;
}

}  // namespace halvane::renderer::glyphs
