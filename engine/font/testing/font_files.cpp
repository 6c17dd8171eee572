/*
 * Reads a font file into memory and lets a test change one of its tables there, leaving the file
 * on disk alone.
 */
#include "font/testing/font_files.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace halvane::font::testing {
namespace {
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

std::vector<uint8_t> read_file(const std::string& path) {
  // Opening at the end makes tellg give the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// Finds the first directory record with the tag; numbers in it are big-endian. A table that would
// run past the end of the bytes gives false without calling edit.
bool edit_table(std::vector<uint8_t>& font, const char tag[4], void (*edit)(uint8_t*, size_t)) {
  if (font.size() < 12) return false;
  const size_t count = size_t(font[4]) << 8 | font[5];
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* record = &font[12 + 16 * i];
    if (std::memcmp(record, tag, 4) != 0) continue;
    const uint32_t offset = be32(record + 8), length = be32(record + 12);
    if (size_t(offset) + length > font.size()) return false;
    edit(&font[offset], length);
    return true;
  }
  return false;
}

}  // namespace halvane::font::testing
