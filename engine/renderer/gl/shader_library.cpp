/*
 * Holds the renderer's GLSL as pieces of text and joins them into complete stage sources,
 * registered by name in a ShaderLibrary. A source is the version line, optional defines, the
 * shared declarations and then the stage's body, with a pixel position helper before fragment
 * bodies. Colours arrive as 8-bit sRGB values, are decoded to linear light where arithmetic needs
 * it, and leave premultiplied in the encoding the target stores. The cell text stages are compiled
 * in several variants from the same bodies, so an edit to one body reaches all of its variants.
 */
#include "renderer/gl/shader_library.h"

namespace halvane::renderer::gl {

namespace {

// Shared by every stage: the uniform block (std140 offsets equal the
// record's), the cell backgrounds and the colour arithmetic.
constexpr const char* kVersion = "#version 430 core\n";
// The CPU record must keep the block's std140 offsets: grid_size_packed is at 80, but the vec4
// after it aligns to 96, leaving 12 unused bytes, and flags_packed is at 132. Packed pairs hold
// the first value in the low half, so 80 columns by 24 rows is 0x00180050. Encoding is not linear,
// so premultiplied colour must be divided by its alpha before encoding and multiplied again after;
// the test for zero alpha avoids dividing by zero. Contrast ratios run from 1 for equal luminance
// to 1.05 / 0.05 = 21 for white on black.
constexpr const char* kPrelude = R"glsl(
layout(std140, binding = 1) uniform Uniforms {
  mat4 projection_matrix;
  vec2 screen_size;
  vec2 cell_size;
  uint grid_size_packed;      // columns, rows as two u16
  vec4 grid_padding;          // top, right, bottom, left
  uint padding_extend_packed; // low byte: the PaddingExtend bits
  float min_contrast;
  uint cursor_pos_packed;     // column, row as two u16
  uint cursor_color_packed;   // R, G, B, A bytes
  uint bg_color_packed;
  uint flags_packed;          // cursor_wide, use_display_p3, use_linear_blending, use_linear_correction
};

layout(std430, binding = 2) readonly buffer CellBgs {
  uint cell_bgs[];
};

uvec2 grid_size() { return uvec2(grid_size_packed & 0xFFFFu, grid_size_packed >> 16); }
uvec2 cursor_pos() { return uvec2(cursor_pos_packed & 0xFFFFu, cursor_pos_packed >> 16); }
bool cursor_wide() { return (flags_packed & 0xFFu) != 0u; }
bool use_display_p3() { return ((flags_packed >> 8) & 0xFFu) != 0u; }
bool use_linear_blending() { return ((flags_packed >> 16) & 0xFFu) != 0u; }
bool use_linear_correction() { return ((flags_packed >> 24) & 0xFFu) != 0u; }

float srgb_decode(float c) { return c <= 0.04045 ? c * 0.0773993805 : pow((c + 0.055) * 0.947867334, 2.4); }
float srgb_encode(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 0.416666657) - 0.055; }
vec3 srgb_decode(vec3 c) { return vec3(srgb_decode(c.r), srgb_decode(c.g), srgb_decode(c.b)); }
vec3 srgb_encode(vec3 c) { return vec3(srgb_encode(c.r), srgb_encode(c.g), srgb_encode(c.b)); }

// Linear Display P3 to linear sRGB: the frame is shown as sRGB, so colours
// configured in Display P3 are brought into it.
const mat3 kP3ToSrgb = mat3(
    1.224800809, -0.042027129, -0.019719505,
    -0.224665877, 1.041954405, -0.078620091,
    -0.000045496, 0.000081858, 1.097902518);

// An 8-bit colour as linear, straight-alpha colour in the target's space.
vec4 linear_color(uint bits) {
  vec4 c = unpackUnorm4x8(bits);
  vec3 rgb = srgb_decode(c.rgb);
  if (use_display_p3()) rgb = clamp(kP3ToSrgb * rgb, 0.0, 1.0);
  return vec4(rgb, c.a);
}

// Linear straight colour as what the target stores: encoded again unless
// the target encodes itself (linear blending), then premultiplied.
vec4 target_color(vec4 linear) {
  vec3 rgb = use_linear_blending() ? linear.rgb : srgb_encode(linear.rgb);
  return vec4(rgb * linear.a, linear.a);
}

// Premultiplied linear colour (a texture sample) as the target stores it.
vec4 target_color_premultiplied(vec4 linear) {
  if (use_linear_blending() || linear.a <= 0.0) return linear;
  return vec4(srgb_encode(linear.rgb / linear.a) * linear.a, linear.a);
}

// An 8-bit colour as the target stores it, premultiplied. Without colour
// space conversion or linear blending, decoding and encoding again is the
// identity, and skipping it keeps per-pixel work to a lookup.
vec4 target_color_of(uint bits) {
  if (!use_display_p3() && !use_linear_blending()) {
    vec4 c = unpackUnorm4x8(bits);
    return vec4(c.rgb * c.a, c.a);
  }
  return target_color(linear_color(bits));
}

float luminance(vec3 linear) { return dot(linear, vec3(0.2126, 0.7152, 0.0722)); }

float contrast_ratio(vec3 a, vec3 b) {
  float la = luminance(a), lb = luminance(b);
  return (max(la, lb) + 0.05) / (min(la, lb) + 0.05);
}

// Text too close to its background becomes opaque white or black, whichever
// stands out more.
vec4 contrasted_color(float minimum, vec4 text, vec4 bg) {
  if (contrast_ratio(text.rgb, bg.rgb) >= minimum) return text;
  float white = contrast_ratio(vec3(1.0), bg.rgb);
  float black = contrast_ratio(vec3(0.0), bg.rgb);
  return white > black ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
)glsl";

// Fragment stages only.
constexpr const char* kFragmentPrelude = R"glsl(
// This fragment's pixel, origin at the top-left corner: GL's window origin
// is the bottom-left one.
vec2 pixel_position() { return vec2(gl_FragCoord.x, screen_size.y - gl_FragCoord.y); }
)glsl";

