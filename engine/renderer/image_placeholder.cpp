/*
 * Turns the placeholder cells of the viewport into image placements, row by row. Each cell's
 * colours and diacritics are decoded, and neighbouring cells that show consecutive image columns
 * are merged into a run. A finished run is matched with its stored image and virtual placement,
 * fitted into that placement's grid, and appended to the renderer's image state. A run that cannot
 * be shown is skipped, with a warning when something is missing or refused, and the walk goes on.
 */
#include "renderer/image_placeholder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::renderer::image {

namespace placeholder {

namespace {

// The kitty graphics protocol's row/column diacritics, in ascending order.
constexpr std::array<uint32_t, kDiacriticCount> kDiacritics = {
    0x0305, 0x030D, 0x030E, 0x0310, 0x0312, 0x033D, 0x033E, 0x033F, 0x0346, 0x034A,
    0x034B, 0x034C, 0x0350, 0x0351, 0x0352, 0x0357, 0x035B, 0x0363, 0x0364, 0x0365,
    0x0366, 0x0367, 0x0368, 0x0369, 0x036A, 0x036B, 0x036C, 0x036D, 0x036E, 0x036F,
    0x0483, 0x0484, 0x0485, 0x0486, 0x0487, 0x0592, 0x0593, 0x0594, 0x0595, 0x0597,
    0x0598, 0x0599, 0x059C, 0x059D, 0x059E, 0x059F, 0x05A0, 0x05A1, 0x05A8, 0x05A9,
    0x05AB, 0x05AC, 0x05AF, 0x05C4, 0x0610, 0x0611, 0x0612, 0x0613, 0x0614, 0x0615,
    0x0616, 0x0617, 0x0657, 0x0658, 0x0659, 0x065A, 0x065B, 0x065D, 0x065E, 0x06D6,
    0x06D7, 0x06D8, 0x06D9, 0x06DA, 0x06DB, 0x06DC, 0x06DF, 0x06E0, 0x06E1, 0x06E2,
    0x06E4, 0x06E7, 0x06E8, 0x06EB, 0x06EC, 0x0730, 0x0732, 0x0733, 0x0735, 0x0736,
    0x073A, 0x073D, 0x073F, 0x0740, 0x0741, 0x0743, 0x0745, 0x0747, 0x0749, 0x074A,
    0x07EB, 0x07EC, 0x07ED, 0x07EE, 0x07EF, 0x07F0, 0x07F1, 0x07F3, 0x0816, 0x0817,
    0x0818, 0x0819, 0x081B, 0x081C, 0x081D, 0x081E, 0x081F, 0x0820, 0x0821, 0x0822,
    0x0823, 0x0825, 0x0826, 0x0827, 0x0829, 0x082A, 0x082B, 0x082C, 0x082D, 0x0951,
    0x0953, 0x0954, 0x0F82, 0x0F83, 0x0F86, 0x0F87, 0x135D, 0x135E, 0x135F, 0x17DD,
    0x193A, 0x1A17, 0x1A75, 0x1A76, 0x1A77, 0x1A78, 0x1A79, 0x1A7A, 0x1A7B, 0x1A7C,
    0x1B6B, 0x1B6D, 0x1B6E, 0x1B6F, 0x1B70, 0x1B71, 0x1B72, 0x1B73, 0x1CD0, 0x1CD1,
    0x1CD2, 0x1CDA, 0x1CDB, 0x1CE0, 0x1DC0, 0x1DC1, 0x1DC3, 0x1DC4, 0x1DC5, 0x1DC6,
    0x1DC7, 0x1DC8, 0x1DC9, 0x1DCB, 0x1DCC, 0x1DD1, 0x1DD2, 0x1DD3, 0x1DD4, 0x1DD5,
    0x1DD6, 0x1DD7, 0x1DD8, 0x1DD9, 0x1DDA, 0x1DDB, 0x1DDC, 0x1DDD, 0x1DDE, 0x1DDF,
    0x1DE0, 0x1DE1, 0x1DE2, 0x1DE3, 0x1DE4, 0x1DE5, 0x1DE6, 0x1DFE, 0x20D0, 0x20D1,
    0x20D4, 0x20D5, 0x20D6, 0x20D7, 0x20DB, 0x20DC, 0x20E1, 0x20E7, 0x20E9, 0x20F0,
    0x2CEF, 0x2CF0, 0x2CF1, 0x2DE0, 0x2DE1, 0x2DE2, 0x2DE3, 0x2DE4, 0x2DE5, 0x2DE6,
    0x2DE7, 0x2DE8, 0x2DE9, 0x2DEA, 0x2DEB, 0x2DEC, 0x2DED, 0x2DEE, 0x2DEF, 0x2DF0,
    0x2DF1, 0x2DF2, 0x2DF3, 0x2DF4, 0x2DF5, 0x2DF6, 0x2DF7, 0x2DF8, 0x2DF9, 0x2DFA,
    0x2DFB, 0x2DFC, 0x2DFD, 0x2DFE, 0x2DFF, 0xA66F, 0xA67C, 0xA67D, 0xA6F0, 0xA6F1,
    0xA8E0, 0xA8E1, 0xA8E2, 0xA8E3, 0xA8E4, 0xA8E5, 0xA8E6, 0xA8E7, 0xA8E8, 0xA8E9,
    0xA8EA, 0xA8EB, 0xA8EC, 0xA8ED, 0xA8EE, 0xA8EF, 0xA8F0, 0xA8F1, 0xAAB0, 0xAAB2,
    0xAAB3, 0xAAB7, 0xAAB8, 0xAABE, 0xAABF, 0xAAC1, 0xFE20, 0xFE21, 0xFE22, 0xFE23,
    0xFE24, 0xFE25, 0xFE26, 0x10A0F, 0x10A38, 0x1D185, 0x1D186, 0x1D187, 0x1D188, 0x1D189,
    0x1D1AA, 0x1D1AB, 0x1D1AC, 0x1D1AD, 0x1D242, 0x1D243, 0x1D244,
};

// Exclusive limit: a grid may have at most 65,535 columns or rows.
constexpr uint32_t kMaxGrid = 65'536;

// 24 bits: red << 16 | green << 8 | blue, or the palette index.
uint32_t color_value(const terminal::Color& color) {
  switch (color.tag) {
    case terminal::ColorTag::none: return 0;
    case terminal::ColorTag::palette: return color.palette_index();
    case terminal::ColorTag::rgb: {
      const terminal::RGB c = color.rgb_value();
      // For example, r=1, g=2, b=3 gives 0x010203, which is 66051.
      return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    }
  }
  return 0;
}

std::optional<uint32_t> diacritic(std::span<const uint32_t> combining, size_t i, const char* which) {
  // An absent diacritic is normal and stays silent; only one that is present but not in the table
  // is logged.
  if (i >= combining.size()) return std::nullopt;
  const auto index = diacritic_index(combining[i]);
  if (!index) log::warn("kitty_gfx", "virtual placement with invalid %s diacritic cp=%X", which, combining[i]);
  return index;
}

}  // namespace

std::optional<uint32_t> diacritic_index(uint32_t codepoint) {
  // The binary search needs the table in ascending order. It finds the first entry not below the
  // codepoint, so equality must still be checked: 0x030E gives index 2, while 0x0306 lands on
  // 0x030D and gives none.
  const auto it = std::lower_bound(kDiacritics.begin(), kDiacritics.end(), codepoint);
  if (it == kDiacritics.end() || *it != codepoint) return std::nullopt;
  return static_cast<uint32_t>(it - kDiacritics.begin());
}

// Throws std::out_of_range for an index of 297 or more.
uint32_t diacritic_at(uint32_t index) { return kDiacritics.at(index); }

CellInfo decode_cell(const terminal::Style& style, std::span<const uint32_t> combining) {
  CellInfo info;
  info.image_id_low = color_value(style.fg_color);
  // Zero stands for no placement id, so an unset underline colour, palette index 0 and RGB black
  // all leave it empty.
  if (const uint32_t id = color_value(style.underline_color); id != 0) info.placement_id = id;
  info.row = diacritic(combining, 0, "row");
  info.column = diacritic(combining, 1, "col");
  if (const auto high = diacritic(combining, 2, "high")) {
    // The table reaches index 296 but the value must fit in 8 bits. With index 2 and low bits 42,
    // the full image id is (2 << 24) | 42 = 33554474.
    if (*high < 256) {
      info.high = static_cast<uint8_t>(*high);
    } else {
      log::warn("kitty_gfx", "virtual placement with invalid high diacritic cp=%X value=%u", combining[2], *high);
    }
  }
  return info;
}

Run open_run(const CellInfo& cell, uint16_t screen_column, int32_t screen_row) {
  Run run;
  run.image_id_low = cell.image_id_low;
  run.placement_id = cell.placement_id;
  // A first cell without a row or column diacritic starts at 0, since there is no earlier cell to
  // inherit from.
  run.row = cell.row.value_or(0);
  run.column = cell.column.value_or(0);
  run.count = 1;
  run.high = cell.high;
  run.screen_column = screen_column;
  run.screen_row = screen_row;
  return run;
}

// The run changes only when the result is true; after false the caller can still render it as it
// was and open a new one.
bool continues(Run& run, const CellInfo& cell) {
  if (cell.image_id_low != run.image_id_low) return false;
  if (cell.placement_id != run.placement_id) return false;
  if (cell.row && *cell.row != run.row) return false;
  // A run from column 4 with 3 cells accepts column 7 next. A cell that names no column is taken
  // as the next one, so only the first cell of a run needs diacritics.
  if (cell.column && *cell.column != run.column + run.count) return false;
  // A cell without the high byte inherits the run's, but one that names it cannot join a run that
  // has none, because the image ids would differ.
  if (cell.high && (!run.high || *cell.high != *run.high)) return false;
  ++run.count;
  return true;
}

Result<Grid> grid_for(const kitty::ImageStorage::Placement& placement, uint32_t image_width, uint32_t image_height,
                      uint32_t cell_width, uint32_t cell_height) {
  if (cell_width == 0 || cell_height == 0 || image_width == 0 || image_height == 0) return Error::ZeroSize;
  Grid g;
  g.cell_width = cell_width;
  g.cell_height = cell_height;
  // Rounds up so a partly filled cell still counts: 105 pixels in cells of 10 need 11. The 64-bit
  // operands keep the sum from wrapping.
  const auto ceil_div = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
  const uint64_t columns = placement.columns != 0 ? placement.columns : ceil_div(image_width, cell_width);
  const uint64_t rows = placement.rows != 0 ? placement.rows : ceil_div(image_height, cell_height);
  if (columns >= kMaxGrid || rows >= kMaxGrid) return Error::PlacementGridOutOfBounds;
  g.columns = static_cast<uint32_t>(columns);
  g.rows = static_cast<uint32_t>(rows);
  return g;
}

std::optional<Placement> place_run(const Run& run, uint32_t image_width, uint32_t image_height, const Grid& grid) {
  if (grid.columns == 0 || grid.rows == 0) return std::nullopt;
  const double W = image_width;
  const double H = image_height;
  const double cw = grid.cell_width;
  const double ch = grid.cell_height;
  const double GW = grid.columns * cw;
  const double GH = grid.rows * ch;

  // Fit keeping the aspect ratio, centred: margins on one axis only.
  double scale = 0;
  double margin_x = 0;
  double margin_y = 0;
  // Compares the aspect ratios without dividing. A 200x100 image in 10x10 cells of 10x20 has a
  // 100x200 pixel grid, so the width limits it: scale 0.5, and margin_y = (200 - 50) / 2 = 75.
  if (W * GH <= H * GW) {
    scale = GH / std::max(H, 1.0);
    margin_x = (GW - scale * W) / 2;
  } else {
    scale = GW / std::max(W, 1.0);
    margin_y = (GH - scale * H) / 2;
  }
  if (scale <= 0) return std::nullopt;
  // From here positions are in image pixels, with the margins scaled back. In the example MY is
  // 150 and the padded height PH is 400, so each of the 10 rows covers 40 image pixels.
  const double MX = margin_x / scale;
  const double MY = margin_y / scale;
  const double PW = W + 2 * MX;
  const double PH = H + 2 * MY;

  const double n = run.count;
  const double x0 = run.column / static_cast<double>(grid.columns) * PW;
  const double width0 = n / grid.columns * PW;
  const double y0 = run.row / static_cast<double>(grid.rows) * PH;
  const double height0 = PH / grid.rows;
  double dest_w = n * cw;
  double dest_h = ch;

  double src_y = 0, src_h = 0, offset_y = 0;
  if (y0 >= MY) {
    src_y = y0 - MY;
    if (y0 + height0 <= PH - MY) {
      src_h = height0;
    } else {
      // The row runs past the image's bottom edge. Row 6 of the example starts at 240 and the
      // image ends at 250, so 10 source pixels remain, drawn 5 pixels high.
      src_h = H + MY - y0;
      dest_h = scale * src_h;
    }
  } else {
    // The row starts in the top margin, so the drawing is pushed down inside the cell. Row 3
    // starts at 120, 30 before the image: offset 15, 10 source pixels, 5 pixels drawn.
    offset_y = (MY - y0) * scale;
    if (height0 - (MY - y0) <= H) {
      src_h = height0 - (MY - y0);
      dest_h = ch - scale * (MY - y0);
    } else {
      // The whole image height lies within this one row, with margin above and below.
      src_h = H;
      dest_h = scale * H;
    }
  }

  // The same cases across, except that a run spans several cells, so the whole image often fits in
  // one. A 100x100 image in 10x1 cells of 10x20 has scale 0.2 and MX 200; a run of all 10 columns
  // gets offset 40, source width 100 and drawn width 20.
  double src_x = 0, src_w = width0, offset_x = 0;
  if (x0 >= MX) {
    src_x = x0 - MX;
    if (x0 + width0 > PW - MX) {
      src_w = W - src_x;
      dest_w = scale * src_w;
    }
  } else {
    offset_x = (MX - x0) * scale;
    src_w = width0 - (MX - x0);
    if (src_w > W) {
      src_w = W;
      dest_w = scale * W;
    } else {
      dest_w = n * cw - scale * (MX - x0);
    }
  }

  // Runs entirely in a margin end up with a negative or zero share here, such as row 0 of the
  // first example with 40 - 150 = -110. The negated test also rejects NaN.
  if (!(src_h > 0) || !(src_w > 0)) return std::nullopt;
  const auto whole = [](double v) { return static_cast<uint32_t>(std::max(v, 0.0)); };
  // Sizes are truncated, so a sliver thinner than one pixel is dropped instead of becoming a
  // placement of size zero.
  if (whole(dest_w) == 0 || whole(dest_h) == 0) return std::nullopt;
  Placement p;
  p.image_id = Id::kitty_image(run.image_id());
  p.column = run.screen_column;
  p.row = run.screen_row;
  p.z = kPlaceholderZ;
  p.width = whole(dest_w);
  p.height = whole(dest_h);
  p.cell_offset_x = whole(offset_x);
  p.cell_offset_y = whole(offset_y);
  p.source_x = whole(src_x);
  p.source_y = whole(src_y);
  p.source_width = whole(src_w);
  p.source_height = whole(src_h);
  return p;
}

}  // namespace placeholder

