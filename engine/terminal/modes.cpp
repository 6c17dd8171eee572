/*
 * Holds the table of known modes and the operations on the packed mode sets. A mode resolves
 * through bit_of to one bit, and set, save and restore then move just that bit between values and
 * saved. A mode without a bit yields an empty mask, so these operations change nothing for it.
 */
#include "terminal/modes.h"

#include <array>
#include <cstdio>

namespace halvane::terminal::modes {

using namespace mode;

// An entry's index is its bit number, so the order must agree with bit_of: insert stands at index
// 1 and has bit 1.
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

std::optional<Mode> mode_from_int(uint16_t number, bool ansi) {
  if (number > 0x7fff) return std::nullopt;
  const Mode m = ansi ? Mode::ansi(number) : Mode::dec(number);
  if (!bit_of(m)) return std::nullopt;
  return m;
}

size_t Report::encode(char* out, size_t capacity) const {
  const int n = std::snprintf(out, capacity, "\x1b[%s%u;%u$y", ansi ? "" : "?", static_cast<unsigned>(number),
                              static_cast<unsigned>(state));
  // snprintf returns the length without the terminating zero, so n equal to capacity already means
  // a cut. The report for DEC 2004 has 11 characters and needs 12 bytes.
  if (n < 0 || static_cast<size_t>(n) >= capacity) return 0;
  return static_cast<size_t>(n);
}

void ModeState::set(Mode m, bool value) {
  const uint64_t mask = mask_of(m);
  values = value ? values | mask : values & ~mask;
}

void ModeState::save(Mode m) {
  const uint64_t mask = mask_of(m);
  // Clears the mode's saved bit before copying the current one in, so a saved 1 can become 0
  // again.
  saved = (saved & ~mask) | (values & mask);
}

bool ModeState::restore(Mode m) {
  const uint64_t mask = mask_of(m);
  values = (values & ~mask) | (saved & mask);
  return values & mask;
}

void ModeState::reset() {
  // values returns to this state's own defaults, while saved returns to the built-in set, which
  // may differ.
  values = default_;
  saved = kDefaultSet;
}

}  // namespace halvane::terminal::modes
