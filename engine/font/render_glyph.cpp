// Glyph rasterisation into the atlases: face glyphs with FreeType, each
// fitted to the grid's cell; drawn glyphs go to the sprite face.
#include <ft2build.h>
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "font/codepoint_resolver.h"
#include "platform/log.h"

namespace halvane::font {
namespace {

constexpr const char* kScope = "font_face";

// Lower-left corner and size in pixels, y pointing up.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Reserves a region and copies the pixels into it. They must be in the atlas's own format. The
// offsets are left to the caller, which knows where the box lies in the cell.
Result<Glyph> place(Atlas& atlas, uint32_t width, uint32_t height, const uint8_t* pixels) {
  auto region = atlas.reserve(width, height);
  if (!region) return region.error();
  atlas.set(region.value(), pixels);
  Glyph g;
  g.width = region->width;
  g.height = region->height;
  g.atlas_x = region->x;
  g.atlas_y = region->y;
  return g;
}

// Resamples a premultiplied BGRA bitmap into `box` (bitmap pixels, y up
// from the bottom row) of a pw × ph target, averaging the source pixels each
// target pixel covers.
void resample_bgra(const FT_Bitmap& src, std::vector<uint8_t>& dst, uint32_t pw, uint32_t ph, Rect box) {
  const double sw = src.width, sh = src.rows;
  for (uint32_t dy = 0; dy < ph; ++dy) {
    // Target row dy (top first) spans y from ph − dy − 1 to ph − dy.
    const double y_top = ph - double(dy), y_bottom = y_top - 1;
    // Maps the target row back to source rows, flipping y because the bitmap starts at its top.
    // With box.y 0, box.h 4, ph 4 and 8 source rows, row 0 covers source rows 0 to 2.
    const double v0 = (box.y + box.h - y_top) / box.h * sh, v1 = (box.y + box.h - y_bottom) / box.h * sh;
    for (uint32_t dx = 0; dx < pw; ++dx) {
      const double u0 = (dx - box.x) / box.w * sw, u1 = (dx + 1 - box.x) / box.w * sw;
      // Partly covered source pixels count in full: u from 2.25 to 3.5 averages columns 2 and 3.
      const int x0 = std::max(0, int(std::floor(u0))), x1 = std::min(int(sw), std::max(x0 + 1, int(std::ceil(u1))));
      const int y0 = std::max(0, int(std::floor(v0))), y1 = std::min(int(sh), std::max(y0 + 1, int(std::ceil(v1))));
      // Target pixels outside the box keep the zeros the caller put there, which is transparent.
      if (u1 <= 0 || v1 <= 0 || u0 >= sw || v0 >= sh || x0 >= x1 || y0 >= y1) continue;
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.buffer + ptrdiff_t(y) * src.pitch;
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += row[x * 4 + c];
      }
      const uint32_t n = uint32_t((x1 - x0) * (y1 - y0));
      // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
      for (int c = 0; c < 4; ++c) dst[(size_t(dy) * pw + dx) * 4 + c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
}

// FreeType's load flags for a face glyph's outline under the configured
// hinting: none at all, or hinted by the font's own instructions or the
// auto-hinter, for a light (vertical only), normal or 1-bit target.
FT_Int32 outline_load_flags(config::FreetypeLoadFlags f) {
  using F = config::FreetypeLoadFlags;
  // Embedded bitmaps are refused because glyphs without colour are drawn from slot->outline
  // further down.
  const FT_Int32 flags = FT_LOAD_NO_BITMAP;
  if (!f.has(F::hinting)) return flags | FT_LOAD_NO_HINTING;
  const FT_Int32 target = f.has(F::monochrome) ? FT_LOAD_TARGET_MONO
                          : f.has(F::light)    ? FT_LOAD_TARGET_LIGHT
                                               : FT_LOAD_TARGET_NORMAL;
  return flags | target | (f.has(F::force_autohint) ? FT_LOAD_FORCE_AUTOHINT : 0) |
         (f.has(F::autohint) ? 0 : FT_LOAD_NO_AUTOHINT);
}

// Must agree with outline_load_flags, where the 1-bit target also applies only while hinting is
// on.
bool monochrome(config::FreetypeLoadFlags f) {
  using F = config::FreetypeLoadFlags;
  return f.has(F::hinting) && f.has(F::monochrome);
}

// Scans an outline into a pw × ph alpha bitmap, anti-aliased or 1-bit.
FT_Error scan_outline(FT_Library library, FT_Outline& outline, uint8_t* pixels, uint32_t pw, uint32_t ph, bool mono) {
  FT_Bitmap target;
  FT_Bitmap_Init(&target);
  target.width = pw;
  target.rows = ph;
  if (!mono) {
    target.pitch = int(pw);
    target.buffer = pixels;
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(library, &outline, &target);
  }
  // One bit per pixel, rounded up to whole bytes: 9 pixels need 2. The leftmost pixel is the
  // highest bit, so x = 9 is bit 6 of byte 1. The bits are then widened to 0 or 255 for the
  // one-byte atlas.
  const uint32_t pitch = (pw + 7) / 8;
  std::vector<uint8_t> bits(size_t(pitch) * ph, 0);
  target.pitch = int(pitch);
  target.buffer = bits.data();
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  if (const FT_Error error = FT_Outline_Get_Bitmap(library, &outline, &target); error != 0) return error;
  for (uint32_t y = 0; y < ph; ++y)
    for (uint32_t x = 0; x < pw; ++x)
      pixels[size_t(y) * pw + x] = (bits[size_t(y) * pitch + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
  return 0;
}

}  // namespace

// Measures the glyph first, fits that rectangle to the cell, and only then produces pixels at the
// fitted size, so an outline is scaled before it is scanned. A glyph that does not load or has
// nearly no area gives an empty Glyph, not an error.
Result<Glyph> CodepointResolver::render_glyph(Atlas& atlas, Collection::Index index, uint32_t glyph_id,
                                              const Glyph::RenderOptions& options) {
  if (index.special()) return sprite_->render_glyph(atlas, glyph_id, options.cell_width, options.grid_metrics);
  auto entry = collection.get_entry(index);
  if (!entry) return entry.error();
  auto loaded = collection.get_face_from_entry(*entry.value());
  if (!loaded) return loaded.error();
  Face& face = *loaded.value();
  FT_Face ft = face.ft();
  const Metrics& grid = options.grid_metrics;

  const bool color = face.is_color_glyph(glyph_id);
  // Tells strikes from other colour glyphs. Strikes get no bold or thickening and are snapped to
  // whole pixels.
  const bool bitmap_color = color && face.color && (face.color->sbix || face.color->cbdt);
  if (FT_Load_Glyph(ft, glyph_id, color ? FT_LOAD_COLOR : outline_load_flags(load_flags)) != 0) return Glyph{};
  // The slot belongs to the face, and the next load overwrites it.
  FT_GlyphSlot slot = ft->glyph;

  // The glyph's rectangle in pixels at the face's size, y up from the baseline.
  Rect rect;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox cbox;
    FT_Outline_Get_CBox(&slot->outline, &cbox);
    // FreeType outlines use 64 units per pixel, so an xMin of 96 is 1.5 pixels.
    rect = {cbox.xMin / 64.0, cbox.yMin / 64.0, (cbox.xMax - cbox.xMin) / 64.0, (cbox.yMax - cbox.yMin) / 64.0};
  } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
    // Strikes are drawn at their own size; bring them to the face's.
    const double strike = ft->size && ft->size->metrics.y_ppem ? ft->size->metrics.y_ppem : face.size.pixels();
    // A strike of 128 shown at 16 pixels scales by 0.125, so a bitmap 136 wide becomes 17.
    const double s = face.size.pixels() / strike;
    // bitmap_top is the height of the top row above the baseline, so the row count is subtracted
    // to reach the bottom edge.
    rect = {slot->bitmap_left * s, (slot->bitmap_top - double(slot->bitmap.rows)) * s, slot->bitmap.width * s,
            slot->bitmap.rows * s};
  } else {
    return Glyph{};
  }

  const double stroke = face.synthetic_bold && !bitmap_color ? *face.synthetic_bold : 0.0;
  // Growing the rectangle now lets the fit count the bolder shape: a stroke of 1 turns x 2, width
  // 6 into x 1.5, width 7.
  if (stroke > 0) rect = {rect.x - stroke / 2, rect.y - stroke / 2, rect.w + stroke, rect.h + stroke};
  // This also keeps the later divisions by rect.w and rect.h away from zero.
  if (rect.w < 0.25 || rect.h < 0.25) return Glyph{};

  // Place the glyph in the cell, then fit it by the constraint.
  Glyph::Box box{rect.w, rect.h, rect.x, rect.y + grid.cell_baseline};
  const auto& c = options.constraint;
  auto centre = [&] {
    // In a cell wider than the face, the glyph moves by half the spare width: 10 against 8.4 gives
    // 0.8. In a narrower one only the fraction is kept, so 6 against 9 moves it by −0.5, not −1.5.
    const double d = (double(grid.cell_width) - grid.face_width) / 2;
    box.x += d >= 0 ? d : d - std::trunc(d);
  };
  if (!c.does_anything()) {
    centre();
  } else if (c.size == Glyph::Constraint::Size::stretch) {
    // Stretching fills the cell itself, so the face is replaced by the cell's own size, negative
    // padding is dropped and no centring follows.
    Metrics cell = grid;
    cell.face_width = cell.cell_width;
    cell.face_height = cell.cell_height;
    cell.face_y = 0;
    Glyph::Constraint padded = c;
    padded.pad_left = std::max(0.0, c.pad_left);
    padded.pad_right = std::max(0.0, c.pad_right);
    padded.pad_top = std::max(0.0, c.pad_top);
    padded.pad_bottom = std::max(0.0, c.pad_bottom);
    box = padded.constrain_inner(box, cell, options.constraint_width);
  } else {
    box = c.constrain_inner(box, grid, options.constraint_width);
    centre();
  }
  if (bitmap_color) {
    // Bitmap emoji land on whole pixels so they are not blurred again.
    const double right = std::round(grid.cell_width - box.width - box.x);
    // Both edges are rounded, not the width: in a cell of 20, x 1.3 and width 17.4 leave 1 on each
    // side, so the width becomes 18. The width needs the old x, so x is rounded last.
    box.width = grid.cell_width - right - std::round(box.x);
    box.x = std::round(box.x);
    const double top = std::round(grid.cell_height - box.height - box.y);
    box.height = grid.cell_height - top - std::round(box.y);
    box.y = std::round(box.y);
  }

  // Thickening gets a margin of one pixel on every side.
  const uint32_t t = options.thicken && !bitmap_color ? 1 : 0;
  const size_t bpp = color ? 4 : 1;
  // Pixels of another depth would not match the atlas's layout.
  if (Atlas::bytes_per_pixel(atlas.format()) != bpp) {
    log::warn(kScope, "font atlas color depth doesn't equal font color depth atlas=%zu font=%zu",
              Atlas::bytes_per_pixel(atlas.format()), bpp);
    return Error::InvalidAtlasFormat;
  }
  if (!(box.width > 0) || !(box.height > 0)) return Glyph{};
  const double fx = box.x - std::floor(box.x), fy = box.y - std::floor(box.y);
  // The fraction of the position is kept inside the bitmap: x 1.3 and width 6.5 need ceil(6.8) = 7
  // columns, or 9 with the margin.
  const uint32_t pw = uint32_t(std::ceil(box.width + fx)) + 2 * t;
  const uint32_t ph = uint32_t(std::ceil(box.height + fy)) + 2 * t;
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(size_t(pw) * ph * bpp, 0);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  if (!color) {
    FT_Outline outline;
    if (FT_Outline_New(slot->library, slot->outline.n_points, slot->outline.n_contours, &outline) != 0)
      return Error::OutOfMemory;
    FT_Outline_Copy(&slot->outline, &outline);
    // Synthetic bold and thickening both widen the strokes.
    double embolden = stroke;
    // Full strength, 255, adds half a pixel.
    if (t) embolden += 0.5 * options.thicken_strength / 255.0;
    if (embolden > 0) FT_Outline_Embolden(&outline, FT_Pos(std::lround(embolden * 64)));
    // The order matters: the corner goes to the origin so that scaling does not move it, then the
    // fraction and margin are added in final pixels. The matrix is 16.16 fixed point, where 65536
    // means 1.
    FT_Outline_Translate(&outline, -FT_Pos(std::lround(rect.x * 64)), -FT_Pos(std::lround(rect.y * 64)));
    FT_Matrix scale{FT_Fixed(std::lround(box.width / rect.w * 65536)), 0, 0,
                    FT_Fixed(std::lround(box.height / rect.h * 65536))};
    FT_Outline_Transform(&outline, &scale);
    FT_Outline_Translate(&outline, FT_Pos(std::lround((fx + t) * 64)), FT_Pos(std::lround((fy + t) * 64)));
    const FT_Error error = scan_outline(slot->library, outline, pixels.data(), pw, ph, monochrome(load_flags));
    // Freed before the error check, so both outcomes release the copy.
    FT_Outline_Done(slot->library, &outline);
    if (error != 0) return Error::OutOfMemory;
  } else {
    // Strikes already hold a bitmap; other colour glyphs are rendered here.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return Glyph{};
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || slot->bitmap.width == 0 || slot->bitmap.rows == 0)
      return Glyph{};
    resample_bgra(slot->bitmap, pixels, pw, ph, {fx + t, fy + t, box.width, box.height});
  }

  auto glyph = place(atlas, pw, ph, pixels.data());
  if (!glyph) return glyph.error();
  glyph->offset_x = int32_t(std::floor(box.x)) - int32_t(t);
  // The vertical offset is the bitmap's top edge above the cell's bottom: y 2.4 with 12 rows and
  // no margin gives 14.
  glyph->offset_y = int32_t(std::floor(box.y)) - int32_t(t) + int32_t(ph);
  return glyph;
}

}  // namespace halvane::font
