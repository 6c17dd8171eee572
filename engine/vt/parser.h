// DEC VT500-style escape-sequence state machine, fed one byte at a time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "vt/osc.h"

namespace halvane::vt {

inline constexpr int kMaxIntermediates = 4;
inline constexpr int kMaxParams = 24;
// What a number being read is held at once it is past 16 bits: one more than
// the largest parameter, so that a number that does not fit stays known.
inline constexpr uint32_t kParamOverflow = 65536;

// Bit i set when parameter i was ended by ':' rather than ';'.
struct ParamsSep {
  uint32_t mask = 0;  // low 24 bits
  bool test(unsigned i) const { return i < 24 && ((mask >> i) & 1u); }
  bool empty() const { return mask == 0; }
};

struct CsiRecord {
  std::span<const uint8_t> intermediates;
  std::span<const uint16_t> params;
  ParamsSep params_sep;
  uint8_t final = 0;
  // Bit i set when parameter i did not fit in 16 bits (it reads 65535).
  uint32_t params_overflow = 0;
};

struct EscRecord {
  std::span<const uint8_t> intermediates;
  uint8_t final = 0;
};

struct DcsRecord {
  std::span<const uint8_t> intermediates;
  std::span<const uint16_t> params;
  uint8_t final = 0;
};

enum class State : uint8_t {
  ground,
  escape,
  escape_intermediate,
  csi_entry,
  csi_intermediate,
  csi_param,
  csi_ignore,
  dcs_entry,
  dcs_param,
  dcs_intermediate,
  dcs_passthrough,
  dcs_ignore,
  osc_string,
  sos_pm_apc_string,
};
inline constexpr int kStateCount = 14;

enum class TableAction : uint8_t {
  none,
  ignore,
  print,
  execute,
  collect,
  param,
  esc_dispatch,
  csi_dispatch,
  put,
  osc_put,
  apc_put,
};

// One parser output. Records borrow the parser's arrays: valid until the next byte.
struct ParserAction {
  enum class Tag : uint8_t {
    print,
    execute,
    csi_dispatch,
    esc_dispatch,
    osc_dispatch,
    dcs_hook,
    dcs_put,
    dcs_unhook,
    apc_start,
    apc_put,
    apc_end,
  };
  Tag tag = Tag::print;
  uint32_t value = 0;  // codepoint for print, byte for execute/dcs_put/apc_put
  // csi_dispatch; esc_dispatch and dcs_hook use the fields they have.
  CsiRecord csi;
  const osc::Command* osc = nullptr;

  EscRecord esc() const { return {csi.intermediates, csi.final}; }
  DcsRecord dcs() const { return {csi.intermediates, csi.params, csi.final}; }
};

// Up to three actions of one step: exit, transition, entry (in that order).
struct ParserStep {
  std::array<ParserAction, 3> actions;
  std::array<bool, 3> present{};
};

struct Transition {
  uint8_t next_state;
  uint8_t action;
};
using TransitionTable = std::array<std::array<Transition, kStateCount>, 256>;
extern const TransitionTable kTransitions;

// A whole CSI of numbers of at most four digits and ';' alone, read from
// just after its ESC [: the bytes through its final (0 when the bytes are
// anything else, or not whole here, for the states to take), the parameter
// count, and the printable ASCII right after it when the reader saw where
// that ends (else 0). Two words, so it comes back in registers (fields of
// their own would be put together through the stack).
struct PlainCsi {
  size_t used = 0;
  size_t count : 8 = 0;
  size_t text : 56 = 0;
};

// The shortest plain CSIs, as full-screen programs send for cursor
// positions and moves: at most two numbers of at most four digits and the
// final within the 8 bytes after ESC [. Word arithmetic alone, inlined into
// the stream's loop: the numbers come back as values, not through memory.
struct ShortCsi {
  uint8_t used = 0;  // bytes through the final; 0 for anything else
  uint8_t count = 0;
  uint8_t final = 0;
  uint16_t first = 0;
  uint16_t second = 0;
};

// Reads a short CSI from p[0..n) (at least 9 bytes, else none).
inline ShortCsi short_csi(const uint8_t* p, size_t n);

// Reads a plain CSI within the 32 bytes at p[0..n), writing its parameters
// to `params` (room for kMaxParams). Where every number ends is found for
// the whole window at once, so numbers do not wait on each other.
inline PlainCsi plain_csi_scalar(const uint8_t* p, size_t n, uint16_t* params);
// The same on processors with AVX-512 byte permutes (only to be called where
// plain_csi_avx512_usable()).
PlainCsi plain_csi_avx512(const uint8_t* p, size_t n, uint16_t* params);
bool plain_csi_avx512_usable();
inline const bool kPlainCsiAvx512 = plain_csi_avx512_usable();

class Parser {
 public:
  Parser() = default;

  ParserStep next(uint8_t byte);

  State state = State::ground;
  std::array<uint8_t, kMaxIntermediates> intermediates{};
  uint8_t intermediate_count = 0;
  std::array<uint16_t, kMaxParams> params{};
  uint8_t param_count = 0;
  ParamsSep params_sep;
  uint32_t params_overflow = 0;
  // The number being built, held at kParamOverflow once it no longer fits.
  uint32_t current_param = 0;
  bool param_has_digits = false;
  osc::Parser osc_parser;

