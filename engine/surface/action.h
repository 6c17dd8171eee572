// The actions the engine asks its host to perform, built in their C form.
// Each constructor applies the conversion rules of its kind (clamps, "absent"
// as -1, codepoints cut to 21 bits); bytes outside a kind's fields are zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/keys.h"
#include "halvane.h"

namespace halvane::config {
struct Config;
}

namespace halvane::apprt::action {

using Kind = halvane_action_e;

// Whether a kind carries no payload.
bool without_payload(Kind kind);

// A kind without payload: 24 zero bytes.
halvane_action make(Kind kind);

halvane_action close_tab(halvane_action_close_tab_mode_e mode);
halvane_action new_split(halvane_action_split_direction_e direction);
halvane_action toggle_fullscreen(halvane_action_fullscreen_e mode);
halvane_action move_tab(int64_t amount);
// A tab index, or one of halvane_action_goto_tab_e.
halvane_action goto_tab(int32_t tab);
halvane_action goto_split(halvane_action_goto_split_e direction);
halvane_action goto_window(halvane_action_goto_window_e direction);
halvane_action resize_split(uint16_t amount, halvane_action_resize_split_direction_e direction);
// Pixels; a maximum of 0 means none.
halvane_action size_limit(uint32_t min_width, uint32_t min_height, uint32_t max_width, uint32_t max_height);
halvane_action initial_size(uint32_t width, uint32_t height);
halvane_action cell_size_change(uint32_t width, uint32_t height);
halvane_action scrollbar_update(uint64_t total, uint64_t offset, uint64_t length);
halvane_action inspector(halvane_action_inspector_e mode);
// Texts are NUL-terminated and must outlive the call.
halvane_action desktop_notification(const char* title, const char* body);
halvane_action set_title(const char* title);
halvane_action set_tab_title(const char* title);
halvane_action prompt_title(halvane_action_prompt_title_e which);
halvane_action pwd(const char* path);
halvane_action mouse_shape(uint32_t shape);
halvane_action mouse_visibility(halvane_action_mouse_visibility_e visibility);
// An empty URL: the pointer is no longer over a link.
halvane_action mouse_over_link(std::string_view url);
halvane_action renderer_health(halvane_action_renderer_health_e health);
halvane_action surfaces_present(bool present);
// The only float request the engine makes is a toggle.
halvane_action float_window();
halvane_action secure_input(halvane_action_secure_input_e mode);
// A pending sequence with its trigger, or none when the sequence ended.
halvane_action key_sequence(const std::optional<config::Trigger>& trigger);
// The name counts only for activation.
halvane_action key_table(halvane_action_key_table_e op, std::string_view name = {});
// kind: a palette index 0 to 255, or one of halvane_action_color_kind_e.
halvane_action color_change(int32_t kind, uint8_t r, uint8_t g, uint8_t b);
halvane_action reload_config(bool soft);
halvane_action config_change(const config::Config* config);
halvane_action open_url(halvane_action_open_url_kind_e kind, std::string_view url);
halvane_action show_child_exited(uint32_t exit_code, uint64_t runtime_ms);
// Progress above 100 is sent as 100; none as -1.
halvane_action progress_report(halvane_action_progress_state_e state, std::optional<uint8_t> progress);
halvane_action command_finished(std::optional<uint8_t> exit_code, uint64_t duration_ns);
halvane_action start_search(const char* needle);
halvane_action search_total(std::optional<uint64_t> total);
halvane_action search_selected(std::optional<uint64_t> index);
halvane_action readonly(bool on);

}  // namespace halvane::apprt::action
