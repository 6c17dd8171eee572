// The built-in fonts, compiled into the program from Debian's font packages
// at build time: JetBrains Mono in its four styles, an icon font for the
// symbol ranges, and Noto Color Emoji.
#pragma once

#include <cstdint>
#include <span>

namespace halvane::font::embedded {

std::span<const uint8_t> jetbrains_mono_regular();
std::span<const uint8_t> jetbrains_mono_bold();
std::span<const uint8_t> jetbrains_mono_italic();
std::span<const uint8_t> jetbrains_mono_bold_italic();
std::span<const uint8_t> symbols();  // Font Awesome
std::span<const uint8_t> emoji();    // Noto Color Emoji

}  // namespace halvane::font::embedded