// Needs no vertex buffer, just a draw of three vertices, as positions come from gl_VertexID. The
// long edge from (-1, -3) to (3, 1) passes exactly through the corner (1, -1), so the whole target
// is covered, and a single triangle has no inner diagonal where pixels could be shaded twice.
constexpr const char* kFullScreenVertex = R"glsl(
// One triangle over the whole target: corners (-1, -3), (-1, 1), (3, 1).
void main() {
  vec2 corner = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 0 ? -3.0 : 1.0);
  gl_Position = vec4(corner, 0.0, 1.0);
}
)glsl";

// Bounds and colour must advance per instance, because all four vertices pick their corner from
// the same record. With bounds (0, 0, 24, 16), vertex 1 lands on (24, 0) and vertex 2 on (0, 16).
// One record may cover several cells, as the cell size plays no part. The colour is converted
// here, four times a rectangle instead of once a pixel.
constexpr const char* kCellBgVertex = R"glsl(
layout(location = 0) in ivec4 bounds;  // left, top, right, bottom from the grid's corner
layout(location = 1) in uint color;    // R, G, B, A bytes

flat out vec4 v_color;

void main() {
  // Triangle strip corners: (0, 0), (1, 0), (0, 1), (1, 1).
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  gl_Position = projection_matrix * vec4(mix(vec2(bounds.xy), vec2(bounds.zw), corner), 0.0, 1.0);
  v_color = target_color_of(color);
}
)glsl";

// The colour arrives premultiplied and already in the target's encoding, so it must not be
// converted again. It is flat in both stages because it is constant over the rectangle.
constexpr const char* kCellBgFragment = R"glsl(
flat in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color; }
)glsl";

// Four corners a glyph, worked out on the CPU (the TextCorner layout),
// drawn as two triangles through an index buffer: llvmpipe runs this stage
// on the drawing thread, so it does no more than each corner needs.
constexpr const char* kCellTextVertex = R"glsl(
layout(location = 0) in ivec2 position;   // from the grid's top-left corner
layout(location = 1) in uvec2 atlas_pos;  // the atlas pixel at this corner
layout(location = 2) in uvec4 color;      // R, G, B, A
layout(location = 3) in uvec2 grid_pos;   // the glyph's cell
layout(location = 4) in uvec2 kind;       // atlas, bools

const uint kGraphicSymbol = 1u;
const uint kCursorGlyph = 2u;

