#pragma once
// Test helpers: PNG files written with the engine's encoder (kitty/png.h) for
// fixtures, golden images and contact sheets, and APC strings as a client writes them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::kitty::testing {

// png::encode's file of the given pixels written whole (a temporary file
// renamed over `path`): "" or what failed.
std::string write_png(const std::string& path, uint32_t width, uint32_t height, int channels,
                      const std::vector<uint8_t>& pixels);
// Only a signature and a valid header chunk declaring this size.
std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height);
std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& bytes);

std::string base64(std::string_view bytes);
inline std::string base64(const std::vector<uint8_t>& bytes) {
  return base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
void write_file(const std::filesystem::path& path, std::string_view bytes);
inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ESC _ G control ; payload ESC \ (payload already encoded).
std::string apc(std::string_view control, std::string_view payload = {});

}  // namespace halvane::kitty::testing
