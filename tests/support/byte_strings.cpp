#include "byte_strings.h"

#include <initializer_list>

namespace dovrin_test {
namespace {

// One byte of each class, and the bounds of each: controls and the escapes
// JSON names, quote, slash, backslash, plain ASCII, DEL, the continuation
// ranges (those that follow E0, ED, F0 and F4 apart, and those of U+2028,
// U+2029, U+FEFF and U+FFFD), bytes never valid (C0, C1, F5 to FF), and
// each lead range.
constexpr unsigned char kClassBytes[] = {
    0x00, 0x01, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1F, 0x20, 0x22, 0x2F, 0x41, 0x5C, 0x7E,
    0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xA8, 0xA9, 0xBB, 0xBD, 0xBF, 0xC0, 0xC1, 0xC2,
    0xDF, 0xE0, 0xE2, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF,
};
constexpr unsigned char kFourByteLeads[] = {0xF0, 0xF1, 0xF3, 0xF4, 0xF5};
constexpr unsigned char kContinuationBounds[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};

std::string bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (b < 0x80) {
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

std::vector<std::string> byte_strings() {
  std::vector<std::string> strings;
  for (unsigned a = 0; a < 256; ++a) {
    strings.push_back(bytes({a}));
    for (unsigned b = 0; b < 256; ++b) strings.push_back(bytes({a, b}));
  }
  for (unsigned a : kClassBytes)
    for (unsigned b : kClassBytes)
      for (unsigned c : kClassBytes) strings.push_back(bytes({a, b, c}));
  for (unsigned a : kFourByteLeads)
    for (unsigned b : kContinuationBounds)
      for (unsigned c : kContinuationBounds)
        for (unsigned d : kContinuationBounds) strings.push_back(bytes({a, b, c, d}));
  return strings;
}

std::vector<std::string> valid_texts(const std::vector<std::string>& strings, size_t bytes) {
  std::vector<std::string> texts(1);
  for (const std::string& s : strings) {
    if (!valid_utf8(s)) continue;
    if (texts.back().size() >= bytes) texts.emplace_back();
    texts.back() += s;
  }
  return texts;
}

}  // namespace dovrin_test
