/*
 * Fills the cell buffers in steps: rebuild_cells sizes or clears them, rebuild_row walks each row
 * that needs it column by column, and draw_cursor and draw_preedit then add what belongs to the
 * cursor's place. Within a row, text runs are fetched and shaped as the walk reaches them, and
 * glyphs and decorations go into the row's one list in the order they are appended. The render
 * options are members that rebuild_cells sets first, and the add functions rely on them. Damage is
 * gathered from a row's glyphs both before it is cleared and after it is built, so the old pixels
 * are covered as well as the new. A glyph that fails is logged and left out, while a failure to
 * fetch or shape a run empties its row.
 */
#include "renderer/cell_rebuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "font/run_iterator.h"
#include "platform/log.h"
#include "raster/sprite/face.h"
#include "renderer/cell_colors.h"
#include "renderer/glyph_constraints.h"
#include "renderer/row.h"

namespace halvane::renderer {
namespace {

// Compares bytes, so order and every field count. The check for empty lists keeps a null data
// pointer away from memcmp.
bool same_cells(const std::vector<shaders::CellText>& a, const std::vector<shaders::CellText>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

constexpr const char* kScope = "generic_renderer";

using terminal::Cell;
using terminal::RGB;
using terminal::Style;
using terminal::Underline;
using CellData = terminal::render::RenderState::CellData;
using shaders::CellText;
using Sprite = font::sprite::Sprite;

uint32_t sprite(Sprite s) { return uint32_t(s); }

uint32_t underline_sprite(Underline kind) {
  switch (kind) {
    case Underline::double_: return sprite(Sprite::underline_double);
    case Underline::curly: return sprite(Sprite::underline_curly);
    case Underline::dotted: return sprite(Sprite::underline_dotted);
    case Underline::dashed: return sprite(Sprite::underline_dashed);
    // Takes in the single underline and any kind without a sprite of its own; callers sort out
    // Underline::none beforehand.
    default: return sprite(Sprite::underline);
  }
}

// Sprites are drawn at the cell size: no constraint, no thickening.
font::Glyph::RenderOptions plain_options(const font::Metrics& metrics, std::optional<uint8_t> cell_width) {
  font::Glyph::RenderOptions o;
  o.grid_metrics = metrics;
  o.cell_width = cell_width;
  o.constraint_width = 1;
  o.thicken = false;
  o.thicken_strength = 255;
  return o;
}

// Leaves atlas and bools at their defaults; callers that need others set them on the result.
CellText instance(const font::Glyph& g, uint16_t x, uint16_t y, RGB color, uint8_t alpha) {
  CellText t;
  t.glyph_pos = {g.atlas_x, g.atlas_y};
  t.glyph_size = {g.width, g.height};
  t.bearings = {int16_t(g.offset_x), int16_t(g.offset_y)};
  t.grid_pos = {x, y};
  t.color = {color.r, color.g, color.b, alpha};
  return t;
}

// Turns a failed allocation into a Status, so a caller can log it and go on with the list as it
// was.
Status append(std::vector<CellText>& list, const CellText& t) {
  try {
    list.push_back(t);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

uint32_t codepoint_of(const Cell& c) { return c.holds_codepoint() ? c.codepoint() : 0; }

// The fallback is the text colour the caller passes, which already has highlighting and inverse
// applied, so a plain underline follows its text.
RGB underline_color(const Style& style, const terminal::Palette& palette, RGB text) {
  switch (style.underline_color.tag) {
    case terminal::ColorTag::palette: return palette[style.underline_color.palette_index()];
    case terminal::ColorTag::rgb: return style.underline_color.rgb_value();
    case terminal::ColorTag::none: break;
  }
  return text;
}

// The pixel rows the glyphs of a list cover, from the grid's top edge.
Damage glyph_extent(const std::vector<CellText>& list, float cell_height) {
  Damage d;
  for (const CellText& t : list) {
    // The vertical bearing counts upwards from the row's bottom edge. With cells 20 high, a glyph
    // in row 2 with bearing 15 and height 18 starts at 60 - 15 = 45 and ends at 63, three pixels
    // into the next row.
    const float top = float(t.grid_pos[1] + 1) * cell_height - float(t.bearings[1]);
    d.add(int32_t(std::floor(top)), int32_t(std::ceil(top + float(t.glyph_size[1]))));
  }
  return d;
}

// A row's backgrounds and glyphs. The first and the last row's reach the
// screen's edge: their cells' colour may fill the padding beside them.
Damage row_extent(uint16_t y, uint16_t rows, const std::vector<CellText>& list, float cell_height) {
  Damage d = glyph_extent(list, cell_height);
  // Added before the edges below are read, so d.top and d.bottom are real values even for a row
  // without glyphs.
  d.add(int32_t(std::floor(float(y) * cell_height)), int32_t(std::ceil(float(y + 1) * cell_height)));
  const Damage screen = Damage::everything();
  if (y == 0) d.add(screen.top, d.bottom);
  if (y + 1 == rows) d.add(d.top, screen.bottom);
  return d;
}

}  // namespace

Status CellRebuilder::reallocate(uint16_t columns, uint16_t rows) {
  try {
    // Everything is built in locals first, so an allocation that throws leaves the old contents
    // and their size untouched. The cast keeps the product out of int, which two large uint16_t
    // values could overflow.
    std::vector<shaders::CellBg> bg(size_t(columns) * rows);
    std::vector<std::vector<CellText>> text(size_t(rows) + 2);
    text.front().reserve(1);
    text.back().reserve(1);
    // A starting capacity, not a limit: a cell with an underline, an overline, a glyph and a
    // strikethrough already takes four entries, and append grows the list when needed.
    for (size_t r = 1; r <= rows; ++r) text[r].reserve(size_t(columns) * 3);
    contents_.bg_cells = std::move(bg);
    contents_.text = std::move(text);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  contents_.columns = columns;
  contents_.rows = rows;
  return {};
}

// The list keeps its capacity when cleared, so rebuilding the row seldom has to allocate.
void CellRebuilder::clear_row(uint16_t y) {
  auto bg = contents_.bg_row(y);
  std::fill(bg.begin(), bg.end(), shaders::CellBg{});
  contents_.row(y).clear();
}

Status CellRebuilder::rebuild_cells(const RebuildInput& in) {
  auto& state = in.state;
  auto& uniforms = in.uniforms;

  bool full = state.dirty == terminal::render::RenderState::Dirty::full;
  // New buffers start out empty, so a change of size has to rebuild every row, whatever the dirty
  // flags say.
  if (contents_.columns != state.cols || contents_.rows != state.rows) {
    if (const Status s = reallocate(state.cols, state.rows); !s) return s;
    uniforms.grid_size = {state.cols, state.rows};
    full = true;
  }
  if (full) {
    std::fill(contents_.bg_cells.begin(), contents_.bg_cells.end(), shaders::CellBg{});
    for (auto& list : contents_.text) list.clear();
    // Has to come before the rows are built: in extend mode rebuild_row then sets or clears the
    // bit of the first and the last row. A partial rebuild skips this and so keeps the bits of
    // rows it doesn't touch.
    if (in.config.window_padding_color != config::WindowPaddingColor::background) uniforms.padding_extend = 0xF;
  }

  sprite_options_ = plain_options(in.grid.metrics, 1);
  // Differs from the sprite options only in thickening here; add_glyph fills in the cell width and
  // the constraint for each glyph.
  text_options_ = sprite_options_;
  text_options_.thicken = in.config.font_thicken;
  text_options_.thicken_strength = in.config.font_thicken_strength;

  const auto& viewport = state.cursor.viewport;
  // Set only when the cursor's row is about to be rebuilt. The composition is appended to that
  // row's list, so drawing it over a row that was not cleared would add it a second time.
  std::optional<PreeditRange> range;
  if (in.preedit && viewport && viewport->y < contents_.rows &&
      (full || (viewport->y < state.row_data.size() && state.row_data[viewport->y].dirty)))
    range = preedit_range(in);

  // The cursor is drawn anew every time: what it was decides whether the
  // frame differs from the last one.
  const std::vector<shaders::CellText> cursor_under = contents_.text.front();
  // Copies, not references: both lists are cleared and refilled in place further down, and the old
  // content is needed for the comparison and the damage.
  const std::vector<shaders::CellText> cursor_over = contents_.text.back();
  const auto cursor_pos = uniforms.cursor_pos;

  const float cell_height = uniforms.cell_size[1];

  rows_rebuilt = 0;
  // The snapshot may hold fewer rows than the grid; the smaller count keeps the index inside both.
  const size_t rows = std::min(state.row_data.size(), size_t(contents_.rows));
  for (uint16_t y = 0; y < rows; ++y) {
    auto& row = state.row_data[y];
    if (!full) {
      if (!row.dirty) continue;
      // Must run before clear_row, which drops the glyphs whose old pixels have to be repainted,
      // including those that reach into neighbouring rows.
      damage_.add(row_extent(y, contents_.rows, contents_.row(y), cell_height));
      clear_row(y);
    }
    row.dirty = false;
    ++rows_rebuilt;
    if (const Status s = rebuild_row(in, y, range); !s) {
      log::warn(kScope, "error building row y=%u err=error.%s", unsigned(y), error_name(s.error()));
      // Removes what was placed before the failure, so the row shows blank rather than half built.
      // Its dirty flag is already cleared, so it stays that way until it is marked again or
      // everything is rebuilt.
      clear_row(y);
    }
    if (!full) damage_.add(row_extent(y, contents_.rows, contents_.row(y), cell_height));
  }

  contents_.text.front().clear();
  contents_.text.back().clear();
  // A position no cell can have, since column and row indices stay below 0xFFFF. Only a block
  // cursor replaces it, in draw_cursor.
  uniforms.cursor_pos = {0xFFFF, 0xFFFF};
  if (viewport && viewport->y < contents_.rows && !in.preedit && in.cursor_style) draw_cursor(in);
  // An empty composition has a range but no codepoints, and stops here.
  if (range && range->first_index < in.preedit->size()) {
    draw_preedit(in, *range);
    // The loop measured this row before the composition was appended, so its glyphs need measuring
    // again.
    damage_.add(row_extent(range->row, contents_.rows, contents_.row(range->row), cell_height));
  }

  // The cursor's glyphs where they were and where they are (a block
  // cursor's glyph covers the cell whose text it colours).
  if (full) {
    damage_ = Damage::everything();
  } else if (!same_cells(cursor_under, contents_.text.front()) || !same_cells(cursor_over, contents_.text.back())) {
    for (const std::vector<CellText>* list :
         {&cursor_under, &cursor_over, &std::as_const(contents_.text.front()), &std::as_const(contents_.text.back())})
      damage_.add(glyph_extent(*list, cell_height));
  }

  // Cursor changes are left out on purpose: they count for cells_rebuilt below, but not as a new
  // version of the content.
  if (full || rows_rebuilt > 0 || range) ++content_version;
  if (full || rows_rebuilt > 0 || range || cursor_pos != uniforms.cursor_pos ||
      !same_cells(cursor_under, contents_.text.front()) || !same_cells(cursor_over, contents_.text.back())) {
    cells_rebuilt = true;
  }
  return {};
}

// Returns an error only when fetching or shaping a run fails. A single glyph or decoration that
// fails is logged and the walk goes on.
Status CellRebuilder::rebuild_row(const RebuildInput& in, uint16_t y, const std::optional<PreeditRange>& preedit) {
  auto& state = in.state;
  const auto& config = in.config;
  const auto& row = state.row_data[y];
  const std::span<const CellData> cells = row.cells;
  const uint16_t n = uint16_t(std::min(cells.size(), size_t(contents_.columns)));

  if (config.window_padding_color == config::WindowPaddingColor::extend) {
    uint8_t bit = 0;
    if (y == 0) {
      bit = shaders::Uniforms::up;
    } else if (y == contents_.rows - 1) {
      bit = shaders::Uniforms::down;
    }
    if (bit != 0) {
      // The bit is written both ways, because the mask may still hold the answer for this row's
      // earlier content.
      if (row::never_extend_bg(row.raw, cells, state.colors.palette, state.colors.background)) {
        in.uniforms.padding_extend &= uint8_t(~bit);
      } else {
        in.uniforms.padding_extend |= bit;
      }
    }
  }

  std::optional<uint16_t> cursor_x;
  if (state.cursor.viewport && state.cursor.viewport->y == y && config.shaping_break_cursor)
    cursor_x = state.cursor.viewport->x;
  font::shaper::RunIterator runs(in.shaper, in.grid, cells, cursor_x, row.selection);

  // The current run and how far its shaped cells have been placed.
  std::optional<font::shaper::TextRun> run;
  std::span<const font::shape::Cell> shaped;
  // Kept apart from shaped.empty(), since a run may shape to no glyphs at all. Without the flag
  // such a run would be shaped again at every column and never give way to the next.
  bool has_shaped = false;
  size_t next = 0;
  // After the last run the optional becomes empty, which is why the loops below test run first.
  auto take_run = [&]() -> Status {
    auto r = runs.next();
    if (!r) return r.error();
    run = r.value();
    shaped = {};
    has_shaped = false;
    next = 0;
    return {};
  };
  auto shape_run = [&]() -> Status {
    auto result = shaping_cache_.shape(in.shaper, *run);
    if (!result) return result.error();
    shaped = result.value();
    has_shaped = true;
    next = 0;
    return {};
  };
  // Shaped positions count from the start of their run: position 3 in a run at offset 10 is column
  // 13.
  auto column = [&](size_t i) { return size_t(run->offset) + shaped[i].x; };

  // Fetches the first run up front, because the loop only moves on from a run it already has.
  if (const Status s = take_run(); !s) return s;

  const bool preedit_row = preedit && preedit->row == y;
  const auto bg = contents_.bg_row(y);
  for (uint16_t x = 0; x < n; ++x) {
    if (preedit_row) {
      // The covered cells keep the zero background left by clearing, and none of their text or
      // decorations are added.
      if (x >= preedit->first_column && x <= preedit->last_column) continue;
      // Glyphs are placed only where their column equals x, so those hidden by the composition
      // would block the rest of the row. With the composition in columns 4 to 7, x is 8 here: a
      // run over columns 0 to 5 is dropped, and one over 6 to 10 is shaped and its glyphs for
      // columns 6 and 7 are passed over.
      if (x == preedit->last_column + 1 && run) {
        // Catch the runs up with the first cell after the composition.
        while (run && size_t(run->offset) + run->cells <= x) {
          if (const Status s = take_run(); !s) return s;
        }
        if (run && !has_shaped) {
          if (const Status s = shape_run(); !s) return s;
        }
        while (run && next < shaped.size() && column(next) < x) ++next;
      }
    }

    const CellData& cell = cells[x];
    const CellColors colors = cell_colors(cell, highlight_at(row, x), state.colors, config);
    // Written before the test for concealed text, which must keep its background.
    bg[x] = colors.background;
    const Style& style = cell.style;
    if (style.flags & Style::kInvisible) continue;

    // A link cell that already has a single underline gets a double one, so the link still stands
    // out; any other kind, or none, becomes single.
    Underline underline = style.underline();
    if (in.link_cells && in.link_cells->contains({x, y}))
      underline = underline == Underline::single ? Underline::double_ : Underline::single;
    if (underline != Underline::none) {
      const RGB color = underline_color(style, state.colors.palette, colors.text);
      if (const Status s = add_underline(in, x, y, underline, color, colors.text_alpha); !s)
        log::warn(kScope, "error adding underline to cell, will be invalid x=%u y=%u, err=error.%s", unsigned(x),
                  unsigned(y), error_name(s.error()));
    }

    if (style.flags & Style::kOverline) {
      if (const Status s = add_sprite(in, x, y, sprite(Sprite::overline), colors.text, colors.text_alpha); !s)
        log::warn(kScope, "error adding overline to cell, will be invalid x=%u y=%u, err=error.%s", unsigned(x),
                  unsigned(y), error_name(s.error()));
    }

    // A run whose glyphs are all placed gives way to the next one.
    while (run && has_shaped && next >= shaped.size()) {
      // Fetching resets has_shaped, so this loop ends after one new run, which is shaped just
      // below.
      if (const Status s = take_run(); !s) return s;
    }
    if (run && !has_shaped) {
      if (const Status s = shape_run(); !s) return s;
    }
    // Several glyphs can share a column, such as a letter and its combining mark, and a column
    // inside a ligature may have none.
    while (run && next < shaped.size() && column(next) == x) {
      if (const Status s = add_glyph(in, x, y, cells, shaped[next], run->font_index, colors.text, colors.text_alpha);
          !s)
        log::warn(kScope, "error adding glyph to cell, will be invalid x=%u y=%u, err=error.%s", unsigned(x),
                  unsigned(y), error_name(s.error()));
      // Moves on after a failure too, or the loop would try the same glyph for ever.
      ++next;
    }

    // Appended after the cell's glyphs, while the underline and the overline come before them.
    if (style.flags & Style::kStrikethrough) {
      if (const Status s = add_sprite(in, x, y, sprite(Sprite::strikethrough), colors.text, colors.text_alpha); !s)
        log::warn(kScope, "error adding strikethrough to cell, will be invalid x=%u y=%u, err=error.%s",
                  unsigned(x), unsigned(y), error_name(s.error()));
    }
  }
  return {};
}

Status CellRebuilder::add_glyph(const RebuildInput& in, uint16_t x, uint16_t y, std::span<const CellData> cells,
                                const font::shape::Cell& shaped, font::Collection::Index face, RGB color,
                                uint8_t alpha) {
  const Cell raw = cells[x].raw;
  const uint32_t cp = codepoint_of(raw);
  const bool wide = raw.wide() == Cell::Wide::wide;

  // An icon may spread over the next cell when that one is free.
  uint8_t constraint_width = 1;
  if (wide) {
    // A wide character owns two cells anyway. For the others the width is 2 only for a symbol with
    // a free cell to its right and no other symbol to its left, powerline glyphs aside.
    constraint_width = 2;
  } else if (!glyphs::is_symbol(cp) || x + 1 >= in.state.cols) {
    constraint_width = 1;
  } else if (x > 0 && glyphs::is_symbol(codepoint_of(cells[x - 1].raw)) &&
             !glyphs::is_powerline(codepoint_of(cells[x - 1].raw))) {
    constraint_width = 1;
  } else if (size_t(x) + 1 < cells.size()) {
    const Cell right = cells[x + 1].raw;
    const uint32_t rcp = right.codepoint();
    // Free means no codepoint, a zero one, a space or an en space. An icon followed by a space
    // gets 2, one followed by a letter gets 1.
    constraint_width = !right.holds_codepoint() || rcp == 0 || rcp == 0x20 || rcp == 0x2002 ? 2 : 1;
  }

  // A reference to the shared member, so values from the previous glyph are still in it; whatever
  // differs between glyphs must be set here each time.
  font::Glyph::RenderOptions& options = text_options_;
  options.cell_width = uint8_t(wide ? 2 : 1);
  options.constraint = glyphs::constraint_for(cp);
  options.constraint_width = constraint_width;
  auto rendered = glyph_cache_.render(in.grid, face, shaped.glyph_index, options);
  if (!rendered) return rendered.error();
  const font::Glyph& g = rendered->glyph;
  // A glyph without pixels, such as a space, needs no instance.
  if (g.width == 0 || g.height == 0) return {};

  CellText t = instance(g, x, y, color, alpha);
  // Replaces the bearings set by instance so that the shaper's offsets, which position marks for
  // example, are included.
  t.bearings = {int16_t(g.offset_x + shaped.x_offset), int16_t(g.offset_y + shaped.y_offset)};
  t.atlas = rendered->presentation == font::Presentation::emoji ? 1 : 0;
  t.bools = glyphs::is_graphic_symbol(cp) ? CellText::graphic_symbol : 0;
  return append(contents_.row(y), t);
}

Status CellRebuilder::add_underline(const RebuildInput& in, uint16_t x, uint16_t y, Underline kind, RGB color,
                                    uint8_t alpha) {
  return add_sprite(in, x, y, underline_sprite(kind), color, alpha);
}

Status CellRebuilder::add_sprite(const RebuildInput& in, uint16_t x, uint16_t y, uint32_t codepoint, RGB color,
                                 uint8_t alpha) {
  // The sprite's number takes the place of a glyph index in the sprite face. The options ask for
  // one cell of width, so a decoration under a wide character is made up of one sprite per cell.
  auto rendered = glyph_cache_.render(in.grid, font::Collection::Index::sprite(), codepoint, sprite_options_);
  if (!rendered) return rendered.error();
  // Kept even when empty, so every decoration has its instance.
  return append(contents_.row(y), instance(rendered->glyph, x, y, color, alpha));
}

// Requires the cursor's viewport position and a composition; rebuild_cells checks both before
// calling.
std::optional<CellRebuilder::PreeditRange> CellRebuilder::preedit_range(const RebuildInput& in) {
  const auto& viewport = *in.state.cursor.viewport;
  const auto& preedit = *in.preedit;
  const int64_t columns = in.state.cols;
  const int64_t x = viewport.x;
  const int64_t free = std::max<int64_t>(columns - x, 0);

  // From the end: the trailing codepoints that fit, and the one before them.
  int64_t total = 0;
  // Index of the first codepoint to draw. In 10 columns with the cursor at 7, three are free. Five
  // narrow codepoints counted from the end exceed that at the fourth, so first is 1; the end would
  // be column 10, the shift is 1, and the range is columns 6 to 9.
  size_t first = 0;
  for (size_t i = preedit.size(); i-- > 0;) {
    total += preedit[i].wide ? 2 : 1;
    if (total > free) {
      first = i;
      break;
    }
  }
  const int64_t end = total == 0 ? x : x + total - 1;
  const int64_t shift = std::max<int64_t>(end - (columns - 1), 0);
  PreeditRange range;
  range.first_index = first;
  range.row = viewport.y;
  // The clamp matters when the text is wider than the grid: a wide codepoint in a single column
  // gives -1 before it, which would wrap as uint16_t.
  range.first_column = uint16_t(std::max<int64_t>(x - shift, 0));
  range.last_column = uint16_t(std::max<int64_t>(end - shift, 0));
  return range;
}

void CellRebuilder::draw_cursor(const RebuildInput& in) {
  const auto& state = in.state;
  const auto& viewport = *state.cursor.viewport;
  const CursorStyle style = *in.cursor_style;

  // The cell under the cursor as this frame shows it.
  Cell cell = state.cursor.cell;
  Style cell_style = state.cursor.style;
  // When the snapshot's row doesn't reach the cursor, the cell and style stored with the cursor
  // stand in.
  if (viewport.y < state.row_data.size() && viewport.x < state.row_data[viewport.y].cells.size()) {
    const CellData& d = state.row_data[viewport.y].cells[viewport.x];
    cell = d.raw;
    cell_style = d.style;
  }
  const CellTerms terms = cell_terms(cell, cell_style, state.colors, in.config);

  // A cursor colour in the snapshot's colours comes first, then the configured one, then the
  // default foreground.
  RGB color = state.colors.foreground;
  if (state.colors.cursor) {
    color = *state.colors.cursor;
  } else if (in.config.cursor_color) {
    color = resolve_color(*in.config.cursor_color, terms);
  }
  // Rounded up: an opacity of 0.5 gives 127.5 and so 128.
  const uint8_t alpha =
      in.focused ? uint8_t(std::ceil(std::clamp(in.config.cursor_opacity, 0.0, 1.0) * 255)) : uint8_t(255);

  uint16_t x = viewport.x;
  uint8_t width = cell.wide() == Cell::Wide::wide ? 2 : 1;
  // On the second half of a wide character the cursor is drawn from the first half, across both
  // cells.
  if (viewport.wide_tail) {
    x = viewport.x > 0 ? uint16_t(viewport.x - 1) : 0;
    width = 2;
  }

  const font::Glyph::RenderOptions options = plain_options(in.grid.metrics, width);
  std::optional<font::SharedGrid::Render> glyph;
  if (style == CursorStyle::lock) {
    // The lock comes from a font, not from the sprites, so it may fail or simply not exist in any
    // face. Either way it is logged and no cursor glyph is drawn.
    auto rendered = in.grid.render_codepoint(0xF023, font::Presentation::text, options);
    if (!rendered) {
      log::warn(kScope, "error rendering cursor glyph err=error.%s", error_name(rendered.error()));
    } else if (!rendered.value()) {
      log::warn(kScope, "failed to find lock symbol for cursor codepoint=0xF023");
    } else {
      glyph = rendered.value();
    }
  } else {
    const Sprite which = style == CursorStyle::block          ? Sprite::cursor_rect
                         : style == CursorStyle::block_hollow ? Sprite::cursor_hollow_rect
                         : style == CursorStyle::bar          ? Sprite::cursor_bar
                                                              : Sprite::cursor_underline;
    auto rendered = in.grid.render_glyph(font::Collection::Index::sprite(), sprite(which), options);
    if (!rendered) {
      log::warn(kScope, "error rendering cursor glyph err=error.%s", error_name(rendered.error()));
    } else {
      glyph = rendered.value();
    }
  }
  if (glyph) {
    CellText t = instance(glyph->glyph, x, viewport.y, color, alpha);
    t.bools = CellText::cursor_glyph;
    auto& list = style == CursorStyle::block ? contents_.text.front() : contents_.text.back();
    if (const Status s = append(list, t); !s)
      log::warn(kScope, "error rendering cursor glyph err=error.%s", error_name(s.error()));
  }

  // Done even if the glyph above failed, as the text under a block cursor takes its colour from
  // these uniforms. The position is the first half of a wide character.
  if (style == CursorStyle::block) {
    const bool tail = cell.wide() == Cell::Wide::spacer_tail;
    in.uniforms.cursor_pos = {uint16_t(tail && viewport.x > 0 ? viewport.x - 1 : viewport.x), viewport.y};
    in.uniforms.cursor_wide = tail || cell.wide() == Cell::Wide::wide;
    const RGB text = in.config.cursor_text ? resolve_color(*in.config.cursor_text, terms) : state.colors.background;
    in.uniforms.cursor_color = {text.r, text.g, text.b, 255};
  }
}

void CellRebuilder::draw_preedit(const RebuildInput& in, const PreeditRange& range) {
  const auto& preedit = *in.preedit;
  const RGB fg = in.state.colors.foreground;
  const uint16_t y = range.row;
  // Wider than a column index, so adding 2 near the right edge can't wrap round to column 0.
  uint32_t c = range.first_column;
  // The step reads preedit[i] before i moves on, and also runs on continue, so a codepoint that
  // can't be drawn leaves a gap of its own width.
  for (size_t i = range.first_index; i < preedit.size(); c += preedit[i].wide ? 2 : 1, ++i) {
    // A composition wider than the whole grid loses what falls past its edge.
    if (c >= contents_.columns) break;
    auto rendered = in.grid.render_codepoint(preedit[i].codepoint, font::Presentation::text,
                                             plain_options(in.grid.metrics, std::nullopt));
    if (!rendered) {
      log::warn(kScope, "error rendering preedit glyph err=error.%s", error_name(rendered.error()));
      continue;
    }
    if (!rendered.value()) {
      log::warn(kScope, "failed to find font for preedit codepoint=%X", preedit[i].codepoint);
      continue;
    }
    CellText t = instance(rendered.value()->glyph, uint16_t(c), y, fg, 255);
    // A glyph only a colour face has lives in the colour atlas.
    t.atlas = rendered.value()->presentation == font::Presentation::emoji ? 1 : 0;
    Status s = append(contents_.row(y), t);
    if (s) s = add_underline(in, uint16_t(c), y, Underline::single, fg, 255);
    // The second half of a wide codepoint gets its own underline, unless it falls outside the
    // range, as in a grid of one column.
    if (s && preedit[i].wide && c + 1 <= range.last_column)
      s = add_underline(in, uint16_t(c + 1), y, Underline::single, fg, 255);
    if (!s)
      log::warn(kScope, "error building preedit cell, will be invalid x=%u y=%u, err=error.%s", unsigned(c),
                unsigned(y), error_name(s.error()));
  }
}

}  // namespace halvane::renderer
