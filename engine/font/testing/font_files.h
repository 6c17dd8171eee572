// Shared helpers of the font tests: the Debian font files and their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::font::testing {

inline constexpr const char* kJetBrainsRegular = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
inline constexpr const char* kJetBrainsBold = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf";
inline constexpr const char* kNotoEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

std::vector<uint8_t> read_file(const std::string& path);

// Replaces the table `tag` of a font file's bytes in place (same length) by
// calling `edit` on its bytes; false when the font has no such table.
bool edit_table(std::vector<uint8_t>& font, const char tag[4], void (*edit)(uint8_t* table, size_t length));

}  // namespace halvane::font::testing