// Screen space is orthographic (w is 1): a perspective-correct varying
// would cost llvmpipe a division in every pixel for the same values. The
// glyph's own values are the same at its four corners, so they are not
// flat either: llvmpipe draws two triangles as one rectangle only when no
// input is flat, which shades each pixel once and saves the edge tests.
noperspective out vec2 v_atlas_pos;
noperspective out float v_atlas;      // 0 grayscale, 1 colour
noperspective out vec4 v_color;       // as the target stores it, straight alpha
noperspective out vec2 v_luminances;  // linear luminance of the text and of its background

void main() {
  uint atlas = kind.x, bools = kind.y;
  gl_Position = projection_matrix * vec4(vec2(position), 0.0, 1.0);
  v_atlas_pos = vec2(atlas_pos);
  v_atlas = float(atlas);

  uvec2 cursor = cursor_pos();
  bool under_cursor = (bools & kCursorGlyph) == 0u && grid_pos.y == cursor.y &&
                      (grid_pos.x == cursor.x || (cursor_wide() && grid_pos.x == cursor.x + 1u));
#ifdef PLAIN_COLORS
  // Encoded colours blended as they are, without a contrast floor: decoding
  // and encoding again would be the identity, at a software rasteriser's
  // price for every vertex.
  v_color = under_cursor ? unpackUnorm4x8(cursor_color_packed) : vec4(color) / 255.0;
  v_luminances = vec2(0.0);
#else
  uvec2 grid = grid_size();
  vec4 bg = linear_color(bg_color_packed);
  if (grid_pos.x < grid.x && grid_pos.y < grid.y) {
    vec4 cell_bg = linear_color(cell_bgs[grid_pos.y * grid.x + grid_pos.x]);
    if (cell_bg.a > 0.0) bg = cell_bg;
  }
  vec4 text = linear_color(packUnorm4x8(vec4(color) / 255.0));

  // Text under a block cursor takes the cursor's text colour, over the cursor.
  if (under_cursor) {
    text = linear_color(cursor_color_packed);
  } else if (min_contrast > 1.0 && (bools & (kGraphicSymbol | kCursorGlyph)) == 0u) {
    text = contrasted_color(min_contrast, text, bg);
  }
  // Encoded here once per glyph rather than for every pixel.
  v_color = vec4(use_linear_blending() ? text.rgb : srgb_encode(text.rgb), text.a);
  v_luminances = vec2(luminance(text.rgb), luminance(bg.rgb));
#endif
}
)glsl";

// The buffer's texel count gives the atlas side: 262144 texels give 512, the added half guarding
// against a root just below the whole number, and texel (3, 2) is then entry 2 * 512 + 3 = 1027.
// For black text on white at coverage 0.5, the encoded blend has luminance 0.214, so the corrected
// coverage is (0.214 - 1) / (0 - 1) = 0.786; white on black gives 0.214 instead. Nearly equal
// luminances skip this, as the division would blow up. Both colour paths return premultiplied
// values.
constexpr const char* kCellTextFragment = R"glsl(
// The grayscale atlas is a texel buffer, row after row: a 2D texture's fetch
// would work out a level for every pixel, on a software rasteriser about a
// quarter of a frame of text.
layout(binding = 0) uniform samplerBuffer atlas_grayscale;
layout(binding = 1) uniform sampler2D atlas_color;

noperspective in vec2 v_atlas_pos;
noperspective in float v_atlas;
noperspective in vec4 v_color;
noperspective in vec2 v_luminances;
layout(location = 0) out vec4 out_color;

// Coverage as blended in linear space gives text that looks thinner than
// blending of encoded values; this alpha makes the linear blend land on the
// luminance the encoded blend would give.
float corrected_coverage(float coverage) {
  float fg = v_luminances.x, bg = v_luminances.y;
  if (abs(fg - bg) < 0.001) return coverage;
  float wanted = srgb_decode(mix(srgb_encode(bg), srgb_encode(fg), coverage));
  return clamp((wanted - bg) / (fg - bg), 0.0, 1.0);
}

vec4 grayscale_glyph(ivec2 texel) {
  // The atlas is square: its side comes from the buffer bound, so it always
  // matches the rows uploaded into it.
  int side = int(sqrt(float(textureSize(atlas_grayscale))) + 0.5);
  float coverage = texelFetch(atlas_grayscale, texel.y * side + texel.x).r;
#ifndef PLAIN_COLORS
  if (use_linear_correction()) coverage = corrected_coverage(coverage);
#endif
  float alpha = v_color.a * coverage;
  return vec4(v_color.rgb * alpha, alpha);
}

