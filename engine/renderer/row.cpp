/*
 * Checks a row's prompt mark and then its cells in order, stopping at the first one that rules
 * extension out.
 */
#include "renderer/row.h"

namespace halvane::renderer::row {
namespace {

using terminal::Cell;

// The separators whose shape would show against an extended background.
bool is_separator(uint32_t cp) {
  return (cp >= 0xE0B0 && cp <= 0xE0C8) || cp == 0xE0CA || (cp >= 0xE0CC && cp <= 0xE0D2) || cp == 0xE0D4;
}

}  // namespace

bool never_extend_bg(const terminal::Row& row, std::span<const terminal::render::RenderState::CellData> cells,
                     const terminal::Palette& palette, terminal::RGB default_bg) {
  if (row.semantic_prompt() != terminal::Row::SemanticPrompt::none) return true;
  for (const auto& cell : cells) {
    switch (cell.raw.content_tag()) {
      // Cells that are only a colour are settled by that colour alone; the codepoint and style
      // checks below are for text cells.
      case Cell::ContentTag::bg_color_palette:
        if (palette[cell.raw.color_palette()] == default_bg) return true;
        continue;
      case Cell::ContentTag::bg_color_rgb:
        if (cell.raw.color_rgb() == default_bg) return true;
        continue;
      case Cell::ContentTag::codepoint:
      case Cell::ContentTag::codepoint_grapheme: break;
    }
    if (is_separator(cell.raw.codepoint())) return true;
    // Style id 0 means no style, hence no background of its own, so cell.style is not consulted.
    if (cell.raw.style_id() == 0) return true;
    const auto bg = cell.style.bg(cell.raw, palette);
    if (!bg || *bg == default_bg) return true;
  }
  // A row without cells also ends here.
  return false;
}

}  // namespace halvane::renderer::row
