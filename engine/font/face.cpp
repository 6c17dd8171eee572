/*
 * Opens a font through FreeType, gives it a size and works out the measurements that text layout
 * needs. The init functions lead into one another and end in init_font, which applies the size and
 * reads the colour tables before a Face is put together, so a failure leaves no half-made Face.
 * Measuring reads the raw font tables first, scales font units to pixels, and measures glyphs
 * where the tables have no answer. Glyph loading overwrites the glyph slot that FreeType keeps per
 * face, so results are copied out before the next load. Changing the size or variations also
 * resets the synthetic bold and feature settings.
 */
#include "font/face.h"

#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "font/opentype/big_endian.h"
#include "font/opentype/os2.h"
#include "platform/log.h"

namespace halvane::font {
namespace {

constexpr const char* kScope = "font_face";

using opentype::be_i16;
using opentype::be_u16;

// A glyph's bounding box in font units; false when it has none.
struct Box {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// Tries the unscaled outline first and falls back to a bitmap strike. The fallback needs a size to
// have been selected already; without one it reports no box.
bool glyph_box_units(FT_Face face, FT_UInt glyph, Box& box) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // A glyph such as the space loads fine but has no points, and must not count as a box at the
    // origin.
    if (face->glyph->outline.n_points == 0) return false;
    FT_BBox cbox;
    FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
    box = {double(cbox.xMin), double(cbox.yMin), double(cbox.xMax), double(cbox.yMax)};
    return true;
  }
  // Bitmap-only fonts: the strike's metrics (26.6 pixels) brought back to font units.
  if (!face->size || face->size->metrics.y_ppem == 0) return false;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return false;
  const auto& m = face->glyph->metrics;
  if (m.width == 0 || m.height == 0) return false;
  // Bitmap metrics are in 1/64 pixel. With 1000 units per em and a 100 pixel strike the factor is
  // 1000 / 6400 = 0.15625, so a glyph 80 pixels wide (5120) becomes 800 units.
  const double to_units = double(face->units_per_EM) / (64.0 * face->size->metrics.y_ppem);
  // The y axis points up: the top is the bearing, and the bottom is the bearing less the height.
  box = {m.horiBearingX * to_units, (m.horiBearingY - m.height) * to_units,
         (m.horiBearingX + m.width) * to_units, m.horiBearingY * to_units};
  return true;
}

// With FT_LOAD_NO_SCALE the advance comes back in font units, not 16.16 pixels. A failure counts
// as 0, which cannot win a search for the widest.
double advance_units(FT_Face face, FT_UInt glyph) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return double(advance);
}

