#include "commands/projects/base64.h"

#include <algorithm>
#include <array>

namespace kavel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

[[noreturn]] void fail(std::string text) { throw Base64Error(std::move(text)); }

std::string symbol_fault(const char* kind, unsigned char byte, size_t offset) {
  return std::string(kind) + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

void base64_append(std::string& out, std::string_view bytes) {
  // Encoded a block at a time into a small buffer and appended from there,
  // so that the output is written once (no fill before the symbols).
  constexpr size_t kBlockBytes = 3 * 1024;
  char block[kBlockBytes / 3 * 4];
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (bytes.size() - i >= 3) {
    const size_t end = i + std::min(kBlockBytes, (bytes.size() - i) / 3 * 3);
    char* o = block;
    for (; i < end; i += 3, o += 4) {
      const uint32_t n = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
      o[0] = kAlphabet[n >> 18];
      o[1] = kAlphabet[(n >> 12) & 63];
      o[2] = kAlphabet[(n >> 6) & 63];
      o[3] = kAlphabet[n & 63];
    }
    out.append(block, o);
  }
  if (const size_t rest = bytes.size() - i) {
    const uint32_t n = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    const char tail[4] = {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], rest == 2 ? kAlphabet[(n >> 6) & 63] : '=',
                          '='};
    out.append(tail, 4);
  }
}

namespace {

// The value of every byte as a symbol; 0xFF for the bytes that are none.
constexpr std::array<uint8_t, 256> kSymbolValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(0xFF);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return values;
}();

// Every check in order, each fault with its own description: the way taken
// when the quick way meets anything but a well-formed text.
std::string checked_decode(std::string_view text) {
  // Symbols up to the first "=", then nothing but padding.
  size_t symbols = text.find('=');
  if (symbols == std::string_view::npos) symbols = text.size();
  for (size_t i = 0; i < symbols; ++i) {
    if (symbol_value(static_cast<unsigned char>(text[i])) < 0) {
      fail(symbol_fault("Invalid symbol ", static_cast<unsigned char>(text[i]), i));
    }
  }
  for (size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') fail(symbol_fault("Invalid symbol ", static_cast<unsigned char>(text[i]), i));
  }
  if (symbols % 4 == 1) fail("Invalid input length: " + std::to_string(symbols));
  const size_t padding = text.size() - symbols;
  if (padding != (4 - symbols % 4) % 4) fail("Invalid padding");

  std::string out(symbols * 6 / 8, '\0');
  char* o = out.data();
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    buffer = (buffer << 6) | static_cast<uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The bits left over after the last whole byte must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    fail(symbol_fault("Invalid last symbol ", static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
  }
  return out;
}

}  // namespace

std::string base64_decode(std::string_view text) {
  // Whole groups of four symbols, three bytes each, in one pass; the last
  // group, the padding and any fault are left to the checked decoding.
  size_t symbols = text.find('=');
  if (symbols == std::string_view::npos) symbols = text.size();
  const size_t rest = symbols % 4;
  const size_t padding = text.size() - symbols;
  if (rest == 1 || padding != (4 - rest) % 4 ||
      text.find_first_not_of('=', symbols) != std::string_view::npos)
    return checked_decode(text);
  std::string out(symbols * 6 / 8, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const size_t whole = symbols - rest;
  for (size_t i = 0; i < whole; i += 4, o += 3) {
    const uint32_t a = kSymbolValues[in[i]], b = kSymbolValues[in[i + 1]], c = kSymbolValues[in[i + 2]],
                   d = kSymbolValues[in[i + 3]];
    if ((a | b | c | d) & 0x80) return checked_decode(text);
    const uint32_t n = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<unsigned char>(n >> 16);
    o[1] = static_cast<unsigned char>(n >> 8);
    o[2] = static_cast<unsigned char>(n);
  }
  if (rest == 0) return out;
  uint32_t n = 0;
  for (size_t i = whole; i < symbols; ++i) {
    const uint32_t v = kSymbolValues[in[i]];
    if (v & 0x80) return checked_decode(text);
    n = n << 6 | v;
  }
  // Two symbols carry one byte and four stray bits, three carry two bytes and two.
  const int stray = rest == 2 ? 4 : 2;
  if (n & ((1u << stray) - 1)) return checked_decode(text);
  n >>= stray;
  if (rest == 3) *o++ = static_cast<unsigned char>(n >> 8);
  *o = static_cast<unsigned char>(n);
  return out;
}

}  // namespace kavel