void main() {
  ivec2 texel = ivec2(floor(v_atlas_pos));
#ifdef GRAYSCALE_ONLY
  // A software rasteriser runs both sides of a branch for every pixel: the
  // colour side's sRGB conversions would cost as much as the rest of a frame
  // of text, so a frame without colour glyphs draws with this alone.
  out_color = grayscale_glyph(texel);
#else
  if (v_atlas < 0.5) {
    out_color = grayscale_glyph(texel);
  } else {
    // The colour atlas is an sRGB texture: the sample is linear premultiplied.
    out_color = target_color_premultiplied(texelFetch(atlas_color, texel, 0));
  }
#endif
}
)glsl";

// The attributes are one record per instance. source_rect is an origin and a size in texels, so it
// is divided by the texture's size, which means the image must be bound at 0 for this stage too.
// With 8 x 16 cells, a grid_pos of (9, 0) and a dest_size of 16 x 16, the last corner is at (88,
// 16), and a source_rect of (0, 0, 2, 2) in a 2 x 2 texture gives it the coordinate (1, 1).
constexpr const char* kImageVertex = R"glsl(
layout(location = 0) in vec2 grid_pos;
layout(location = 1) in vec2 cell_offset;
layout(location = 2) in vec4 source_rect;
layout(location = 3) in vec2 dest_size;

layout(binding = 0) uniform sampler2D image;
out vec2 v_tex;

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  vec2 origin = grid_pos * cell_size + cell_offset;
  gl_Position = projection_matrix * vec4(origin + corner * dest_size, 0.0, 1.0);
  v_tex = (source_rect.xy + corner * source_rect.zw) / vec2(textureSize(image, 0));
}
)glsl";

// Straight alpha is why this uses target_color, which premultiplies, and not the variant for
// colour atlas samples, which would divide by alpha first.
constexpr const char* kImageFragment = R"glsl(
layout(binding = 0) uniform sampler2D image;
in vec2 v_tex;
layout(location = 0) out vec4 out_color;

void main() {
  // Image textures are sRGB with straight alpha: the sample is linear.
  out_color = target_color(texture(image, v_tex));
}
)glsl";

// Covers the target with one triangle like the full-screen stage, but takes opacity and info from
// a per-instance record. The background colour is decoded here, three times a frame rather than
// for every pixel, and stays straight alpha until the fragment stage premultiplies it.
constexpr const char* kBgImageVertex = R"glsl(
layout(location = 0) in float opacity;
layout(location = 1) in uint info;

flat out float v_opacity;
flat out uint v_info;
flat out vec4 v_bg;

void main() {
  vec2 corner = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 0 ? -3.0 : 1.0);
  gl_Position = vec4(corner, 0.0, 1.0);
  v_opacity = opacity;
  v_info = info;
  v_bg = linear_color(bg_color_packed);
}
)glsl";

// info holds the position in bits 0-3, the fit in bits 4-5 and repeat in bit 6; fit 3 keeps the
// image's own size. For a 400 x 400 image on an 800 x 600 screen the ratios are 2 and 1.5: contain
// gives 600 x 600, cover 800 x 800. With contain, position 5 is column 2, row 1, so the origin is
// (200, 0). With cover the free height is -200, so a middle row starts at -100 and crops evenly.
// Outside the image only the background shows. The two are blended in linear light and encoded
// last.
constexpr const char* kBgImageFragment = R"glsl(
layout(binding = 0) uniform sampler2D image;
flat in float v_opacity;
flat in uint v_info;
flat in vec4 v_bg;
layout(location = 0) out vec4 out_color;

