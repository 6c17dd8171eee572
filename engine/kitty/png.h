#pragma once
// PNG files to 8-bit RGBA pixels (not premultiplied), rows top to bottom,
// and 8-bit pixels to PNG files: the engine's one PNG codec (libspng).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvane::kitty::png {

enum class Error : uint8_t { OutOfMemory, Overflow, DecodeError, TooLarge };

struct Image {
  std::vector<uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Checked against the header before any pixel memory is allocated.
struct Limits {
  uint64_t max_bytes = 4'294'967'296;
  uint32_t max_side = UINT32_MAX;  // width and height each
};

struct Decoded {
  std::optional<Image> image;
  Error error = Error::DecodeError;
  uint32_t width = 0;  // from the header, also on failure when it was read
  uint32_t height = 0;
};

Decoded decode(std::span<const uint8_t> bytes, const Limits& limits = {});

// fast: zlib's lowest level, for a picture that is shown at once.
enum class Compression : uint8_t { standard, fast };

// A PNG file of `pixels`, `channels` bytes each (1 grey, 3 RGB, 4 RGBA), rows
// top to bottom. Empty when there is nothing to encode (a side of 0, fewer
// bytes than pixels, another channel count) or the encoder fails.
std::vector<uint8_t> encode(uint32_t width, uint32_t height, int channels, std::span<const uint8_t> pixels,
                            Compression compression = Compression::standard);

}  // namespace halvane::kitty::png
