/*
 * Trims white space from the ends of a text and cuts it into lines, without copying. The results
 * are views into the caller's bytes, which must outlive them. The Unicode trims take one sequence
 * at a time from an end, decode it and stop at the first that is not white space.
 */
#include "common/text.h"

#include <algorithm>

namespace kavel {
namespace {

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for stray bytes).
size_t sequence_length(unsigned char lead) {
  // Looks at the lead byte alone; continuation bytes (0x80 to 0xBF) fall through to 1 like ASCII.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Picks the form by the number of bytes given, which must be 1 to 4, and does not validate them.
// E3 80 80 gives 3 << 12, which is U+3000.
char32_t decode(std::string_view bytes) {
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (bytes.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string_view trim_ascii_space(std::string_view text) {
  const size_t start = text.find_first_not_of(kAsciiSpace);
  if (start == std::string_view::npos) return {};
  // The second search cannot fail, as `start` is itself not blank. For "  a b  " it finds 4, and 4
  // - 2 + 1 keeps 3 bytes.
  return text.substr(start, text.find_last_not_of(kAsciiSpace) - start + 1);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start_unicode_space(std::string_view text) {
  while (!text.empty()) {
    // A sequence cut off by the end of the text is clipped to what is left, as `remove_prefix`
    // must not pass the end.
    const size_t n = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    if (!is_unicode_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_end_unicode_space(std::string_view text) {
  while (!text.empty()) {
    size_t start = text.size() - 1;
    // Step back over continuation bytes to the sequence's first byte.
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The step back stops at 4 bytes, the longest form `decode` takes.
    if (!is_unicode_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view trim_unicode_space(std::string_view text) {
  return trim_end_unicode_space(trim_start_unicode_space(text));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Only a last line without a line feed ends here; after "a\n" the text is empty and the loop
    // condition ends it.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace kavel
