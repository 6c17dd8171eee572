#pragma once
// JPEG files to 8-bit RGBA pixels (opaque), rows top to bottom.

#include <cstdint>
#include <span>

#include "renderer/image.h"

namespace halvane::renderer::image {

// The most RGBA bytes one decoded picture may take.
inline constexpr uint64_t kMaxDecodedBytes = 4'294'967'296;

// Overflow (logged) for a picture larger than kMaxDecodedBytes, checked from
// the header before any pixel memory is taken; DecodeError (logged with the
// decoder's message) for anything the decoder refuses.
Result<PendingData> decode_jpeg(std::span<const uint8_t> bytes);

}  // namespace halvane::renderer::image