// The table by tag when it holds at least `needed` bytes; a shorter one is
// logged and treated as missing.
std::optional<std::string> fixed_table(FT_Face face, const char tag[4], size_t needed, const char* what) {
  std::string bytes = freetype::table(face, tag);
  if (bytes.empty()) return std::nullopt;
  // The size check is what lets callers read at fixed offsets below `needed` without testing each
  // read.
  if (bytes.size() < needed) {
    log::warn(kScope, "error parsing %s table: error.%s", what, error_name(Error::EndOfStream));
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// A binary search over glyph ranges, which relies on the records being sorted and not overlapping.
// With ranges 5-7 and 10-12, glyph 8 passes the outer bounds, goes left of the second range, then
// right of the first, and is not found.
bool ColorGlyphs::svg_has_glyph(uint32_t glyph) const {
  if (!svg) return false;
  if (glyph < svg->first_glyph || glyph > svg->last_glyph) return false;
  if (glyph == svg->first_glyph || glyph == svg->last_glyph) return true;
  const std::string_view data(svg_data);
  size_t lo = 0, hi = svg->count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    // A record takes 12 bytes and starts with its first and last glyph. parse_svg_index has
    // checked that all of them lie inside the data.
    const size_t at = svg->records + mid * 12;
    const uint16_t start = be_u16(data, at), end = be_u16(data, at + 2);
    if (glyph < start) {
      hi = mid;
    } else if (glyph > end) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

Status apply_face_size(FT_Face face, FaceSize size) {
  const double px = size.pixels();
  if (FT_IS_SCALABLE(face)) {
    // At 72 dpi a point is a pixel, so the height is the pixel size in 1/64 steps: 13.5 pixels
    // give 864. The lower bound keeps a tiny size from rounding to 0.
    const FT_F26Dot6 height = std::max<FT_F26Dot6>(1, FT_F26Dot6(std::lround(px * 64)));
    if (FT_Set_Char_Size(face, 0, height, 72, 72) != 0) return Error::FontInitFailure;
    return {};
  }
  if (face->num_fixed_sizes <= 0) return Error::FontInitFailure;
  // The smallest strike at least as large as wanted (scaled down when drawn), else the largest.
  int best = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    const double ppem = face->available_sizes[i].y_ppem / 64.0;
    if (best < 0) {
      best = i;
      continue;
    }
    const double best_ppem = face->available_sizes[best].y_ppem / 64.0;
    const bool fits = ppem >= px, best_fits = best_ppem >= px;
    // With strikes of 20, 40 and 109, a wish for 32 moves from 20 to 40 and stays there, while a
    // wish for 128 fits none and ends at 109.
    if ((fits && (!best_fits || ppem < best_ppem)) || (!fits && !best_fits && ppem > best_ppem)) best = i;
  }
  if (FT_Select_Size(face, best) != 0) return Error::FontInitFailure;
  return {};
}

Result<std::optional<SvgIndex>> parse_svg_index(std::string_view svg) {
  opentype::BigEndianReader r(svg);
  uint16_t version = 0, count = 0;
  uint32_t offset = 0;
  if (!r.u16(version) || version != 0 || !r.u32(offset)) return Error::InvalidSVGTable;
  // An offset past the end makes the next read fail.
  if (!r.seek(std::min<size_t>(offset, svg.size())) || !r.u16(count)) return Error::InvalidSVGTable;
  const size_t records = r.pos();
  // Subtracting from the size cannot wrap, as the reader's position lies within the data.
  if (svg.size() - records < size_t(count) * 12) return Error::InvalidSVGTable;
  // An empty document index leaves the face without SVG glyphs.
  if (count == 0) return std::optional<SvgIndex>{};
  SvgIndex index;
  index.records = records;
  index.count = count;
  index.first_glyph = be_u16(svg, records);
  // The end glyph of the last record, 2 bytes into it. With records at 12 and a count of 3 it is
  // read at 12 + 24 + 2 = 38.
  index.last_glyph = be_u16(svg, records + size_t(count - 1) * 12 + 2);
  return std::optional<SvgIndex>(index);
}

Result<std::optional<ColorGlyphs>> read_color_glyphs(FT_Face face) {
  if (!FT_HAS_COLOR(face)) return std::optional<ColorGlyphs>{};
  ColorGlyphs color;
  color.sbix = freetype::has_table(face, "sbix");
  color.cbdt = freetype::has_table(face, "CBDT");
  color.colr = freetype::has_table(face, "COLR");
  std::string svg = freetype::table(face, "SVG ");
  if (!svg.empty()) {
    // A malformed SVG table fails the whole face, while an empty index just leaves the SVG part
    // unset. The index and its bytes are stored together, since the index holds offsets into them.
    auto index = parse_svg_index(svg);
    if (!index) return index.error();
    if (index.value()) {
      color.svg = index.value();
      color.svg_data = std::move(svg);
    }
  }
  return std::optional<ColorGlyphs>(std::move(color));
}

Result<Face> Face::init(std::span<const uint8_t> bytes, FaceSize size) {
  FontSource source;
  source.bytes = bytes;
  return init_source(source, size);
}

Result<Face> Face::init_source(const FontSource& source, FaceSize size) {
  auto opened = freetype::open(source);
  if (!opened) return opened.error();
  return init_font(freetype::FacePtr(opened.value()), source, size);
}

Result<Face> Face::init_font(freetype::FacePtr font, FontSource source, FaceSize size) {
  if (auto sized = apply_face_size(font.get(), size); !sized) return sized.error();
  auto color = read_color_glyphs(font.get());
  if (!color) return color.error();
  Face face;
  face.font_ = std::move(font);
  face.source_ = std::move(source);
  face.size = size;
  face.color = std::move(color.value());
  return face;
}

// An empty list returns at once and leaves the face as it is, including the synthetic bold that a
// non-empty list resets.
Status Face::set_variations(std::span<const FontVariation> variations) {
  if (variations.empty()) return {};
  FT_Face face = font_.get();
  FT_MM_Var* mm = nullptr;
  // A font without axes has nothing to set; the face is still rebuilt below.
  if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &mm) == 0) {
    std::vector<FT_Fixed> coords(mm->num_axis);
    // Starting from the current coordinates lets axes that are not named keep their value; the
    // defaults serve when those cannot be read.
    if (FT_Get_Var_Design_Coordinates(face, mm->num_axis, coords.data()) != 0) {
      for (FT_UInt a = 0; a < mm->num_axis; ++a) coords[a] = mm->axis[a].def;
    }
    for (const auto& v : variations) {
      for (FT_UInt a = 0; a < mm->num_axis; ++a) {
        // Coordinates are 16.16 fixed point, so 700.5 becomes 45907968. A tag the font lacks is
        // ignored, and for a repeated tag the last value wins.
        if (uint32_t(mm->axis[a].tag) == v.id) coords[a] = FT_Fixed(std::lround(v.value * 65536.0));
      }
    }
    const FT_Error error = FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    // Released before the error is looked at, so that both outcomes free it.
    FT_Done_MM_Var(face->glyph->library, mm);
    if (error != 0) return Error::OutOfMemory;
  }
  synthetic_bold.reset();
  no_default_features = false;
  return {};
}

