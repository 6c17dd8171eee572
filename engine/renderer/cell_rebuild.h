#pragma once
// Turns the renderer's snapshot of the terminal into the GPU input of the next
// frame: one background colour per cell, one list of glyph instances per row,
// the two cursor lists and the cursor fields of the uniform block. Only dirty
// rows are rebuilt unless the grid size changed or the snapshot asks for all.
//
// Everything a rebuild reads comes in explicitly (RebuildInput), so the frame
// update calls it under its draw lock with its own snapshot, grid and shaper.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/color.h"
#include "config/enums.h"
#include "font/shaper.h"
#include "font/shared_grid.h"
#include "platform/error.h"
#include "renderer/damage.h"
#include "renderer/glyph_cache.h"
#include "renderer/gpu_records.h"
#include "renderer/shaping_cache.h"
#include "terminal/page_list.h"
#include "terminal/render.h"

namespace halvane::renderer {

// The numbering custom shaders see too.
enum class CursorStyle : uint8_t { block = 0, block_hollow = 1, bar = 2, underline = 3, lock = 4 };

// One codepoint of an input-method composition.
struct PreeditCodepoint {
  uint32_t codepoint = 0;
  bool wide = false;  // occupies two cells
  bool operator==(const PreeditCodepoint&) const = default;
};

// Viewport cells drawn as a link (underlined): the hovered hyperlink and regex matches.
struct CoordinateHash {
  size_t operator()(const terminal::Point::Coordinate& c) const {
    return std::hash<uint64_t>{}(uint64_t(c.y) << 16 | c.x);
  }
};
using LinkCells = std::unordered_set<terminal::Point::Coordinate, CoordinateHash>;

// The configuration values cell building reads, already derived.
struct CellConfig {
  using TerminalColor = config::TerminalColor;
  static constexpr TerminalColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    return TerminalColor{TerminalColor::Tag::color, config::Color{r, g, b}};
  }

  std::optional<TerminalColor> selection_foreground;
  std::optional<TerminalColor> selection_background;
  TerminalColor search_foreground = rgb(0x00, 0x00, 0x00);
  TerminalColor search_background = rgb(0xFF, 0xE0, 0x82);
  TerminalColor search_selected_foreground = rgb(0x00, 0x00, 0x00);
  TerminalColor search_selected_background = rgb(0xF2, 0xA5, 0x7E);
  std::optional<config::BoldColor> bold_color;
  uint8_t faint_opacity = 128;      // ceil(faint-opacity × 255)
  double background_opacity = 1.0;  // clamped to 0..1
  bool background_opacity_cells = false;
  config::WindowPaddingColor window_padding_color = config::WindowPaddingColor::background;
  bool shaping_break_cursor = true;  // font-shaping-break holds "cursor"
  std::optional<TerminalColor> cursor_color;
  std::optional<TerminalColor> cursor_text;
  double cursor_opacity = 1.0;  // clamped to 0..1
  bool font_thicken = false;
  uint8_t font_thicken_strength = 255;
};

// What one rebuild works from. The rows it builds have their dirty flags
// cleared; the snapshot's own dirty kind is left for the caller, which reads
// it after the rebuild too and then marks it seen (none).
struct RebuildInput {
  terminal::render::RenderState& state;
  font::SharedGrid& grid;
  font::Shaper& shaper;
  const CellConfig& config;
  shaders::Uniforms& uniforms;
  bool focused = true;  // the renderer's focus: the cursor's opacity applies only then
  std::optional<std::span<const PreeditCodepoint>> preedit;
  std::optional<CursorStyle> cursor_style;
  const LinkCells* link_cells = nullptr;  // none: no link cells
};

// The GPU input of one frame, rebuilt in place between frames.
struct CellContents {
  // rows × columns entries, row-major; all zero draws nothing.
  std::vector<shaders::CellBg> bg_cells;
  // rows + 2 lists: 0 the cursor under the text (block), r + 1 grid row r,
  // rows + 1 the cursor over the text (every other style). Drawn in order.
  std::vector<std::vector<shaders::CellText>> text;
  uint16_t columns = 0;
  uint16_t rows = 0;

  std::vector<shaders::CellText>& row(uint16_t y) { return text[size_t(y) + 1]; }
  std::span<shaders::CellBg> bg_row(uint16_t y) { return {bg_cells.data() + size_t(y) * columns, columns}; }
};

class CellRebuilder {
 public:
  // Fails only with OutOfMemory while reallocating for a new grid size; the
  // previous contents then stay. Everything else is logged and skipped.
  Status rebuild_cells(const RebuildInput& input);

  // The font grid or the configuration changed: shaped runs and the glyphs
  // kept in front of the grid are stale.
  void clear_shaping_cache() {
    shaping_cache_.clear();
    glyph_cache_.clear();
  }

  const CellContents& contents() const { return contents_; }

  // Set by a rebuild that changed what a frame shows; frame drawing clears
  // it once it drew the frame.
  bool cells_rebuilt = false;
  // How many rows the last rebuild built.
  size_t rows_rebuilt = 0;
  // Counts the rebuilds that changed more than the cursor: two frames of one
  // version differ only in the cursor's glyphs and uniform fields.
  uint64_t content_version = 0;

  // The pixel rows the rebuilds since the last call changed, from the
  // grid's top edge (glyphs that reach past their row included); everything
  // after a full rebuild.
  Damage take_damage() { return std::exchange(damage_, Damage{}); }

 private:
  struct PreeditRange {
    size_t first_index = 0;
    uint16_t row = 0;
    uint16_t first_column = 0;
    uint16_t last_column = 0;
  };

  Status reallocate(uint16_t columns, uint16_t rows);
  Status rebuild_row(const RebuildInput& input, uint16_t y, const std::optional<PreeditRange>& preedit);
  void clear_row(uint16_t y);
  Status add_glyph(const RebuildInput& input, uint16_t x, uint16_t y,
                   std::span<const terminal::render::RenderState::CellData> cells, const font::shape::Cell& shaped,
                   font::Collection::Index face, terminal::RGB color, uint8_t alpha);
  Status add_underline(const RebuildInput& input, uint16_t x, uint16_t y, terminal::Underline kind, terminal::RGB color,
                       uint8_t alpha);
  Status add_sprite(const RebuildInput& input, uint16_t x, uint16_t y, uint32_t sprite, terminal::RGB color,
                    uint8_t alpha);
  static std::optional<PreeditRange> preedit_range(const RebuildInput& input);
  void draw_cursor(const RebuildInput& input);
  void draw_preedit(const RebuildInput& input, const PreeditRange& range);

  CellContents contents_;
  Damage damage_;
  ShapingCache shaping_cache_;
  GlyphCache glyph_cache_;
  // The render options of text glyphs and of decorations, set up once per rebuild.
  font::Glyph::RenderOptions text_options_;
  font::Glyph::RenderOptions sprite_options_;
};

}  // namespace halvane::renderer
