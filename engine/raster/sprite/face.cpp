/*
 * Maps a codepoint to a drawing function through constant tables, then rasterises it and places
 * the result in an atlas. render_glyph looks up the function, has make_canvas allocate a padded
 * surface, lets the function draw, trims the canvas, copies it to the atlas and derives the
 * offsets from the clip edges and the padding. Errors from the canvas and the drawing pass through
 * engine_error, while those from the atlas write go back unchanged. No state is kept between
 * calls, and the surface lives only as long as one render.
 */
#include "raster/sprite/face.h"

#include <array>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite {

namespace {

namespace d = draw;
namespace legacy = draw::symbols_for_legacy_computing;
namespace supplement = draw::symbols_for_legacy_computing_supplement;

// Indexed by codepoint minus kSpriteFirst, so the order must match the Sprite enum: cursor_bar is
// 0x200009 and sits in slot 9.
constexpr std::array<DrawFn, kSpriteCount> kSpecial = {
    d::decoration::underline,       d::decoration::underline_double, d::decoration::underline_dotted,
    d::decoration::underline_dashed, d::decoration::underline_curly, d::decoration::strikethrough,
    d::decoration::overline,        d::decoration::cursor_rect,      d::decoration::cursor_hollow_rect,
    d::decoration::cursor_bar,      d::decoration::cursor_underline,
};

constexpr uint32_t kPowerlineFirst = 0xE0B0;
// Bit i stands for 0xE0B0 + i. The low sixteen bits cover 0xE0B0 to 0xE0BF, and bits 34 and 36
// cover 0xE0D2 and 0xE0D4. A new glyph needs both its bit here and its slot in kPowerline.
constexpr uint64_t kPowerlineMask = 0x14'0000'FFFFull;
// 37 slots reach from 0xE0B0 to 0xE0D4 inclusive. Slots not assigned below stay null.
constexpr std::array<DrawFn, 37> kPowerline = [] {
  std::array<DrawFn, 37> t{};
  namespace p = d::powerline;
  // Slots 13 and 15 reuse the functions of 0xE0BB and 0xE0B9, so those two are also called with
  // 0xE0BD and 0xE0BF.
  const DrawFn first[16] = {p::drawE0B0, p::drawE0B1, p::drawE0B2, p::drawE0B3, p::drawE0B4, p::drawE0B5,
                            p::drawE0B6, p::drawE0B7, p::drawE0B8, p::drawE0B9, p::drawE0BA, p::drawE0BB,
                            p::drawE0BC, p::drawE0BB, p::drawE0BE, p::drawE0B9};
  for (int i = 0; i < 16; ++i) t[i] = first[i];
  t[0xE0D2 - kPowerlineFirst] = p::drawE0D2;
  t[0xE0D4 - kPowerlineFirst] = p::drawE0D4;
  return t;
}();

// Both ends are inclusive; a single codepoint has first equal to last.
struct Range {
  uint32_t first, last;
  DrawFn fn;
};

// The rows don't overlap, so their order has no effect on the result. An overlapping row would
// lose to the earlier one, as the lookup stops at the first match.
constexpr Range kRanges[] = {
    {0x2500, 0x257F, d::box::draw2500_257F},
    {0x2580, 0x259F, d::block::draw2580_259F},
    {0x25E2, 0x25E5, d::geometric_shapes::draw25E2_25E5},
    {0x25F8, 0x25FA, d::geometric_shapes::draw25F8_25FA},
    {0x25FF, 0x25FF, d::geometric_shapes::draw25FF},
    {0x2800, 0x28FF, d::braille::draw2800_28FF},
    {0xF5D0, 0xF60D, d::branch::drawF5D0_F60D},
    {0x1CC1B, 0x1CC1E, supplement::draw1CC1B_1CC1E},
    {0x1CC21, 0x1CC2F, supplement::draw1CC21_1CC2F},
    {0x1CC30, 0x1CC3F, supplement::draw1CC30_1CC3F},
    {0x1CD00, 0x1CDE5, supplement::draw1CD00_1CDE5},
    {0x1CE00, 0x1CE00, supplement::draw1CE00},
    {0x1CE01, 0x1CE01, supplement::draw1CE01},
    {0x1CE0B, 0x1CE0B, supplement::draw1CE0B},
    {0x1CE0C, 0x1CE0C, supplement::draw1CE0C},
    {0x1CE16, 0x1CE19, supplement::draw1CE16_1CE19},
    {0x1CE51, 0x1CE8F, supplement::draw1CE51_1CE8F},
    {0x1CE90, 0x1CEAF, supplement::draw1CE90_1CEAF},
    {0x1FB00, 0x1FB3B, legacy::draw1FB00_1FB3B},
    {0x1FB3C, 0x1FB67, legacy::draw1FB3C_1FB67},
    {0x1FB68, 0x1FB6F, legacy::draw1FB68_1FB6F},
    {0x1FB70, 0x1FB75, legacy::draw1FB70_1FB75},
    {0x1FB76, 0x1FB7B, legacy::draw1FB76_1FB7B},
    {0x1FB7C, 0x1FB97, legacy::draw1FB7C_1FB97},
    {0x1FB98, 0x1FB98, legacy::draw1FB98},
    {0x1FB99, 0x1FB99, legacy::draw1FB99},
    {0x1FB9A, 0x1FB9F, legacy::draw1FB9A_1FB9F},
    {0x1FBA0, 0x1FBAE, legacy::draw1FBA0_1FBAE},
    {0x1FBAF, 0x1FBAF, legacy::draw1FBAF},
    {0x1FBBD, 0x1FBBD, legacy::draw1FBBD},
    {0x1FBBE, 0x1FBBE, legacy::draw1FBBE},
    {0x1FBBF, 0x1FBBF, legacy::draw1FBBF},
    {0x1FBCE, 0x1FBCE, legacy::draw1FBCE},
    {0x1FBCF, 0x1FBCF, legacy::draw1FBCF},
    {0x1FBD0, 0x1FBDF, legacy::draw1FBD0_1FBDF},
    {0x1FBE0, 0x1FBEF, legacy::draw1FBE0_1FBEF},
};

}  // namespace

