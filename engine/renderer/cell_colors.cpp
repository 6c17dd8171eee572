/*
 * Works out the background, text colour and alpha values with which a cell is drawn.
 * `highlight_at` classifies a column first; `cell_colors` takes that kind, gets the cell's plain
 * colours from `cell_terms`, and resolves configured highlight colours against them through
 * `resolve_color`.
 */
#include "renderer/cell_colors.h"

#include <algorithm>

namespace halvane::renderer {

using terminal::RGB;
using terminal::Style;

namespace {

RGB rgb_of(const config::Color& c) { return RGB{c.r, c.g, c.b}; }

std::optional<Style::BoldColor> bold_color(const CellConfig& config) {
  if (!config.bold_color) return std::nullopt;
  if (config.bold_color->tag == config::BoldColor::Tag::bright) return Style::BoldColor{Style::Bright{}};
  return Style::BoldColor{rgb_of(config.bold_color->color)};
}

}  // namespace

// `bg` stays empty when the cell sets no background, while `bg_star` falls back to the terminal's.
// Callers need both, since an empty `bg` is what makes a plain cell transparent.
CellTerms cell_terms(const terminal::Cell& cell, const Style& style,
                     const terminal::render::RenderState::Colors& colors, const CellConfig& config) {
  CellTerms t;
  // A cell without a codepoint takes the long way even with style 0, because `style.bg` also looks
  // at the cell itself.
  if (cell.style_id() == 0 && cell.holds_codepoint()) {
    // The default style: the common case, answered without the style rules.
    t.fg = colors.foreground;
    t.bg_star = colors.background;
    return t;
  }
  t.fg = style.fg({colors.foreground, &colors.palette, bold_color(config)});
  t.bg = style.bg(cell, colors.palette);
  t.bg_star = t.bg.value_or(colors.background);
  t.inverse = style.flags & Style::kInverse;
  return t;
}

// Cell-relative colours mean the colours as displayed, so an inverse cell swaps the two.
RGB resolve_color(const config::TerminalColor& color, const CellTerms& terms) {
  switch (color.tag) {
    case config::TerminalColor::Tag::color: return rgb_of(color.color);
    case config::TerminalColor::Tag::cell_foreground: return terms.inverse ? terms.bg_star : terms.fg;
    case config::TerminalColor::Tag::cell_background: return terms.inverse ? terms.fg : terms.bg_star;
  }
  return terms.fg;
}

HighlightKind highlight_at(const terminal::render::RenderState::Row& row, uint16_t x) {
  // Both halves of a wide character highlight alike.
  if (x > 0 && x < row.cells.size() && row.cells[x].raw.wide() == terminal::Cell::Wide::spacer_tail) --x;
  // Ranges include both ends. Selection wins over search highlights, and among those the first
  // match in the list wins.
  if (row.selection && (*row.selection)[0] <= x && x <= (*row.selection)[1]) return HighlightKind::selected;
  for (const auto& h : row.highlights) {
    if (h.range[0] <= x && x <= h.range[1])
      return h.tag == 1 ? HighlightKind::search_selected : HighlightKind::search_match;
  }
  return HighlightKind::none;
}

CellColors cell_colors(const terminal::render::RenderState::CellData& cell, HighlightKind kind,
                       const terminal::render::RenderState::Colors& colors, const CellConfig& config) {
  const CellTerms t = cell_terms(cell.raw, cell.style, colors, config);
  std::optional<RGB> b;
  RGB text;
  switch (kind) {
    case HighlightKind::none: {
      const bool full_block = cell.raw.holds_codepoint() && cell.raw.codepoint() == 0x2588;
      // A full block (U+2588) covers its cell with the foreground, and so does inverse video, so
      // either one alone picks `fg`. Together they cancel out and leave the cell's own background.
      b = full_block != t.inverse ? std::optional<RGB>(t.fg) : t.bg;
      text = t.inverse ? t.bg_star : t.fg;
      break;
    }
    case HighlightKind::selected:
      b = config.selection_background ? resolve_color(*config.selection_background, t) : colors.foreground;
      text = config.selection_foreground ? resolve_color(*config.selection_foreground, t) : colors.background;
      break;
    case HighlightKind::search_match:
      b = resolve_color(config.search_background, t);
      text = resolve_color(config.search_foreground, t);
      break;
    case HighlightKind::search_selected:
      b = resolve_color(config.search_selected_background, t);
      text = resolve_color(config.search_selected_foreground, t);
      break;
  }

  CellColors out;
  const RGB bg = b.value_or(colors.background);
  uint8_t alpha = 255;
  // Highlighted and inverse cells stay opaque. Otherwise a cell without its own background gets
  // alpha 0, letting what lies behind show through.
  if (kind == HighlightKind::none && !t.inverse) {
    if (!t.bg) {
      alpha = 0;
    } else if (config.background_opacity_cells) {
      // The product is truncated: an opacity of 0.5 gives 127. Clamping first keeps it within a
      // byte.
      alpha = uint8_t(std::clamp(config.background_opacity, 0.0, 1.0) * 255);
    }
  }
  out.background = {bg.r, bg.g, bg.b, alpha};
  out.text = text;
  out.text_alpha = (cell.style.flags & Style::kFaint) ? config.faint_opacity : 255;
  return out;
}

}  // namespace halvane::renderer
