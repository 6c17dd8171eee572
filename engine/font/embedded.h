// The built-in fonts, compiled into the program from Debian's font packages
// at build time: JetBrains Mono in its four styles, an icon font for the
// symbol ranges, and Noto Color Emoji.
#pragma once

#include <cstdint>
#include <span>

namespace halvane::font::embedded {

std::span<const uint8_t> jetbrainsMonoRegular();
std::span<const uint8_t> jetbrainsMonoBold();
std::span<const uint8_t> jetbrainsMonoItalic();
std::span<const uint8_t> jetbrainsMonoBoldItalic();
std::span<const uint8_t> symbols();  // Font Awesome
std::span<const uint8_t> emoji();    // Noto Color Emoji

}  // namespace halvane::font::embedded
