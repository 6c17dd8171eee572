/*
 * Allocates pixel surfaces, paints and reads runs of pixels in them, and converts single pixel
 * values between colour and alpha formats. Pixels sit in one continuous index, y * width + x, with
 * no padding at row ends, so in the packed alpha formats a row may begin in the middle of a byte.
 * Painting first converts the pixel to the surface's format through convert_pixel, then writes
 * words, whole bytes or masked bits. A surface owns its buffer only by convention: whoever creates
 * it must call deinit with the same allocator, and strides taken from it point into that buffer
 * until then.
 */
#include "raster/surface.h"

#include <cstring>
#include <limits>

namespace halvane::raster {

int format_bits(PixelFormat format) {
  switch (format) {
    case PixelFormat::alpha8: return 8;
    case PixelFormat::alpha4: return 4;
    case PixelFormat::alpha2: return 2;
    case PixelFormat::alpha1: return 1;
    default: return 32;
  }
}

size_t Stride::byte_count() const {
  const int bits = format_bits(format);
  // The bits before the first pixel count too, since the run may start inside a byte: offset 1 and
  // 3 pixels of 4 bits give (4 * 4 + 7) / 8 = 2 bytes.
  if (is_packed_format(format)) return ((offset + len) * bits + 7) / 8;
  return len * bits / 8;
}

namespace {

// The top byte and green stay in place while the two outer colour bytes trade places, so
// 0x80102030 becomes 0x80302010. Applying it twice restores the word, which is why one function
// serves both directions.
uint32_t swap_red_blue(uint32_t w) { return (w & 0xFF00FF00u) | ((w >> 16) & 0xFF) | ((w & 0xFF) << 16); }

// Alpha of any pixel as 8 bits.
uint32_t alpha8_of(Pixel p) {
  switch (p.format) {
    case PixelFormat::argb:
    case PixelFormat::rgba: return p.value >> 24;
    // These formats carry no alpha, so the pixel counts as opaque whatever its top byte holds.
    case PixelFormat::xrgb:
    case PixelFormat::rgb: return 255;
    case PixelFormat::alpha8: return p.value & 0xFF;
    // The factors 17, 85 and 255 map the largest narrow value exactly to 255: 15 * 17, 3 * 85 and
    // 1 * 255.
    case PixelFormat::alpha4: return (p.value & 15) * 17;
    case PixelFormat::alpha2: return (p.value & 3) * 85;
    case PixelFormat::alpha1: return (p.value & 1) * 255;
  }
  return 0;
}

// Alpha narrowed from `from` to the alpha format `to` by keeping the top bits,
// or widened by the exact multiples.
uint32_t alpha_between(Pixel p, PixelFormat to) {
  const int to_bits = format_bits(to);
  if (is_word_format(p.format) || p.format == PixelFormat::alpha8) return alpha8_of(p) >> (8 - to_bits);
  const int from_bits = format_bits(p.format);
  // Stray bits above the source width are dropped first, so the widening below cannot exceed the
  // target's maximum.
  const uint32_t v = p.value & ((1u << from_bits) - 1);
  if (from_bits == to_bits) return v;
  if (from_bits > to_bits) return v >> (from_bits - to_bits);
  // Widening: multiply by (2^to - 1) / (2^from - 1).
  return v * (((1u << to_bits) - 1) / ((1u << from_bits) - 1));
}

}  // namespace

Pixel convert_pixel(Pixel p, PixelFormat to) {
  const PixelFormat from = p.format;
  const bool from_alpha = !is_word_format(from);
  uint32_t v = 0;
  switch (to) {
    case PixelFormat::argb:
      // An alpha source has no colour, so the colour bytes become zero and only the top byte is
      // set.
      if (from_alpha) v = alpha8_of(p) << 24;
      else if (from == PixelFormat::argb) v = p.value;
      else if (from == PixelFormat::xrgb) v = p.value | 0xFF000000u;
      else if (from == PixelFormat::rgb) v = swap_red_blue(p.value) | 0xFF000000u;
      else v = swap_red_blue(p.value);
      break;
    case PixelFormat::rgba:
      if (from_alpha) v = alpha8_of(p) << 24;
      else if (from == PixelFormat::rgba) v = p.value;
      else if (from == PixelFormat::rgb) v = p.value | 0xFF000000u;
      else if (from == PixelFormat::xrgb) v = swap_red_blue(p.value) | 0xFF000000u;
      else v = swap_red_blue(p.value);
      break;
    case PixelFormat::xrgb:
      // The target has no place for alpha, and an alpha source has no colour to give, so nothing
      // is left but zero. For colour sources the unused top byte is cleared, and the colour is not
      // rescaled by the lost alpha.
      if (from_alpha) v = 0;
      else if (from == PixelFormat::argb || from == PixelFormat::xrgb) v = p.value & 0x00FFFFFFu;
      else v = swap_red_blue(p.value) & 0x00FFFFFFu;
      break;
    case PixelFormat::rgb:
      if (from_alpha) v = 0;
      else if (from == PixelFormat::rgba || from == PixelFormat::rgb) v = p.value & 0x00FFFFFFu;
      else v = swap_red_blue(p.value) & 0x00FFFFFFu;
      break;
    default: v = alpha_between(p, to); break;
  }
  return Pixel{v, to};
}

Result<Surface> Surface::init(Allocator& allocator, PixelFormat format, int32_t width, int32_t height) {
  if (width < 1) return Error::InvalidWidth;
  if (height < 1) return Error::InvalidHeight;
  // Sizes in 64 bits; a buffer past the address space is refused, never wrapped.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const int bits = format_bits(format);
  const uint64_t bytes = (pixels * bits + 7) / 8;
  if (bytes > std::numeric_limits<size_t>::max() / 2) return Error::OutOfMemory;
  // deinit passes the same alignment back to the allocator, so the two expressions must change
  // together.
  const size_t alignment = is_word_format(format) ? 4 : 1;
  void* buffer = allocator.allocate(bytes, alignment);
  if (buffer == nullptr) return Error::OutOfMemory;
  std::memset(buffer, 0, bytes);
  Surface s;
  s.buffer = buffer;
  // Length counts words or bytes depending on the format, and byte_length turns it back into
  // bytes. A 3 x 3 alpha1 surface needs 9 bits and so has length 2.
  s.length = is_word_format(format) ? pixels : bytes;
  s.width = width;
  s.height = height;
  s.format = format;
  return s;
}

Result<Surface> Surface::init_pixel(Allocator& allocator, Pixel pixel, int32_t width, int32_t height) {
  auto made = init(allocator, pixel.format, width, height);
  if (!made) return made;
  Surface& s = *made;
  const uint32_t v = pixel.value;
  // Each packed value is repeated across a whole byte so that memset can fill the buffer: alpha2
  // value 2 gives 2 * 0x55 = 0xAA. Unused bits after the last pixel are filled as well.
  switch (s.format) {
    case PixelFormat::alpha8: std::memset(s.buffer, v & 0xFF, s.length); break;
    case PixelFormat::alpha4: std::memset(s.buffer, (v & 15) | (v & 15) << 4, s.length); break;
    case PixelFormat::alpha2: std::memset(s.buffer, (v & 3) * 0x55, s.length); break;
    case PixelFormat::alpha1: std::memset(s.buffer, (v & 1) ? 0xFF : 0, s.length); break;
    default:
      for (size_t i = 0; i < s.length; ++i) s.words()[i] = v;
      break;
  }
  return made;
}

void Surface::deinit(Allocator& allocator) {
  // The size comes from length and format, so the free must happen before the fields are reset.
  // The reset makes a second call on the same object do nothing, but copies of the struct keep the
  // old pointer.
  if (length != 0 && buffer != nullptr) allocator.free(buffer, byte_length(), is_word_format(format) ? 4 : 1);
  buffer = nullptr;
  length = 0;
}

Stride Surface::get_stride(int32_t x, int32_t y, size_t len) const {
  Stride st;
  st.format = format;
  // A start outside the surface gives an empty stride with null data. Only the start is checked:
  // len is stored as passed, so the caller must keep the run inside the buffer.
  if (x < 0 || y < 0 || x >= width || y >= height) return st;
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  st.len = len;
  if (is_word_format(format)) {
    st.data = words() + i;
  } else if (format == PixelFormat::alpha8) {
    st.data = bytes() + i;
  } else {
    const size_t per_byte = 8 / format_bits(format);
    // With alpha4 and width 5, pixel (0, 1) has index 5, which is byte 2 and offset 1.
    st.data = bytes() + i / per_byte;
    st.offset = static_cast<uint8_t>(i % per_byte);
  }
  return st;
}

namespace {

void set_packed(uint8_t* bytes, size_t index, int bits, uint32_t v) {
  const size_t per_byte = 8 / bits;
  // The lowest bits of a byte hold its first pixel, so alpha1 index 3 has shift 3 and mask 0x08.
  // get_packed must use the same order.
  const int shift = static_cast<int>(index % per_byte) * bits;
  const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
  uint8_t& b = bytes[index / per_byte];
  b = static_cast<uint8_t>((b & ~mask) | ((v << shift) & mask));
}

uint32_t get_packed(const uint8_t* bytes, size_t index, int bits) {
  const size_t per_byte = 8 / bits;
  const int shift = static_cast<int>(index % per_byte) * bits;
  return (bytes[index / per_byte] >> shift) & ((1u << bits) - 1);
}

}  // namespace

void Surface::paint_stride(int32_t x, int32_t y, size_t len, Pixel pixel) {
  // A run that starts outside is dropped whole, not clipped. A run that starts inside may pass the
  // end of its row and continue in the next one, and the caller must keep it within the buffer.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const uint32_t v = convert_pixel(pixel, format).value;
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  if (is_word_format(format)) {
    uint32_t* w = words() + i;
    for (size_t k = 0; k < len; ++k) w[k] = v;
    return;
  }
  if (format == PixelFormat::alpha8) {
    std::memset(bytes() + i, static_cast<int>(v), len);
    return;
  }
  const int bits = format_bits(format);
  const size_t per_byte = 8 / bits;
  const size_t s = i / per_byte;
  // This is the byte holding the position just past the run, so bytes before it are covered up to
  // their end. It can be below s only if i + len wraps around.
  const size_t e = (i + len) / per_byte;
  if (e < s) bug("invalid range for paint (start > end)");
  // The run ends before its first byte does, so whole-byte filling would overwrite neighbours. An
  // empty run also lands here and writes nothing.
  if (s == e) {
    for (size_t k = i; k < i + len; ++k) set_packed(bytes(), k, bits, v);
    return;
  }
  size_t k = i;
  // Single pixels are written up to a byte boundary. As s < e, this stops at or before byte e,
  // which keeps the memset length below from going negative. For alpha1 with i = 3 and len = 10,
  // it writes pixels 3 to 7, the memset covers zero bytes, and the last loop writes 8 to 12.
  for (; k % per_byte != 0; ++k) set_packed(bytes(), k, bits, v);
  const size_t whole_end = e;  // bytes [k / per_byte, e) are whole
  uint8_t fill = 0;
  if (bits == 4) fill = static_cast<uint8_t>(v * 17);
  else if (bits == 2) fill = static_cast<uint8_t>(v * 85);
  else fill = v ? 0xFF : 0;
  std::memset(bytes() + k / per_byte, fill, whole_end - k / per_byte);
  for (k = e * per_byte; k < i + len; ++k) set_packed(bytes(), k, bits, v);
}

Pixel Surface::get_pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return Pixel{0, format};
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  if (is_word_format(format)) return Pixel{words()[i], format};
  if (format == PixelFormat::alpha8) return Pixel{bytes()[i], format};
  return Pixel{get_packed(bytes(), i, format_bits(format)), format};
}

}  // namespace halvane::raster