DrawFn Face::get_draw_fn(uint32_t codepoint) {
  if (codepoint >= kSpriteFirst) {
    // Only the eleven special sprites live up here; anything past them is
    // outside the table and goes to the fonts.
    const uint32_t i = codepoint - kSpriteFirst;
    return i < kSpecial.size() ? kSpecial[i] : nullptr;
  }
  if (codepoint >= kPowerlineFirst && codepoint < kPowerlineFirst + kPowerline.size()) {
    const uint32_t i = codepoint - kPowerlineFirst;
    // The index is at most 36, which keeps the shift within the 64-bit mask.
    return (kPowerlineMask >> i) & 1 ? kPowerline[i] : nullptr;
  }
  for (const Range& r : kRanges)
    if (codepoint >= r.first && codepoint <= r.last) return r.fn;
  return nullptr;
}

// Both size errors become InvalidArgument, so callers of render_glyph can't tell which side was
// rejected.
halvane::Error engine_error(raster::Error error) {
  switch (error) {
    case raster::Error::None: return halvane::Error::None;
    case raster::Error::OutOfMemory: return halvane::Error::OutOfMemory;
    case raster::Error::InvalidWidth:
    case raster::Error::InvalidHeight: return halvane::Error::InvalidArgument;
    default: return halvane::Error::Unexpected;
  }
}

raster::Result<Canvas> make_canvas(Allocator& allocator, uint32_t width, uint32_t height) {
  Canvas c;
  c.allocator = &allocator;
  // The division rounds down: width 10 gives a margin of 2 on each side and a surface 14 wide.
  c.padding_x = width / 4;
  c.padding_y = height / 4;
  // Summed in 64 bits because a large 32-bit width plus its margins could wrap and slip past the
  // limit checks below.
  const uint64_t sw = uint64_t(width) + 2ull * c.padding_x, sh = uint64_t(height) + 2ull * c.padding_y;
  if (width < 1 || sw > INT32_MAX) return raster::Error::InvalidWidth;
  if (height < 1 || sh > INT32_MAX) return raster::Error::InvalidHeight;
  auto s = raster::Surface::init_pixel(allocator, {0, raster::PixelFormat::alpha8}, int32_t(sw), int32_t(sh));
  if (!s) return s.error();
  // The caller now owns the surface and has to deinit it with the same allocator.
  c.surface = *s;
  return c;
}

Result<Glyph> Face::render_glyph(Allocator& allocator, Atlas& atlas, uint32_t codepoint, std::optional<uint8_t> cells,
                                 const Metrics& metrics) {
  const DrawFn fn = get_draw_fn(codepoint);
  // A codepoint without a function yields a successful empty glyph before anything is allocated.
  if (fn == nullptr) return Glyph{};
  const uint32_t span = cells && *cells >= 2 ? *cells : 1;
  const uint32_t width = sat_mul(span, metrics.cell_width), height = metrics.cell_height;
  auto made = make_canvas(allocator, width, height);
  if (!made) return engine_error(made.error());
  Canvas& canvas = *made;
  if (const Error e = fn(codepoint, canvas, width, height, metrics); e != Error::None) {
    canvas.surface.deinit(allocator);
    return engine_error(e);
  }
  canvas.trim();
  auto region = canvas.write_atlas(atlas);
  // Released before the region is checked, so a failed atlas write frees the surface too.
  canvas.surface.deinit(allocator);
  if (!region) return region.error();
  // Nothing inked: the empty glyph, whatever the clip edges ended at.
  if (region->width == 0 || region->height == 0) return Glyph{};
  Glyph g;
  g.width = region->width;
  g.height = region->height;
  g.atlas_x = region->x;
  g.atlas_y = region->y;
  // Clip edges count from the padded surface, so the margin is taken off. The result may be
  // negative: a clip of 1 with a margin of 2 gives -1, ink left of the cell.
  g.offset_x = int32_t(int64_t(canvas.clip_left) - int64_t(canvas.padding_x));
  // Ink height plus the clip below it is the distance from the surface's bottom to the glyph's
  // top. For a full 10 by 20 cell that is 20 + 5, less the margin of 5, giving 20.
  g.offset_y = int32_t(int64_t(sat_add(region->height, canvas.clip_bottom)) - int64_t(canvas.padding_y));
  return g;
}

}  // namespace halvane::font::sprite