namespace {

constexpr const char* kScope = "renderer_image";

// Only placements with a null pin count. A given placement id must match exactly, with no
// fallback; without one, the first match in key order wins. That scan relies on keys being sorted
// by image id first.
const kitty::ImageStorage::Placement* find_virtual(const kitty::ImageStorage& storage, uint32_t image_id,
                                                   std::optional<uint32_t> placement_id) {
  using Key = kitty::ImageStorage::PlacementKey;
  if (placement_id) {
    const auto it = storage.placements.find(Key{image_id, true, *placement_id});
    if (it != storage.placements.end() && it->second.pin == nullptr) return &it->second;
    return nullptr;
  }
  for (auto it = storage.placements.lower_bound(Key{image_id, false, 0});
       it != storage.placements.end() && it->first.image_id == image_id; ++it) {
    if (it->second.pin == nullptr) return &it->second;
  }
  return nullptr;
}

void render_run(State& state, const kitty::ImageStorage& storage, const placeholder::Run& run, uint32_t cell_width,
                uint32_t cell_height) {
  const uint32_t image_id = run.image_id();
  const kitty::Image* img = storage.find(image_id);
  if (img == nullptr) {
    log::warn(kScope, "missing image for virtual placement, ignoring image_id=%u", image_id);
    return;
  }
  const auto fail = [](Error error) {
    log::warn(kScope, "error rendering virtual placement err=error.%s", error_name(error));
  };
  const kitty::ImageStorage::Placement* placement = find_virtual(storage, image_id, run.placement_id);
  if (placement == nullptr) return fail(Error::PlacementMissingPlacement);
  const auto grid = placeholder::grid_for(*placement, img->width, img->height, cell_width, cell_height);
  if (!grid) return fail(grid.error());
  const auto p = placeholder::place_run(run, img->width, img->height, *grid);
  // Not an error: the run's cells hold only margin.
  if (!p) return;
  Status st = state.prep_image(p->image_id, img->transmit_time, source_of(*img));
  // Added only once the image is prepared, so a failed preparation leaves no placement for this
  // run.
  if (st) st = state.add_placement(*p);
  if (!st) log::warn(kScope, "error preparing kitty placement err=error.%s", error_name(st.error()));
}

}  // namespace