  // Used by the stream's short-cuts as well as by the table actions (inline:
  // every sequence starts with it).
  void clear() {
    intermediate_count = 0;
    param_count = 0;
    current_param = 0;
    param_has_digits = false;
    params_sep = {};
    params_overflow = 0;
  }
  // Ends the number being built as the next parameter (there is room).
  void end_param() {
    params_overflow |= (current_param >> 16) << param_count;
    params[param_count++] = static_cast<uint16_t>(std::min<uint32_t>(current_param, 65535));
  }
  // A parameter digit or separator (inline: the hottest byte of sequences).
  void param(uint8_t byte) {
    if (byte == ';' || byte == ':') {
      if (param_count >= kMaxParams) return;
      if (byte == ':') params_sep.mask |= 1u << param_count;
      end_param();
      current_param = 0;
      param_has_digits = false;
      return;
    }
    const uint32_t value = current_param * 10u + static_cast<uint32_t>(byte - '0');
    current_param = std::min(value, kParamOverflow);
    param_has_digits = true;
  }
  void collect(uint8_t byte);
  // The csi_dispatch table action for final byte `final`: false when the
  // sequence is dropped.
  bool csi_dispatch(uint8_t final, ParserAction& out);
  // The same, filling only the CSI record.
  bool csi_record(uint8_t final, CsiRecord& out) {
    if (param_count >= kMaxParams) return false;
    if (param_has_digits) end_param();
    // Field by field: a braced temporary here is stored and reloaded in parts.
    out.intermediates = std::span<const uint8_t>(intermediates.data(), intermediate_count);
    out.params = std::span<const uint16_t>(params.data(), param_count);
    out.params_sep = params_sep;
    out.params_overflow = params_overflow;
    out.final = final;
    if (final != 'm' && !params_sep.empty()) return refuse_colons(out);
    return true;
  }

 private:
  // Logs a CSI other than SGR with colon separators; false.
  static bool refuse_colons(const CsiRecord& csi);
  bool transition_action(TableAction action, uint8_t byte, ParserAction& out);
};

namespace plain_csi_detail {

inline uint64_t load_word(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native != std::endian::little) x = __builtin_bswap64(x);
  return x;
}

// Bit k set when byte k of the 8 at p is not a decimal digit.
inline uint32_t non_digit_bits(const uint8_t* p) {
  const uint64_t digits = load_word(p) ^ 0x3030303030303030u;  // digit bytes become 0-9
  // The high bit of each byte from 0x80, or from 10.
  const uint64_t other = (digits | (digits + 0x7676767676767676u)) & 0x8080808080808080u;
  // Gathers the eight high bits into the top byte, byte k's as bit k.
  return static_cast<uint32_t>(((other >> 7) * 0x0102040810204080u) >> 56);
}

// The value of the `length` (at most 4) digits at p, which has 4 readable bytes.
inline uint16_t short_number(const uint8_t* p, size_t length) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap32(w);
  w ^= 0x30303030u;
  w = length == 4 ? w : w & ((1u << (8 * length)) - 1);
  // Right-aligned, the first digit the most significant; length 0 leaves 0.
  w <<= (8 * (4 - length)) & 31;
  const uint32_t pairs = (w * 10 + (w >> 8)) & 0x00FF00FFu;
  return static_cast<uint16_t>((pairs & 0xFFFF) * 100 + (pairs >> 16));
}

}  // namespace plain_csi_detail

inline ShortCsi short_csi(const uint8_t* p, size_t n) {
  using namespace plain_csi_detail;
  if (n < 9) return {};  // the second number's word may reach p[8]
  const uint32_t stops = non_digit_bits(p) | 1u << 8;
  const uint32_t first_end = static_cast<uint32_t>(std::countr_zero(stops));
  if (first_end > 4) return {};
  uint32_t end = first_end;
  uint8_t count = first_end != 0;
  uint16_t second = 0;
  if (p[first_end] == ';') {
    const uint32_t second_at = first_end + 1;
    end = static_cast<uint32_t>(std::countr_zero(stops >> second_at)) + second_at;
    if (end >= 8 || end - second_at > 4) return {};
    // The last number counts only with digits: "1;H" has one parameter.
    count = end > second_at ? 2 : 1;
    second = short_number(p + second_at, end - second_at);
  }
  const uint8_t final = p[end];
  if (final < 0x40 || final > 0x7E) return {};  // a third parameter among them, or other bytes
  return {static_cast<uint8_t>(end + 1), count, final, short_number(p, first_end), second};
}

inline PlainCsi plain_csi_scalar(const uint8_t* p, size_t n, uint16_t* params) {
  using namespace plain_csi_detail;
  if (n < 36) return {};
  uint32_t stops = 0;  // bit k: p[k] is not a digit
  for (int word = 0; word < 4; ++word) stops |= non_digit_bits(p + 8 * word) << (8 * word);
  size_t count = 0;
  size_t at = 0;
  while (stops != 0) {
    const size_t end = static_cast<size_t>(std::countr_zero(stops));
    const size_t length = end - at;
    if (length > 4) return {};
    const uint8_t b = p[end];
    const uint16_t value = short_number(p + at, length);
    if (b == ';') {
      if (count >= kMaxParams) return {};
      params[count++] = value;
      stops &= stops - 1;
      at = end + 1;
      continue;
    }
    if (b < 0x40 || b > 0x7E) return {};
    if (length > 0) {
      if (count >= kMaxParams) return {};
      params[count++] = value;
    }
    return {end + 1, count};
  }
  return {};
}

}  // namespace halvane::vt
