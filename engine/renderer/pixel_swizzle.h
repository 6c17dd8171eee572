#pragma once
// Pixel formats of images the renderer receives, and their conversion to
// 8-bit RGBA for upload. Alpha is taken as it comes: channels are only
// reordered or replicated, and a missing alpha becomes 255.

#include <cstdint>
#include <span>
#include <vector>

#include "renderer/image_error.h"

namespace halvane::renderer::image {

enum class Format : uint8_t { gray, gray_alpha, rgb, bgr, rgba, bgra };

uint32_t bytes_per_pixel(Format format);

// SwizzleError when `pixels` is shorter than width x height pixels of `format`.
Result<std::vector<uint8_t>> swizzle_to_rgba(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                             Format format);

}  // namespace halvane::renderer::image