Status Face::set_size(FaceSize new_size) {
  // On failure the old size is applied again, and the size member has not changed yet, so the two
  // still agree.
  if (auto sized = apply_face_size(font_.get(), new_size); !sized) {
    (void)apply_face_size(font_.get(), size);
    return sized.error();
  }
  size = new_size;
  synthetic_bold.reset();
  no_default_features = false;
  return {};
}

uint32_t Face::glyph_index(uint32_t codepoint) const {
  if (!font_) return 0;
  return FT_Get_Char_Index(font_.get(), codepoint);
}

bool Face::is_color_glyph(uint32_t glyph) const {
  if (!color) return false;
  // A face with either table counts as colour for any glyph id; only SVG and COLR are looked up
  // per glyph.
  if (color->sbix || color->cbdt) return true;
  if (color->svg_has_glyph(glyph)) return true;
  if (color->colr) {
    FT_UInt layer_glyph = 0, layer_color = 0;
    // FreeType wants a zeroed iterator for the first layer. One layer is enough to tell that the
    // glyph is coloured.
    FT_LayerIterator iterator{};
    return FT_Get_Color_Glyph_Layer(font_.get(), glyph, &layer_glyph, &layer_color, &iterator) != 0;
  }
  return false;
}

// The view points into FreeType's face, not into the buffer, so it is valid only while this face
// lives. A missing family name gives an empty view, not an error.
Result<std::string_view> Face::name(std::span<char>) const {
  if (!font_ || !font_->family_name) return std::string_view();
  return std::string_view(font_->family_name);
}

