/*
 * Builds the C records that tell the host what to do. The constructors for kinds with a payload
 * start from make, which zeroes the record and sets its kind, and then write the payload member
 * that belongs to that kind. Records are returned by value, but texts and the configuration travel
 * as bare pointers, so their owner must keep them alive for as long as a record is in use. Nothing
 * here holds state, so the functions can be called in any order.
 */
#include "surface/action.h"

#include <algorithm>

namespace halvane::apprt::action {

// The host reads these records by layout, so a change to the C header that shifts them stops the
// build here. With the payload at byte 8 of 32, 24 bytes are left for it.
static_assert(sizeof(halvane_action) == 32);
static_assert(offsetof(halvane_action, action) == 8);
static_assert(sizeof(halvane_target) == 16);
static_assert(offsetof(halvane_target, surface) == 8);

namespace {

// A value that may be absent travels as -1.
int64_t or_minus_one(std::optional<uint64_t> value) { return value ? static_cast<int64_t>(*value) : -1; }

}  // namespace

// Lists the kinds that make alone completes; kinds with a payload and unknown values fall to the
// default. A new kind without payload has to be added by hand, because the host test checks for
// zeroed payload bytes only where this returns true.
bool without_payload(Kind kind) {
  switch (kind) {
    case HALVANE_ACTION_QUIT:
    case HALVANE_ACTION_NEW_WINDOW:
    case HALVANE_ACTION_NEW_TAB:
    case HALVANE_ACTION_CLOSE_ALL_WINDOWS:
    case HALVANE_ACTION_TOGGLE_MAXIMIZE:
    case HALVANE_ACTION_TOGGLE_TAB_OVERVIEW:
    case HALVANE_ACTION_TOGGLE_WINDOW_DECORATIONS:
    case HALVANE_ACTION_TOGGLE_QUICK_TERMINAL:
    case HALVANE_ACTION_TOGGLE_COMMAND_PALETTE:
    case HALVANE_ACTION_TOGGLE_VISIBILITY:
    case HALVANE_ACTION_TOGGLE_BACKGROUND_OPACITY:
    case HALVANE_ACTION_EQUALIZE_SPLITS:
    case HALVANE_ACTION_TOGGLE_SPLIT_ZOOM:
    case HALVANE_ACTION_RESERVED_21:
    case HALVANE_ACTION_RESET_WINDOW_SIZE:
    case HALVANE_ACTION_RENDER:
    case HALVANE_ACTION_SHOW_GTK_INSPECTOR:
    case HALVANE_ACTION_RESERVED_30:
    case HALVANE_ACTION_OPEN_CONFIG:
    case HALVANE_ACTION_CLOSE_WINDOW:
    case HALVANE_ACTION_RING_BELL:
    case HALVANE_ACTION_SELECTION_CHANGED:
    case HALVANE_ACTION_UNDO:
    case HALVANE_ACTION_REDO:
    case HALVANE_ACTION_CHECK_FOR_UPDATES:
    case HALVANE_ACTION_SHOW_ON_SCREEN_KEYBOARD:
    case HALVANE_ACTION_END_SEARCH:
    case HALVANE_ACTION_COPY_TITLE_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

halvane_action make(Kind kind) {
  // The empty braces zero the record, so a field that a constructor leaves out reaches the host as
  // 0 or null and not as leftover stack bytes.
  halvane_action a{};
  a.kind = kind;
  return a;
}

halvane_action close_tab(halvane_action_close_tab_mode_e mode) {
  halvane_action a = make(HALVANE_ACTION_CLOSE_TAB);
  a.action.close_tab.mode = mode;
  return a;
}

halvane_action new_split(halvane_action_split_direction_e direction) {
  halvane_action a = make(HALVANE_ACTION_NEW_SPLIT);
  a.action.new_split.direction = direction;
  return a;
}

halvane_action toggle_fullscreen(halvane_action_fullscreen_e mode) {
  halvane_action a = make(HALVANE_ACTION_TOGGLE_FULLSCREEN);
  a.action.toggle_fullscreen.mode = mode;
  return a;
}

halvane_action move_tab(int64_t amount) {
  halvane_action a = make(HALVANE_ACTION_MOVE_TAB);
  // The sign survives: -2 fills the eight payload bytes in two's complement.
  a.action.move_tab.amount = amount;
  return a;
}

halvane_action goto_tab(int32_t tab) {
  halvane_action a = make(HALVANE_ACTION_GOTO_TAB);
  // Signed because named targets share the field with tab indexes: HALVANE_GOTO_TAB_PREVIOUS is
  // stored as -1, apart from an index such as 3.
  a.action.goto_tab.tab = tab;
  return a;
}

halvane_action goto_split(halvane_action_goto_split_e direction) {
  halvane_action a = make(HALVANE_ACTION_GOTO_SPLIT);
  a.action.goto_split.direction = direction;
  return a;
}

halvane_action goto_window(halvane_action_goto_window_e direction) {
  halvane_action a = make(HALVANE_ACTION_GOTO_WINDOW);
  a.action.goto_window.direction = direction;
  return a;
}

halvane_action resize_split(uint16_t amount, halvane_action_resize_split_direction_e direction) {
  halvane_action a = make(HALVANE_ACTION_RESIZE_SPLIT);
  // The 16-bit amount sits at byte 8 and the direction at byte 12; the two bytes between them are
  // padding.
  a.action.resize_split.amount = amount;
  a.action.resize_split.direction = direction;
  return a;
}

halvane_action size_limit(uint32_t min_width, uint32_t min_height, uint32_t max_width, uint32_t max_height) {
  halvane_action a = make(HALVANE_ACTION_SIZE_LIMIT);
  // Filled by position, so the order has to match the C struct: the minimum pair, then the maximum
  // pair. Swapped values share one type and would still compile.
  a.action.size_limit = {min_width, min_height, max_width, max_height};
  return a;
}

halvane_action initial_size(uint32_t width, uint32_t height) {
  halvane_action a = make(HALVANE_ACTION_INITIAL_SIZE);
  a.action.initial_size = {width, height};
  return a;
}

halvane_action cell_size_change(uint32_t width, uint32_t height) {
  halvane_action a = make(HALVANE_ACTION_CELL_SIZE_CHANGE);
  a.action.cell_size = {width, height};
  return a;
}

halvane_action scrollbar_update(uint64_t total, uint64_t offset, uint64_t length) {
  halvane_action a = make(HALVANE_ACTION_SCROLLBAR_UPDATE);
  // These three 64-bit values take up the whole 24-byte payload, at bytes 8, 16 and 24 of the
  // record.
  a.action.scrollbar = {total, offset, length};
  return a;
}

halvane_action inspector(halvane_action_inspector_e mode) {
  halvane_action a = make(HALVANE_ACTION_INSPECTOR);
  a.action.inspector.mode = mode;
  return a;
}

halvane_action desktop_notification(const char* title, const char* body) {
  halvane_action a = make(HALVANE_ACTION_DESKTOP_NOTIFICATION);
  // Only the two pointers are stored, title first; the text itself is not copied.
  a.action.desktop_notification = {title, body};
  return a;
}

halvane_action set_title(const char* title) {
  halvane_action a = make(HALVANE_ACTION_SET_TITLE);
  a.action.set_title.title = title;
  return a;
}

halvane_action set_tab_title(const char* title) {
  halvane_action a = make(HALVANE_ACTION_SET_TAB_TITLE);
  a.action.set_tab_title.title = title;
  return a;
}

halvane_action prompt_title(halvane_action_prompt_title_e which) {
  halvane_action a = make(HALVANE_ACTION_PROMPT_TITLE);
  a.action.prompt_title.which = which;
  return a;
}

halvane_action pwd(const char* path) {
  halvane_action a = make(HALVANE_ACTION_PWD);
  a.action.pwd.pwd = path;
  return a;
}

halvane_action mouse_shape(uint32_t shape) {
  halvane_action a = make(HALVANE_ACTION_MOUSE_SHAPE);
  a.action.mouse_shape.shape = shape;
  return a;
}

halvane_action mouse_visibility(halvane_action_mouse_visibility_e visibility) {
  halvane_action a = make(HALVANE_ACTION_MOUSE_VISIBILITY);
  a.action.mouse_visibility.visibility = visibility;
  return a;
}

halvane_action mouse_over_link(std::string_view url) {
  halvane_action a = make(HALVANE_ACTION_MOUSE_OVER_LINK);
  // A string_view need not end in NUL, so the length has to travel with the pointer. A default
  // view gives a null pointer and length 0.
  a.action.mouse_over_link.url = url.data();
  a.action.mouse_over_link.len = url.size();
  return a;
}

halvane_action renderer_health(halvane_action_renderer_health_e health) {
  halvane_action a = make(HALVANE_ACTION_RENDERER_HEALTH);
  a.action.renderer_health.health = health;
  return a;
}

halvane_action surfaces_present(bool present) {
  halvane_action a = make(HALVANE_ACTION_SURFACES_PRESENT);
  a.action.surfaces_present.present = present ? 1 : 0;
  return a;
}

halvane_action float_window() {
  halvane_action a = make(HALVANE_ACTION_FLOAT_WINDOW);
  a.action.float_window.mode = HALVANE_FLOAT_WINDOW_TOGGLE;
  return a;
}

halvane_action secure_input(halvane_action_secure_input_e mode) {
  halvane_action a = make(HALVANE_ACTION_SECURE_INPUT);
  a.action.secure_input.mode = mode;
  return a;
}

halvane_action key_sequence(const std::optional<config::Trigger>& trigger) {
  halvane_action a = make(HALVANE_ACTION_KEY_SEQUENCE);
  // Without a trigger the zeroed record is already the whole message: active stays false, and tag,
  // key and mods stay 0.
  if (!trigger) return a;
  auto& out = a.action.key_sequence;
  out.active = true;
  // The tag says how key is to be read. It is a plain cast, so the numbering of
  // config::TriggerKey::Kind has to agree with the values the host expects; unicode is 1.
  out.trigger_tag = static_cast<uint32_t>(trigger->key.kind);
  out.key = trigger->key.value;
  // Only codepoints are cut, since 21 bits are enough for Unicode: 0x2000041 becomes 0x41. Values
  // of other key kinds pass whole.
  if (trigger->key.kind == config::TriggerKey::Kind::unicode) out.key &= 0x1FFFFF;
  out.mods = trigger->mods.bits;
  return a;
}

halvane_action key_table(halvane_action_key_table_e op, std::string_view name) {
  halvane_action a = make(HALVANE_ACTION_KEY_TABLE);
  a.action.key_table.kind = op;
  // For other operations a name passed by the caller is ignored, leaving a null pointer and length
  // 0.
  if (op == HALVANE_KEY_TABLE_ACTIVATE) {
    a.action.key_table.name = name.data();
    a.action.key_table.len = name.size();
  }
  return a;
}

halvane_action color_change(int32_t kind, uint8_t r, uint8_t g, uint8_t b) {
  halvane_action a = make(HALVANE_ACTION_COLOR_CHANGE);
  // kind is signed so that special colors can lie below the palette range: the foreground is -1,
  // while 255 is the last palette index.
  a.action.color_change = {kind, r, g, b};
  return a;
}

halvane_action reload_config(bool soft) {
  halvane_action a = make(HALVANE_ACTION_RELOAD_CONFIG);
  a.action.reload_config.soft = soft;
  return a;
}

halvane_action config_change(const config::Config* config) {
  halvane_action a = make(HALVANE_ACTION_CONFIG_CHANGE);
  // The C handle type is not const, so constness is cast away; the host gets the caller's own
  // object, not a copy.
  a.action.config_change.config = reinterpret_cast<halvane_config_t>(const_cast<config::Config*>(config));
  return a;
}

halvane_action open_url(halvane_action_open_url_kind_e kind, std::string_view url) {
  halvane_action a = make(HALVANE_ACTION_OPEN_URL);
  a.action.open_url.kind = kind;
  a.action.open_url.url = url.data();
  a.action.open_url.len = url.size();
  return a;
}

halvane_action show_child_exited(uint32_t exit_code, uint64_t runtime_ms) {
  halvane_action a = make(HALVANE_ACTION_SHOW_CHILD_EXITED);
  a.action.child_exited = {exit_code, runtime_ms};
  return a;
}

halvane_action progress_report(halvane_action_progress_state_e state, std::optional<uint8_t> progress) {
  halvane_action a = make(HALVANE_ACTION_PROGRESS_REPORT);
  a.action.progress_report.state = state;
  // The clamp must come before the cast, because int8_t ends at 127: 150 is sent as 100, while an
  // unclamped 200 would turn into -56. A present 0 stays 0, distinct from the -1 for none.
  // std::min needs its type spelled out since 100 is an int.
  a.action.progress_report.progress = progress ? static_cast<int8_t>(std::min<uint8_t>(*progress, 100)) : -1;
  return a;
}

halvane_action command_finished(std::optional<uint8_t> exit_code, uint64_t duration_ns) {
  halvane_action a = make(HALVANE_ACTION_COMMAND_FINISHED);
  // Sixteen signed bits hold the codes 0 to 255 beside the -1 for none; in eight bits, code 255
  // would itself read as -1.
  a.action.command_finished.exit_code = exit_code ? static_cast<int16_t>(*exit_code) : -1;
  a.action.command_finished.duration = duration_ns;
  return a;
}

halvane_action start_search(const char* needle) {
  halvane_action a = make(HALVANE_ACTION_START_SEARCH);
  a.action.start_search.needle = needle;
  return a;
}

halvane_action search_total(std::optional<uint64_t> total) {
  halvane_action a = make(HALVANE_ACTION_SEARCH_TOTAL);
  // An unknown total becomes -1, which keeps it apart from a known total of 0.
  a.action.search_total.total = or_minus_one(total);
  return a;
}

halvane_action search_selected(std::optional<uint64_t> index) {
  halvane_action a = make(HALVANE_ACTION_SEARCH_SELECTED);
  a.action.search_selected.selected = or_minus_one(index);
  return a;
}

halvane_action readonly(bool on) {
  halvane_action a = make(HALVANE_ACTION_READONLY);
  a.action.readonly.readonly = on ? HALVANE_READONLY_ON : HALVANE_READONLY_OFF;
  return a;
}

}  // namespace halvane::apprt::action
