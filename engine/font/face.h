// One sized font as the font stack uses it: a FreeType face plus what the
// rest of the stack needs to know about it (colour glyphs, synthetic styles,
// and the measurements the grid's cell is derived from).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/font_values.h"
#include "font/freetype.h"
#include "platform/error.h"

namespace halvane::font {

// The requested size; only the vertical resolution sizes the face.
struct FaceSize {
  float points = 12;
  uint16_t xdpi = 72;
  uint16_t ydpi = 72;

  float pixels() const { return points * float(ydpi) / 72.0f; }
  bool operator==(const FaceSize&) const = default;
};

using FontVariation = config::FontVariation;

// Summary of an "SVG " table's document index, kept as offsets into the
// table bytes so the face can move.
struct SvgIndex {
  size_t records = 0;  // offset of the first 12-byte record
  uint16_t count = 0;
  uint16_t first_glyph = 0;
  uint16_t last_glyph = 0;
};

struct ColorGlyphs {
  bool sbix = false;  // an "sbix" table: every glyph is a colour glyph
  bool cbdt = false;  // a "CBDT" bitmap table: likewise
  bool colr = false;  // a "COLR" table: glyphs with colour layers are colour glyphs
  std::optional<SvgIndex> svg;
  std::string svg_data;  // the "SVG " table bytes the index points into

  // Whether the glyph lies inside one of the SVG documents' glyph ranges.
  bool svg_has_glyph(uint32_t glyph) const;
};

// Lengths in pixels at the face's size, from the baseline, y up.
struct FaceMeasurements {
  double px_per_em = 0;
  double cell_width = 0;
  double ascent = 0;
  double descent = 0;
  double line_gap = 0;
  std::optional<double> underline_position;
  std::optional<double> underline_thickness;
  std::optional<double> strikethrough_position;
  std::optional<double> strikethrough_thickness;
  std::optional<double> cap_height;
  std::optional<double> ex_height;
  std::optional<double> ascii_height;
  std::optional<double> ic_width;
};

class Face {
 public:
  Face() = default;
  Face(Face&&) = default;
  Face& operator=(Face&&) = default;

  // A face from the complete bytes of a font file; the bytes must outlive
  // the face (the built-in fonts are static data). FontInitFailure when
  // FreeType cannot read them.
  static Result<Face> init(std::span<const uint8_t> bytes, FaceSize size);
  // A face of a font file on disk (or any source).
  static Result<Face> init_source(const FontSource& source, FaceSize size);
  // A face around an opened FreeType face, sized to `size`. On failure the
  // FreeType face is closed.
  static Result<Face> init_font(freetype::FacePtr font, FontSource source, FaceSize size);

  // Applies axis values; axes the font lacks are ignored. Unchanged on failure.
  Status set_variations(std::span<const FontVariation> variations);
  // Resizes the face. Unchanged on failure.
  Status set_size(FaceSize size);

  // Never fails: unreadable tables are logged and treated as missing.
  FaceMeasurements get_metrics() const;

  // The family name as UTF-8. It borrows the face's own storage (the buffer
  // is only for names that need converting, which FreeType's never do).
  Result<std::string_view> name(std::span<char> buffer) const;

  // The face's glyph for a codepoint, 0 when it has none.
  uint32_t glyph_index(uint32_t codepoint) const;
  bool has_glyph(uint32_t codepoint) const { return glyph_index(codepoint) != 0; }
  // Whether a glyph is drawn in colour: the face has colour glyphs and the
  // glyph is a bitmap, SVG or layered colour glyph.
  bool is_color_glyph(uint32_t glyph) const;

  FT_Face ft() const { return font_.get(); }
  const FontSource& source() const { return source_; }
  explicit operator bool() const { return font_ != nullptr; }

  // The stroke width that glyphs of a synthetic bold face are emboldened by.
  std::optional<double> synthetic_bold;
  // A synthetic italic face: glyphs are slanted by italic_skew.
  bool synthetic_italic = false;
  std::optional<ColorGlyphs> color;
  FaceSize size;
  // The shaper applies only the configured features to such a face.
  bool no_default_features = false;

  // x' = x + italic_skew × y: a forward slant of 15 degrees.
  static constexpr double italic_skew = 0.267949;

 private:
  freetype::FacePtr font_;
  FontSource source_;
};

// FreeType's size for `size`: a character size for outline fonts, the best
// bitmap strike for bitmap-only fonts.
Status apply_face_size(FT_Face face, FaceSize size);
// The document index of an "SVG " table; none when it lists no documents.
// InvalidSVGTable when the table is malformed.
Result<std::optional<SvgIndex>> parse_svg_index(std::string_view table);
// The colour state of a font (absent without colour glyphs); InvalidSVGTable
// for a malformed "SVG " table.
Result<std::optional<ColorGlyphs>> read_color_glyphs(FT_Face face);

}  // namespace halvane::font