FaceMeasurements Face::get_metrics() const {
  FT_Face face = font_.get();
  FaceMeasurements m;

  auto head = fixed_table(face, "head", 54, "head");
  if (!head) {
    // Apple's bitmap-only fonts carry bhed in place of head, with the same layout. It is tried
    // only when head is absent, not when head is too short.
    if (!freetype::has_table(face, "head")) head = fixed_table(face, "bhed", 54, "head");
  }
  auto post = fixed_table(face, "post", 32, "post");
  std::optional<opentype::OS2> os2;
  if (std::string bytes = freetype::table(face, "OS/2"); !bytes.empty()) {
    auto parsed = opentype::OS2::init(bytes);
    if (parsed) {
      os2 = parsed.value();
    } else {
      log::warn(kScope, "error parsing OS/2 table: error.%s", error_name(parsed.error()));
    }
  }
  auto hhea = fixed_table(face, "hhea", 36, "hhea");

  double units_per_em = head ? be_u16(*head, 18) : face->units_per_EM;
  // Guards the division below: a zero in the table gives way to FreeType's value, and then to
  // 1000.
  if (units_per_em <= 0) units_per_em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  m.px_per_em = size.pixels();
  const double px_per_unit = m.px_per_em / units_per_em;

  // Vertical metrics, in the order type designers expect them to be honoured.
  if (!hhea) {
    m.ascent = face->ascender * px_per_unit;
    m.descent = face->descender * px_per_unit;
    // The descender is negative, so a height of 1200 with ascender 900 and descender -200 leaves a
    // gap of 100 units. A negative gap is raised to 0.
    m.line_gap = std::max(0.0, (face->height - face->ascender + face->descender) * px_per_unit);
  } else {
    const int16_t hhea_ascent = be_i16(*hhea, 4), hhea_descent = be_i16(*hhea, 6), hhea_gap = be_i16(*hhea, 8);
    if (!os2) {
      m.ascent = hhea_ascent * px_per_unit;
      m.descent = hhea_descent * px_per_unit;
      m.line_gap = hhea_gap * px_per_unit;
    } else if (os2->fsSelection & opentype::OS2::fs_use_typo_metrics) {
      m.ascent = os2->sTypoAscender * px_per_unit;
      m.descent = os2->sTypoDescender * px_per_unit;
      m.line_gap = os2->sTypoLineGap * px_per_unit;
    } else if (hhea_ascent != 0 || hhea_descent != 0) {
      m.ascent = hhea_ascent * px_per_unit;
      m.descent = hhea_descent * px_per_unit;
      m.line_gap = hhea_gap * px_per_unit;
    } else if (os2->sTypoAscender != 0 || os2->sTypoDescender != 0) {
      m.ascent = os2->sTypoAscender * px_per_unit;
      m.descent = os2->sTypoDescender * px_per_unit;
      m.line_gap = os2->sTypoLineGap * px_per_unit;
    } else {
      m.ascent = os2->usWinAscent * px_per_unit;
      // usWinDescent counts downwards as a positive number, so the sign is turned to match the
      // other descents.
      m.descent = -(os2->usWinDescent * px_per_unit);
      m.line_gap = 0;
    }
  }

  if (post) {
    const int16_t position = be_i16(*post, 8), thickness = be_i16(*post, 10);
    if (thickness != 0) m.underline_thickness = thickness * px_per_unit;
    // A position of 0 is taken as real when a thickness is given; when both are 0 the font is
    // treated as saying nothing. The strikeout values follow the same rule.
    if (thickness != 0 || position != 0) m.underline_position = position * px_per_unit;
  }
  if (os2) {
    if (os2->yStrikeoutSize != 0) m.strikethrough_thickness = os2->yStrikeoutSize * px_per_unit;
    if (os2->yStrikeoutSize != 0 || os2->yStrikeoutPosition != 0)
      m.strikethrough_position = os2->yStrikeoutPosition * px_per_unit;
  }

  // Without the OS/2 heights, the tops of "H" and "x" stand in.
  auto glyph_top = [&](uint32_t codepoint) {
    Box box;
    const FT_UInt glyph = FT_Get_Char_Index(face, codepoint);
    // A missing glyph or one without a box gives a height of 0.
    return glyph != 0 && glyph_box_units(face, glyph, box) ? box.y_max * px_per_unit : 0.0;
  };
  m.cap_height = os2 && os2->sCapHeight ? *os2->sCapHeight * px_per_unit : glyph_top('H');
  m.ex_height = os2 && os2->sxHeight ? *os2->sxHeight * px_per_unit : glyph_top('x');

  // The widest printable ASCII advance, and the box around all of them.
  double widest = 0;
  // The limits start crossed over, so the first box sets both. If no glyph has a box they stay
  // crossed, and the height below becomes 0.
  double y_min = std::numeric_limits<double>::max(), y_max = std::numeric_limits<double>::lowest();
  for (uint32_t cp = 0x20; cp <= 0x7E; ++cp) {
    // A character the font lacks maps to glyph 0, whose advance and box then take part as well.
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    widest = std::max(widest, advance_units(face, glyph) * px_per_unit);
    Box box;
    if (glyph_box_units(face, glyph, box)) {
      y_min = std::min(y_min, box.y_min);
      y_max = std::max(y_max, box.y_max);
    }
  }
  m.cell_width = widest;
  // With 12 pixels per em and 1000 units, a box from -200 to 800 gives 1000 * 0.012 = 12 pixels.
  m.ascii_height = y_max >= y_min ? (y_max - y_min) * px_per_unit : 0.0;

  // The advance of 水 gives the width of an ideograph, unless its ink is wider.
  if (const FT_UInt glyph = FT_Get_Char_Index(face, 0x6C34); glyph != 0) {
    const double advance = advance_units(face, glyph) * px_per_unit;
    Box box;
    const double width = glyph_box_units(face, glyph, box) ? (box.x_max - box.x_min) * px_per_unit : 0.0;
    // Equal widths pass. When the ink is wider the metric is left unset and a warning is logged,
    // as it also stays unset without the glyph, though then silently.
    if (width > advance) {
      char buffer[1024];
      auto family = name(buffer);
      const std::string text = family ? std::string(family.value()) : "<Error getting font name>";
      log::warn(kScope,
                "(getMetrics) Width of glyph '\xE6\xB0\xB4' for font \"%s\" is greater than its advance (%g > %g), "
                "discarding ic_width metric.",
                text.c_str(), width, advance);
    } else {
      m.ic_width = advance;
    }
  }
  return m;
}

}  // namespace halvane::font
