// The bindable actions: names and numbers, parameters, the binding text
// parser, the printed form, and the tagged-value reading palette entries use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/errors.h"

namespace halvane::config {

#define HALVANE_ACTIONS(X)                                                                          \
  X(ignore) X(unbind) X(csi) X(esc) X(text) X(cursor_key) X(reset) X(copy_to_clipboard)             \
  X(paste_from_clipboard) X(paste_from_selection) X(copy_url_to_clipboard) X(copy_title_to_clipboard) \
  X(increase_font_size) X(decrease_font_size) X(reset_font_size) X(set_font_size) X(search)         \
  X(search_selection) X(navigate_search) X(start_search) X(end_search) X(clear_screen) X(select_all) \
  X(scroll_to_top) X(scroll_to_bottom) X(scroll_to_selection) X(scroll_to_row) X(scroll_page_up)    \
  X(scroll_page_down) X(scroll_page_fractional) X(scroll_page_lines) X(adjust_selection)            \
  X(jump_to_prompt) X(write_scrollback_file) X(write_screen_file) X(write_selection_file)           \
  X(new_window) X(new_tab) X(previous_tab) X(next_tab) X(last_tab) X(goto_tab) X(move_tab)          \
  X(toggle_tab_overview) X(prompt_surface_title) X(prompt_tab_title) X(set_surface_title)           \
  X(set_tab_title) X(new_split) X(goto_split) X(goto_window) X(toggle_split_zoom) X(toggle_readonly) \
  X(resize_split) X(equalize_splits) X(reset_window_size) X(inspector) X(show_gtk_inspector)        \
  X(show_on_screen_keyboard) X(open_config) X(reload_config) X(close_surface) X(close_tab)          \
  X(close_window) X(close_all_windows) X(toggle_maximize) X(toggle_fullscreen)                      \
  X(toggle_window_decorations) X(toggle_window_float_on_top) X(toggle_secure_input)                 \
  X(toggle_mouse_reporting) X(toggle_command_palette) X(toggle_quick_terminal) X(toggle_visibility) \
  X(toggle_background_opacity) X(check_for_updates) X(undo) X(redo) X(end_key_sequence)             \
  X(activate_key_table) X(activate_key_table_once) X(deactivate_key_table)                          \
  X(deactivate_all_key_tables) X(quit) X(crash)

enum class ActionTag : uint8_t {
#define HALVANE_ACTION_ENUM(name) name,
  HALVANE_ACTIONS(HALVANE_ACTION_ENUM)
#undef HALVANE_ACTION_ENUM
};
inline constexpr size_t kActionCount = 85;

std::string_view action_name(ActionTag tag);

// What one action's parameter is.
enum class ParamKind : uint8_t { none, string, f32, u64, i16, i64, enumeration, write_screen, resize_split, cursor_key };

struct ActionParam {
  ParamKind kind = ParamKind::none;
  bool required = true;
  std::span<const std::string_view> names;  // enumeration value names
  uint8_t default_index = 0;                // for an optional enumeration
};
const ActionParam& action_param(ActionTag tag);

struct Action {
  ActionTag tag = ActionTag::ignore;
  std::string str;     // string parameters (the first string of cursor_key)
  std::string str2;    // the second string of cursor_key
  float f32 = 0;
  int64_t integer = 0;  // u64 (as its bits), i16, i64, resize amount
  uint8_t first = 0;    // enumeration index, write-screen action, resize direction
  uint8_t second = 0;   // write-screen format

    // Same tag and equal payload (floats numerically).
  bool operator==(const Action& other) const;
};

// The `keybind` value form ("close_tab:other"): InvalidAction, InvalidFormat.
Err parse_action(std::string_view text, Action& out);

// The tagged-value reading of palette entries ("write_screen_file:action:copy,emit:vt"):
// InvalidValue, or an error of the comma splitter.
Err parse_action_union(std::string_view text, Action& out);

// The printed form ("close_tab:other", "text:\\xf0...").
std::string format_action(const Action& action);

uint64_t hash_action(const Action& action);

}  // namespace halvane::config
