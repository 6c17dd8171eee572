#include "commands/files/name_text.h"

#include <cstdint>

#include "common/utf8.h"

namespace kavel::files {

namespace {

constexpr char32_t kByteBase = 0x10FF00;
constexpr char32_t kFirstEscape = kByteBase + 0x80;

// The length of the well-formed character at `i`, or 0.
size_t character_length(std::string_view s, size_t i) {
  const auto lead = static_cast<uint8_t>(s[i]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + length > s.size() || !is_valid_utf8(s.substr(i, length))) return 0;
  return length;
}

// The code point of a well-formed character of `length` bytes.
char32_t code_point(std::string_view s, size_t i, size_t length) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = static_cast<uint8_t>(s[i]) & kLeadMask[length];
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  return code;
}

}  // namespace

std::string name_to_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = character_length(bytes, i);
    if (length != 0 && code_point(bytes, i, length) < kFirstEscape) {
      text.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    // Ill-formed, or a character that escapes stand for: byte by byte.
    for (size_t end = i + (length != 0 ? length : 1); i < end; ++i)
      append_utf8(text, kByteBase + static_cast<uint8_t>(bytes[i]));
  }
  return text;
}

std::string text_to_name(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = character_length(text, i);
    if (length == 4) {
      const char32_t code = code_point(text, i, length);
      if (code >= kFirstEscape) {
        bytes.push_back(static_cast<char>(code - kByteBase));
        i += length;
        continue;
      }
    }
    // Anything else, even text that is not UTF-8, is taken as it is.
    const size_t taken = length != 0 ? length : 1;
    bytes.append(text.substr(i, taken));
    i += taken;
  }
  return bytes;
}

}  // namespace kavel::files
