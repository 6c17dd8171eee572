#pragma once
// The colours one cell is drawn with: its background entry, its text colour
// and alpha, after selection and search highlighting, inverse and bold.

#include <cstdint>
#include <optional>

#include "renderer/cell_rebuild.h"

namespace halvane::renderer {

enum class HighlightKind : uint8_t { none, selected, search_match, search_selected };

// The colour terms of one cell: fg, bg (absent when it has none) and bg*.
struct CellTerms {
  terminal::RGB fg;
  std::optional<terminal::RGB> bg;
  terminal::RGB bg_star;
  bool inverse = false;
};

CellTerms cell_terms(const terminal::Cell& cell, const terminal::Style& style,
                     const terminal::render::RenderState::Colors& colors, const CellConfig& config);

// A configured colour: an RGB value, or the cell's foreground or background.
terminal::RGB resolve_color(const config::TerminalColor& color, const CellTerms& terms);

// Which highlight covers a column of a row, the selection first.
HighlightKind highlight_at(const terminal::render::RenderState::Row& row, uint16_t x);

struct CellColors {
  shaders::CellBg background{};  // the cell's background entry
  terminal::RGB text;
  uint8_t text_alpha = 255;
};

CellColors cell_colors(const terminal::render::RenderState::CellData& cell, HighlightKind kind,
                       const terminal::render::RenderState::Colors& colors, const CellConfig& config);

}  // namespace halvane::renderer
