#pragma once
// The terminal's on/off modes: current, saved (XTSAVE) and reset values, each
// one packed bit set, because modes are read on every printed character.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace halvane::terminal::modes {

// The mode number in the low 15 bits; bit 15 marks an ANSI mode.
struct Mode {
  uint16_t key = 0;

  static constexpr Mode ansi(uint16_t n) { return Mode{static_cast<uint16_t>(0x8000 | n)}; }
  static constexpr Mode dec(uint16_t n) { return Mode{n}; }
  constexpr bool is_ansi() const { return key & 0x8000; }
  constexpr uint16_t number() const { return key & 0x7fff; }
  constexpr bool operator==(const Mode&) const = default;
};

namespace mode {
inline constexpr Mode keyboard_action = Mode::ansi(2);
inline constexpr Mode insert = Mode::ansi(4);
inline constexpr Mode send_receive = Mode::ansi(12);
inline constexpr Mode linefeed = Mode::ansi(20);
inline constexpr Mode cursor_keys = Mode::dec(1);
inline constexpr Mode column_132 = Mode::dec(3);
inline constexpr Mode slow_scroll = Mode::dec(4);
inline constexpr Mode reverse_colors = Mode::dec(5);
inline constexpr Mode origin = Mode::dec(6);
inline constexpr Mode wraparound = Mode::dec(7);
inline constexpr Mode autorepeat = Mode::dec(8);
inline constexpr Mode mouse_event_x10 = Mode::dec(9);
inline constexpr Mode cursor_blinking = Mode::dec(12);
inline constexpr Mode cursor_visible = Mode::dec(25);
inline constexpr Mode enable_mode_3 = Mode::dec(40);
inline constexpr Mode reverse_wrap = Mode::dec(45);
inline constexpr Mode alt_screen_legacy = Mode::dec(47);
inline constexpr Mode keypad_keys = Mode::dec(66);
inline constexpr Mode backarrow_sends_bs = Mode::dec(67);
inline constexpr Mode enable_left_and_right_margin = Mode::dec(69);
inline constexpr Mode mouse_event_normal = Mode::dec(1000);
inline constexpr Mode mouse_event_button = Mode::dec(1002);
inline constexpr Mode mouse_event_any = Mode::dec(1003);
inline constexpr Mode focus_event = Mode::dec(1004);
inline constexpr Mode mouse_format_utf8 = Mode::dec(1005);
inline constexpr Mode mouse_format_sgr = Mode::dec(1006);
inline constexpr Mode mouse_alternate_scroll = Mode::dec(1007);
inline constexpr Mode mouse_format_urxvt = Mode::dec(1015);
inline constexpr Mode mouse_format_sgr_pixels = Mode::dec(1016);
inline constexpr Mode ignore_keypad_with_numlock = Mode::dec(1035);
inline constexpr Mode alt_esc_prefix = Mode::dec(1036);
inline constexpr Mode alt_sends_escape = Mode::dec(1039);
inline constexpr Mode reverse_wrap_extended = Mode::dec(1045);
inline constexpr Mode alt_screen = Mode::dec(1047);
inline constexpr Mode save_cursor = Mode::dec(1048);
inline constexpr Mode alt_screen_save_cursor_clear_enter = Mode::dec(1049);
inline constexpr Mode bracketed_paste = Mode::dec(2004);
inline constexpr Mode synchronized_output = Mode::dec(2026);
inline constexpr Mode grapheme_cluster = Mode::dec(2027);
inline constexpr Mode report_color_scheme = Mode::dec(2031);
inline constexpr Mode in_band_size_reports = Mode::dec(2048);
}  // namespace mode

inline constexpr int kModeCount = 41;

// Every known mode in bit order, with its built-in default.
struct Entry {
  Mode mode;
  bool default_value;
};
extern const Entry kTable[kModeCount];

// Bits 2, 9, 13, 26, 29, 30: ANSI 12, DEC 7, 25, 1007, 1035, 1036.
inline constexpr uint64_t kDefaultSet = 0x64002204;

namespace detail {

inline constexpr int8_t kNone = -1;

// Dense lookups for the DEC numbers below 1000 and from 1000 to 1049.
struct Tables {
  int8_t low[999]{};
  int8_t high[50]{};
};

constexpr Tables make_tables() {
  Tables t;
  for (auto& v : t.low) v = kNone;
  for (auto& v : t.high) v = kNone;
  const uint16_t low[] = {1, 3, 4, 5, 6, 7, 8, 9, 12, 25, 40, 45, 47, 66, 67, 69};
  const int8_t low_bits[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  for (int i = 0; i < 16; ++i) t.low[low[i] - 1] = low_bits[i];
  const uint16_t high[] = {1000, 1002, 1003, 1004, 1005, 1006, 1007, 1015, 1016, 1035, 1036, 1039, 1045, 1047, 1048, 1049};
  for (int i = 0; i < 16; ++i) t.high[high[i] - 1000] = static_cast<int8_t>(20 + i);
  return t;
}

inline constexpr Tables kTables = make_tables();

}  // namespace detail

// The bit of a known mode; none for a number this terminal does not know.
// Inline and constant for a named mode, since modes are read per character.
constexpr std::optional<int> bit_of(Mode m) {
  const uint16_t n = m.number();
  if (m.is_ansi()) {
    switch (n) {
      case 2: return 0;
      case 4: return 1;
      case 12: return 2;
      case 20: return 3;
      default: return std::nullopt;
    }
  }
  int8_t bit = detail::kNone;
  if (n >= 1 && n < 1000) {
    bit = detail::kTables.low[n - 1];
  } else if (n >= 1000 && n < 1050) {
    bit = detail::kTables.high[n - 1000];
  } else {
    switch (n) {
      case 2004: bit = 36; break;
      case 2026: bit = 37; break;
      case 2027: bit = 38; break;
      case 2031: bit = 39; break;
      case 2048: bit = 40; break;
      default: break;
    }
  }
  if (bit == detail::kNone) return std::nullopt;
  return bit;
}

constexpr uint64_t mask_of(Mode m) {
  const auto bit = bit_of(m);
  return bit ? uint64_t{1} << *bit : 0;
}

// The mode a control sequence names: the number must fit the 15 bits of the
// key, so a DEC 32772 is not taken for ANSI 4.
std::optional<Mode> mode_from_int(uint16_t number, bool ansi);

// A DECRPM answer: state 0 not recognised, 1 set, 2 reset.
struct Report {
  uint16_t number = 0;
  bool ansi = false;
  uint8_t state = 0;

  // ESC [ ? n ; s $ y (no ? for an ANSI mode) into out; returns the length,
  // or 0 when it does not fit.
  size_t encode(char* out, size_t capacity) const;
};

struct ModeState {
  uint64_t values = kDefaultSet;
  uint64_t saved = kDefaultSet;
  uint64_t default_ = kDefaultSet;

  bool get(Mode mode) const { return values & mask_of(mode); }
  void set(Mode mode, bool value);
  void save(Mode mode);
  // Returns the restored value so that the caller can apply its side effects.
  bool restore(Mode mode);
  // Full reset: back to the defaults, saved values forgotten.
  void reset();
};

}  // namespace halvane::terminal::modes
