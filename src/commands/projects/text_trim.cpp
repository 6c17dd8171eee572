/*
 * Strips Unicode white space from UTF-8 text, decoding one sequence at a time and narrowing the
 * view until another character is met. Trimming both ends starts with the front, then steps
 * backwards from the last byte. Nothing is copied, so the result points into the caller's storage.
 */
#include "commands/projects/text_trim.h"

#include <algorithm>
#include <cstdint>

namespace kavel {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for stray bytes).
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Expects one to four bytes, as both callers pass; E3 80 80 gives 3 << 12, that is 0x3000, which
// counts as white space.
char32_t decode(std::string_view bytes) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  switch (bytes.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string_view trim_start_white_space(std::string_view text) {
  while (!text.empty()) {
    // Without the bound, a sequence cut off at the end would make remove_prefix take more bytes
    // than are left.
    size_t n = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    if (!is_white_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_start_white_space(text);
  while (!text.empty()) {
    size_t start = text.size() - 1;
    // Step back over continuation bytes to the sequence's first byte.
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace kavel
