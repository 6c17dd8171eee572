// Where the data of a control string (OSC, DCS, APC) runs up to the next
// byte that the parser's table must see: the stream hands such runs on whole,
// so bytes a string collects or drops cost a scan, not a table step each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvane::vt::string_runs {

namespace detail {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

inline uint64_t load(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// High bit of each byte below `n` (n at most 0x80); exact for the first such
// byte, which is all a scan needs.
inline uint64_t below(uint64_t w, uint8_t n) { return (w - kOnes * n) & ~w & kHighs; }

// High bit of each byte from 0x18 to 0x1B (CAN, 0x19, SUB, ESC): the string
// ends, or the table decides, at them.
inline uint64_t cancels(uint64_t w) {
  const uint64_t x = (w & (kOnes * 0xFC)) ^ (kOnes * 0x18);
  return (x - kOnes) & ~x & kHighs;
}

template <class Stops>
size_t run(const uint8_t* p, size_t n, Stops stops, bool (*stop)(uint8_t)) {
  size_t i = 0;
  while (i + 8 <= n && stops(load(p + i)) == 0) i += 8;
  while (i < n && !stop(p[i])) ++i;
  return i;
}

}  // namespace detail

// OSC string data: every byte from 0x20 (0x7F and 0x80-0xFF included).
inline size_t osc(const uint8_t* p, size_t n) {
  return detail::run(
      p, n, [](uint64_t w) { return detail::below(w, 0x20); }, [](uint8_t b) { return b < 0x20; });
}

// APC data: bytes below 0x80 but CAN, SUB and ESC (and 0x19, left to the table).
inline size_t apc(const uint8_t* p, size_t n) {
  return detail::run(
      p, n, [](uint64_t w) { return (w & detail::kHighs) | detail::cancels(w); },
      [](uint8_t b) { return b >= 0x80 || (b & 0xFC) == 0x18; });
}

// DCS passthrough data: as APC, without DEL, which the string ignores.
inline size_t dcs(const uint8_t* p, size_t n) {
  return detail::run(
      p, n,
      [](uint64_t w) {
        const uint64_t del = w ^ (detail::kOnes * 0x7F);
        return (w & detail::kHighs) | detail::cancels(w) | ((del - detail::kOnes) & ~del & detail::kHighs);
      },
      [](uint8_t b) { return b >= 0x7F || (b & 0xFC) == 0x18; });
}

}  // namespace halvane::vt::string_runs
