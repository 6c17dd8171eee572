#include "terminal/charsets.h"

namespace halvane::terminal::charsets {
namespace {

constexpr std::array<uint32_t, 256> identity() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = i;
  return t;
}

constexpr std::array<uint32_t, 256> make_british() {
  auto t = identity();
  t[0x23] = 0x00A3;  // pound sign in place of the number sign
  return t;
}

// The VT100 line-drawing set over 0x5F..0x7E; 0x5F is a blank.
constexpr std::array<uint32_t, 256> make_dec_special() {
  auto t = identity();
  t[0x5F] = 0x0020;
  const uint32_t drawing[] = {0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
                              0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
                              0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};
  for (uint32_t i = 0; i < 31; ++i) t[0x60 + i] = drawing[i];
  return t;
}

}  // namespace

const std::array<uint32_t, 256> british = make_british();
const std::array<uint32_t, 256> dec_special = make_dec_special();

}  // namespace halvane::terminal::charsets