void main() {
  uint position = v_info & 0xFu;
  uint fit = (v_info >> 4) & 0x3u;
  bool repeat = (v_info & 0x40u) != 0u;
  vec2 image_size = vec2(textureSize(image, 0));
  vec2 ratio = screen_size / image_size;
  vec2 scale = vec2(1.0);
  if (fit == 0u) scale = vec2(min(ratio.x, ratio.y));       // contain
  else if (fit == 1u) scale = vec2(max(ratio.x, ratio.y));  // cover
  else if (fit == 2u) scale = ratio;                        // stretch
  vec2 dest = image_size * scale;
  // Position codes 0-8 in rows of three: 0, half or all of the free space.
  vec2 anchor = vec2(float(position % 3u), float(min(position / 3u, 2u))) * 0.5;
  vec2 origin = (screen_size - dest) * anchor;
  vec2 uv = (pixel_position() - origin) / dest;
  if (repeat) uv = mod(uv, 1.0);

  vec4 bg = vec4(v_bg.rgb * v_bg.a, v_bg.a);
  vec4 result = bg;
  if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThan(uv, vec2(1.0)))) {
    vec4 c = texture(image, uv);
    vec4 over = vec4(c.rgb * c.a, c.a) * v_opacity;
    result = over + bg * (1.0 - over.a);
  }
  out_color = target_color_premultiplied(result);
}
)glsl";

// `defines` stand after the version line, which must come first.
std::string with_prelude(const char* body, const char* defines = "") {
  // Defines also have to stand before the body, whose #ifdef lines test them, and the prelude
  // before any code that calls its functions.
  return std::string(kVersion) + defines + kPrelude + body;
}
// The extra prelude reads gl_FragCoord, which exists only in fragment stages, and screen_size, so
// it has to follow the uniform block.
std::string fragment(const char* body, const char* defines = "") {
  return std::string(kVersion) + defines + kPrelude + kFragmentPrelude + body;
}
// Skips decoding, Display P3 conversion, the contrast floor and coverage correction. It therefore
// matches the full variant only when blending is not linear, colours are sRGB and min_contrast is
// at most 1.
constexpr const char* kPlainColors = "#define PLAIN_COLORS\n";
// Ignores which atlas a glyph names and reads coverage for all of them, so a frame with even one
// colour glyph needs the variant without it.
constexpr const char* kGrayscale = "#define GRAYSCALE_ONLY\n";
// Each define ends in its own newline because the text is pasted straight in front of the prelude.
constexpr const char* kPlainGrayscale = "#define PLAIN_COLORS\n#define GRAYSCALE_ONLY\n";

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference stays valid.
// Initialisation of a local static is thread-safe.
const std::string& full_screen_vertex_source() {
  static const std::string source = with_prelude(kFullScreenVertex);
  return source;
}

// Builds a fresh library on each call and hands it to the caller by value. The names are what
// pipelines are looked up by, so renaming an entry means changing its users as well.
ShaderLibrary builtin_library() {
  using Stage = ShaderLibrary::Stage;
  ShaderLibrary library;
  library.add("full_screen_vertex", Stage::vertex, full_screen_vertex_source());
  library.add("bg_image_vertex", Stage::vertex, with_prelude(kBgImageVertex));
  library.add("cell_bg_vertex", Stage::vertex, with_prelude(kCellBgVertex));
  library.add("cell_text_vertex", Stage::vertex, with_prelude(kCellTextVertex));
  library.add("image_vertex", Stage::vertex, with_prelude(kImageVertex));
  library.add("bg_image_fragment", Stage::fragment, fragment(kBgImageFragment));
  library.add("cell_bg_fragment", Stage::fragment, fragment(kCellBgFragment));
  library.add("cell_text_fragment", Stage::fragment, fragment(kCellTextFragment));
  // Has no vertex counterpart: GRAYSCALE_ONLY changes nothing in the vertex body, so this pairs
  // with cell_text_vertex through the same four varyings.
  library.add("cell_text_grayscale_fragment", Stage::fragment, fragment(kCellTextFragment, kGrayscale));
  // Belongs with the two plain fragment stages. It writes zero for both luminances, so with the
  // full fragment stage the coverage correction would see equal values and do nothing.
  library.add("cell_text_plain_vertex", Stage::vertex, with_prelude(kCellTextVertex, kPlainColors));
  library.add("cell_text_plain_fragment", Stage::fragment, fragment(kCellTextFragment, kPlainColors));
  // The cheapest text path, for frames that meet the conditions of both defines; it too is drawn
  // with cell_text_plain_vertex.
  library.add("cell_text_plain_grayscale_fragment", Stage::fragment, fragment(kCellTextFragment, kPlainGrayscale));
  library.add("image_fragment", Stage::fragment, fragment(kImageFragment));
  return library;
}

}  // namespace halvane::renderer::gl
