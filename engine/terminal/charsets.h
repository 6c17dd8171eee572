#pragma once
// Character sets a program can designate into G0..G3, and the translation
// tables of the two that translate.

#include <array>
#include <cstdint>
#include <optional>

namespace halvane::terminal::charsets {

enum class Charset : uint8_t { utf8 = 0, ascii = 1, british = 2, dec_special = 3 };
enum class Slot : uint8_t { g0 = 0, g1 = 1, g2 = 2, g3 = 3 };

inline bool translates(Charset c) { return static_cast<uint8_t>(c) & 2; }

extern const std::array<uint32_t, 256> british;
extern const std::array<uint32_t, 256> dec_special;

// The designations and the slots invoked into GL and GR.
struct State {
  std::array<Charset, 4> g{Charset::utf8, Charset::utf8, Charset::utf8, Charset::utf8};
  Slot gl = Slot::g0;
  Slot gr = Slot::g2;
  std::optional<Slot> single_shift;

  bool operator==(const State&) const = default;
};

}  // namespace halvane::terminal::charsets
