// The scalar forms of the integer operators and of the stride conversions.
#include "raster/compositor.h"

#include <algorithm>


namespace halvane::raster::compositor {

namespace detail {
#include "raster/int_ops-inl.h"
}  // namespace detail

namespace {

// One 16-bit lane at a time, with the same wraparound as a vector lane. It supplies the arithmetic
// for the shared IntOps formulas, so each function must agree bit for bit with its counterpart in
// the vector build.
struct ScalarMath {
  using V = uint16_t;
  static V add(V x, V y) { return static_cast<V>(x + y); }
  static V sub(V x, V y) { return static_cast<V>(x - y); }
  // The widening is needed: two uint16_t operands promote to int, and 65535 * 65535 would overflow
  // it.
  static V mul(V x, V y) { return static_cast<V>(static_cast<uint32_t>(x) * y); }
  // Exact floor(x / 255) over 16-bit x.
  static V div255(V x) { return static_cast<V>((static_cast<uint32_t>(x) * 32897u) >> 23); }
  static V min(V x, V y) { return x < y ? x : y; }
  static V max(V x, V y) { return x > y ? x : y; }
  // True is all ones, the form a vector comparison leaves in a lane, so masks mean the same in
  // both builds.
  static V gt(V x, V y) { return x > y ? 0xFFFF : 0; }
  static V select(V mask, V yes, V no) { return mask ? yes : no; }
  static V set(int k) { return static_cast<V>(k); }
  static V zero() { return 0; }
};

using ScalarOps = detail::IntOps<ScalarMath>;

// Pixels fill a byte from its lowest bits upward. At 2 bits, index 5 is in byte 1 at shift 2. The
// widths used are 1, 2 and 4, which divide 8, so no pixel straddles two bytes.
uint32_t packed_get(const uint8_t* bytes, size_t index, int bits) {
  const size_t per_byte = 8 / bits;
  const int shift = static_cast<int>(index % per_byte) * bits;
  return (bytes[index / per_byte] >> shift) & ((1u << bits) - 1);
}

// Rewrites the whole byte with the neighbouring pixels' bits put back, so writes to pixels that
// share a byte must not run at the same time.
void packed_set(uint8_t* bytes, size_t index, int bits, uint32_t v) {
  const size_t per_byte = 8 / bits;
  const int shift = static_cast<int>(index % per_byte) * bits;
  const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
  uint8_t& b = bytes[index / per_byte];
  b = static_cast<uint8_t>((b & ~mask) | ((v << shift) & mask));
}

// Channels are taken from the word's value, not from its bytes in memory. An argb word 0x80402010
// gives r 0x40, g 0x20, b 0x10, a 0x80. The xrgb and rgb formats ignore their top byte and read as
// opaque.
RGBA16 read_word(PixelFormat f, uint32_t w) {
  const uint16_t b0 = w & 0xFF, b1 = (w >> 8) & 0xFF, b2 = (w >> 16) & 0xFF, b3 = w >> 24;
  switch (f) {
    case PixelFormat::argb: return {b2, b1, b0, b3};
    case PixelFormat::xrgb: return {b2, b1, b0, 255};
    case PixelFormat::rgb: return {b0, b1, b2, 255};
    default: return {b0, b1, b2, b3};  // rgba
  }
}

uint32_t write_word(PixelFormat f, RGBA16 p) {
  // Lanes above 255 (only from colours above their alpha) saturate.
  const uint32_t r = std::min<uint32_t>(p.r, 255), g = std::min<uint32_t>(p.g, 255), b = std::min<uint32_t>(p.b, 255),
                 a = std::min<uint32_t>(p.a, 255);
  // The formats without alpha get a zero top byte; the vector writer leaves the same, and the two
  // must stay equal.
  switch (f) {
    case PixelFormat::argb: return a << 24 | r << 16 | g << 8 | b;
    case PixelFormat::xrgb: return r << 16 | g << 8 | b;
    case PixelFormat::rgb: return b << 16 | g << 8 | r;
    default: return a << 24 | b << 16 | g << 8 | r;
  }
}

}  // namespace

// The table is indexed by the enum value, so names must stay in the enum's order. A new operator
// needs its entry here and a larger kOperatorCount; a value past the count gives "invalid".
const char* operator_name(Operator op) {
  static const char* const names[kOperatorCount] = {
      "clear",    "src",        "dst",        "src_over",   "dst_over",  "src_in",     "dst_in",
      "src_out",  "dst_out",    "src_atop",   "dst_atop",   "xor",       "plus",       "multiply",
      "screen",   "overlay",    "darken",     "lighten",    "color_dodge", "color_burn", "hard_light",
      "soft_light", "difference", "exclusion", "hue",       "saturation", "color",     "luminosity"};
  const auto i = static_cast<size_t>(op);
  return i < kOperatorCount ? names[i] : "invalid";
}

// The integer run_operator functions pass op on without asking this, so choosing between integer
// and float is up to the caller.
bool needs_float(Operator op) {
  switch (op) {
    case Operator::color_dodge:
    case Operator::color_burn:
    case Operator::soft_light:
    case Operator::hue:
    case Operator::saturation:
    case Operator::color:
    case Operator::luminosity: return true;
    default: return false;
  }
}

// The arrays run r, g, b, a with alpha last, the order plane() also uses, and the destination goes
// before the source.
RGBA16 RGBA16::run_operator(RGBA16 dst, RGBA16 src, Operator op) {
  const uint16_t d[4] = {dst.r, dst.g, dst.b, dst.a};
  const uint16_t s[4] = {src.r, src.g, src.b, src.a};
  uint16_t out[4];
  ScalarOps::apply(op, d, s, out);
  return RGBA16{out[0], out[1], out[2], out[3]};
}

RGBA16Vec RGBA16Vec::splat(RGBA16 p) {
  RGBA16Vec v;
  for (size_t i = 0; i < kLanes; ++i) v.set_lane(i, p);
  return v;
}

// The factors spread the narrow alphas over the full range: 15 * 17, 3 * 85 and 1 * 255 are all
// 255, and a 4-bit 8 becomes 136. Alpha-only pixels have zero colour.
RGBA16 read_pixel(Pixel p) {
  switch (p.format) {
    case PixelFormat::alpha8: return {0, 0, 0, static_cast<uint16_t>(p.value & 0xFF)};
    case PixelFormat::alpha4: return {0, 0, 0, static_cast<uint16_t>((p.value & 15) * 17)};
    case PixelFormat::alpha2: return {0, 0, 0, static_cast<uint16_t>((p.value & 3) * 85)};
    case PixelFormat::alpha1: return {0, 0, 0, static_cast<uint16_t>((p.value & 1) * 255)};
    default: return read_word(p.format, p.value);
  }
}

namespace scalar {

RGBA16Vec run_operator(const RGBA16Vec& dst, const RGBA16Vec& src, Operator op) {
  RGBA16Vec out;
  for (size_t i = 0; i < kLanes; ++i) out.set_lane(i, RGBA16::run_operator(dst.lane(i), src.lane(i), op));
  return out;
}

// For the packed formats st.offset is added in pixels before the byte is found, so a stride may
// begin in the middle of a byte. The other formats index from their pointer by p alone. Lanes past
// the count keep the zeros they start with.
RGBA16Vec from_stride(const Stride& st, size_t offset, size_t count) {
  RGBA16Vec v;
  count = std::min(count, kLanes);
  for (size_t i = 0; i < count; ++i) {
    const size_t p = offset + i;
    switch (st.format) {
      case PixelFormat::alpha8: v.a[i] = st.bytes()[p]; break;
      case PixelFormat::alpha4: v.a[i] = static_cast<uint16_t>(packed_get(st.bytes(), st.offset + p, 4) * 17); break;
      case PixelFormat::alpha2: v.a[i] = static_cast<uint16_t>(packed_get(st.bytes(), st.offset + p, 2) * 85); break;
      case PixelFormat::alpha1: v.a[i] = static_cast<uint16_t>(packed_get(st.bytes(), st.offset + p, 1) * 255); break;
      default: v.set_lane(i, read_word(st.format, st.words()[p])); break;
    }
  }
  return v;
}

// The alpha formats store only the alpha lane and drop the colour.
void to_stride(const RGBA16Vec& v, const Stride& st, size_t offset, size_t count) {
  count = std::min(count, kLanes);
  for (size_t i = 0; i < count; ++i) {
    const size_t p = offset + i;
    const uint16_t a = v.a[i];
    switch (st.format) {
      case PixelFormat::alpha8: st.bytes()[p] = static_cast<uint8_t>(std::min<uint16_t>(a, 255)); break;
      // Keeps the top four bits, so 128 is stored as 8 and reads back as 136. Clamping comes first
      // because 256 >> 4 is 16, which packed_set would mask to 0.
      case PixelFormat::alpha4: packed_set(st.bytes(), st.offset + p, 4, std::min<uint16_t>(a, 255) >> 4); break;
      case PixelFormat::alpha2: packed_set(st.bytes(), st.offset + p, 2, std::min<uint16_t>(a, 255) >> 6); break;
      // One bit can only hold a threshold: 127 stores 0 and 128 stores 1.
      case PixelFormat::alpha1: packed_set(st.bytes(), st.offset + p, 1, a > 127 ? 1 : 0); break;
      default: st.words()[p] = write_word(st.format, v.lane(i)); break;
    }
  }
}

}  // namespace scalar

}  // namespace halvane::raster::compositor
