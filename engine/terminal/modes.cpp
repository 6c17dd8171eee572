#include "terminal/modes.h"

#include <array>
#include <cstdio>

namespace halvane::terminal::modes {

using namespace mode;

const Entry kTable[kModeCount] = {
    {keyboard_action, false},
    {insert, false},
    {send_receive, true},
    {linefeed, false},
    {cursor_keys, false},
    {column_132, false},
    {slow_scroll, false},
    {reverse_colors, false},
    {origin, false},
    {wraparound, true},
    {autorepeat, false},
    {mouse_event_x10, false},
    {cursor_blinking, false},
    {cursor_visible, true},
    {enable_mode_3, false},
    {reverse_wrap, false},
    {alt_screen_legacy, false},
    {keypad_keys, false},
    {backarrow_sends_bs, false},
    {enable_left_and_right_margin, false},
    {mouse_event_normal, false},
    {mouse_event_button, false},
    {mouse_event_any, false},
    {focus_event, false},
    {mouse_format_utf8, false},
    {mouse_format_sgr, false},
    {mouse_alternate_scroll, true},
    {mouse_format_urxvt, false},
    {mouse_format_sgr_pixels, false},
    {ignore_keypad_with_numlock, true},
    {alt_esc_prefix, true},
    {alt_sends_escape, false},
    {reverse_wrap_extended, false},
    {alt_screen, false},
    {save_cursor, false},
    {alt_screen_save_cursor_clear_enter, false},
    {bracketed_paste, false},
    {synchronized_output, false},
    {grapheme_cluster, false},
    {report_color_scheme, false},
    {in_band_size_reports, false},
};

namespace {

constexpr int8_t kNone = -1;

// Dense lookups for the DEC numbers below 1000 and from 1000 to 1049.
struct Tables {
  std::array<int8_t, 999> low{};
  std::array<int8_t, 50> high{};
};

constexpr Tables makeTables() {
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

constexpr Tables kTables = makeTables();

}  // namespace

std::optional<int> bitOf(Mode m) {
  const uint16_t n = m.number();
  if (m.isAnsi()) {
    switch (n) {
      case 2: return 0;
      case 4: return 1;
      case 12: return 2;
      case 20: return 3;
      default: return std::nullopt;
    }
  }
  int8_t bit = kNone;
  if (n >= 1 && n < 1000) {
    bit = kTables.low[n - 1];
  } else if (n >= 1000 && n < 1050) {
    bit = kTables.high[n - 1000];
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
  if (bit == kNone) return std::nullopt;
  return bit;
}

std::optional<Mode> modeFromInt(uint16_t number, bool ansi) {
  if (number > 0x7fff) return std::nullopt;
  const Mode m = ansi ? Mode::ansi(number) : Mode::dec(number);
  if (!bitOf(m)) return std::nullopt;
  return m;
}

size_t Report::encode(char* out, size_t capacity) const {
  const int n = std::snprintf(out, capacity, "\x1b[%s%u;%u$y", ansi ? "" : "?", static_cast<unsigned>(number),
                              static_cast<unsigned>(state));
  if (n < 0 || static_cast<size_t>(n) >= capacity) return 0;
  return static_cast<size_t>(n);
}

namespace {
uint64_t maskOf(Mode m) {
  const auto bit = bitOf(m);
  return bit ? uint64_t{1} << *bit : 0;
}
}  // namespace

bool ModeState::get(Mode m) const { return values & maskOf(m); }

void ModeState::set(Mode m, bool value) {
  const uint64_t mask = maskOf(m);
  values = value ? values | mask : values & ~mask;
}

void ModeState::save(Mode m) {
  const uint64_t mask = maskOf(m);
  saved = (saved & ~mask) | (values & mask);
}

bool ModeState::restore(Mode m) {
  const uint64_t mask = maskOf(m);
  values = (values & ~mask) | (saved & mask);
  return values & mask;
}

void ModeState::reset() {
  values = default_;
  saved = kDefaultSet;
}

}  // namespace halvane::terminal::modes
