// The operations the stream asks of its handler, one per terminal operation.
#pragma once

#include <cstdint>

#include "vt/osc.h"
#include "vt/parser.h"
#include "terminal/sgr.h"

namespace halvane::vt {

#define HALVANE_VT_ACTIONS(X)                                                                               \
  X(print) X(print_repeat) X(bell) X(backspace) X(horizontal_tab) X(horizontal_tab_back) X(linefeed)        \
  X(carriage_return) X(enquiry) X(invoke_charset) X(configure_charset) X(index) X(next_line)                \
  X(reverse_index) X(tab_set) X(tab_clear_current) X(tab_clear_all) X(tab_reset) X(save_cursor)             \
  X(restore_cursor) X(decaln) X(full_reset) X(protected_mode_off) X(protected_mode_iso) X(set_mode)         \
  X(reset_mode) X(device_attributes) X(cursor_up) X(cursor_down) X(cursor_left) X(cursor_right)             \
  X(cursor_col) X(cursor_row) X(cursor_col_relative) X(cursor_row_relative) X(cursor_pos)                   \
  X(erase_display_below) X(erase_display_above) X(erase_display_complete) X(erase_display_scrollback)       \
  X(erase_display_scroll_clear) X(erase_line_right) X(erase_line_left) X(erase_line_complete)               \
  X(insert_blanks) X(insert_lines) X(delete_lines) X(delete_chars) X(erase_chars) X(scroll_up)              \
  X(scroll_down) X(top_and_bottom_margin) X(left_and_right_margin) X(save_cursor_or_reset_margins)          \
  X(set_attribute) X(osc_dispatch) X(dcs_hook) X(dcs_put) X(dcs_unhook) X(apc_start) X(apc_put) X(apc_end)      \
  X(save_mode) X(restore_mode) X(request_mode) X(request_unknown_mode) X(device_status) X(xtversion)          \
  X(size_report) X(cursor_style) X(protected_mode_dec) X(modify_key_format) X(mouse_shift_capture)          \
  X(kitty_keyboard_query) X(kitty_keyboard_push) X(kitty_keyboard_pop) X(kitty_keyboard_set)                \
  X(kitty_keyboard_set_bits) X(kitty_keyboard_clear_bits) X(select_status_display)

enum class ActionTag : uint8_t {
#define HALVANE_VT_ENUM(name) name,
  HALVANE_VT_ACTIONS(HALVANE_VT_ENUM)
#undef HALVANE_VT_ENUM
};

const char* action_name(ActionTag tag);

enum class Bank : uint8_t { GL, GR };
enum class CharsetSlot : uint8_t { G0, G1, G2, G3 };
enum class Charset : uint8_t { ascii, british, dec_special };
enum class DeviceAttributeReq : uint8_t { primary, secondary, tertiary };
// XTMODKEYS formats; other_keys carries a level in `flag` (true: numeric).
enum class KeyFormat : uint8_t { legacy, cursor_keys, function_keys, other_keys };

// One handler action. Which fields mean something depends on the tag:
// value: codepoint (print), count, position, offset, byte (dcs_put, apc_put),
// status request number, size report (14, 16, 18, 21), cursor style, key
// format, kitty flags or pop count, status display (0 main, 1 status line);
// a, b: row/column, top/bottom, left/right; flag: carriage_return, protected,
// single, the ? of a status request, other-keys level numeric, shift capture.
struct Action {
  ActionTag tag = ActionTag::print;
  uint32_t value = 0;
  uint16_t a = 0;
  uint16_t b = 0;
  bool flag = false;
  Bank bank = Bank::GL;
  CharsetSlot slot = CharsetSlot::G0;
  Charset charset = Charset::ascii;
  DeviceAttributeReq device_attributes = DeviceAttributeReq::primary;
  uint16_t mode = 0;      // the mode actions: the mode number
  bool mode_ansi = false; // false: a DEC private mode
  terminal::sgr::Attribute attribute;
  DcsRecord dcs;
  const osc::Command* osc = nullptr;  // osc_dispatch: the parsed command
};

// A default action to copy from: built in place, the compiler clears the
// whole struct with a slow string instruction on every action.
extern const Action kBlankAction;

// Where the dispatch puts the actions of one sequence.
class ActionSink {
 public:
  virtual void emit(const Action& action) = 0;

 protected:
  ~ActionSink() = default;
};

}  // namespace halvane::vt