void add_placeholder_placements(State& state, const terminal::Terminal& t, const kitty::ImageStorage& storage,
                                uint32_t cell_width, uint32_t cell_height) {
  const terminal::PageList& list = t.screen().page_list;
  auto rows = list.row_iterator(terminal::PageList::Direction::down,
                                terminal::Point{terminal::Point::Tag::viewport, {}}, std::nullopt);
  // Counts every viewport row, including those skipped below, so the first row is 0 and placements
  // stay on their own screen row.
  int32_t screen_row = -1;
  while (const auto pin = rows.next()) {
    ++screen_row;
    const terminal::Row& row = pin->row();
    if (!row.kitty_virtual_placeholder()) continue;
    const terminal::Page& page = pin->node->page;
    const terminal::Cell* cells = page.get_cells(row);
    // Declared per row, so a run never continues onto the next screen row.
    std::optional<placeholder::Run> run;
    for (uint16_t x = 0; x < list.cols; ++x) {
      const terminal::Cell& cell = cells[x];
      if (!cell.is_kitty_placeholder()) {
        if (run) render_run(state, storage, *run, cell_width, cell_height);
        run.reset();
        continue;
      }
      // Style id 0 means the default style and is not looked up in the page.
      const terminal::Style style = cell.style_id() != 0 ? page.style(cell.style_id()) : terminal::Style{};
      std::span<const uint32_t> combining;
      if (cell.has_grapheme()) {
        if (const auto g = page.lookup_grapheme(cell)) combining = *g;
      }
      const placeholder::CellInfo info = placeholder::decode_cell(style, combining);
      // continues has already counted the cell when it returns true. Otherwise the open run is
      // rendered before this cell starts a new one.
      if (run && placeholder::continues(*run, info)) continue;
      if (run) render_run(state, storage, *run, cell_width, cell_height);
      run = placeholder::open_run(info, x, screen_row);
    }
    // A run that reaches the last column has no following cell to close it.
    if (run) render_run(state, storage, *run, cell_width, cell_height);
  }
}

}  // namespace halvane::renderer::image
