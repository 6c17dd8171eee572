// The default bindings read as behaviour: each row found by the key a Linux
// user presses, as the host sends it (no text while Ctrl or Super is held,
// the key's character without modifiers), with its action and its flags.
#include <gtest/gtest.h>

#include <set>

#include "config/config.h"

namespace halvane::config {
namespace {

constexpr uint16_t S = Mods::shift, C = Mods::ctrl, A = Mods::alt, U = Mods::super;

struct Row {
  Key key;
  uint16_t mods;
  uint32_t unshifted;    // the key's character, 0 for none
  const char* actions;   // the action, or a chain's actions joined by " | "
  bool performable = false;
};

// Every default binding on Linux, in table order.
const Row kRows[] = {
    {Key::comma, S | C | A, ',', "reload_config"},
    {Key::comma, S | C, ',', "open_config"},
    {Key::copy, 0, 0, "copy_to_clipboard:mixed"},
    {Key::paste, 0, 0, "paste_from_clipboard"},
    {Key::key_c, S | C, 'c', "copy_to_clipboard:mixed", true},
    {Key::key_v, S | C, 'v', "paste_from_clipboard", true},
    {Key::equal, S | C, '=', "increase_font_size:1"},
    {Key::numpad_add, S | C, '+', "increase_font_size:1"},
    {Key::minus, S | C, '-', "decrease_font_size:1"},
    {Key::digit_0, S | C, '0', "reset_font_size"},
    {Key::key_j, S | C | U, 'j', "write_screen_file:copy,plain"},
    {Key::key_j, S | C | A, 'j', "write_screen_file:paste,plain"},
    {Key::key_j, S | A | U, 'j', "write_screen_file:open,plain"},
    {Key::arrow_left, S, 0, "adjust_selection:left", true},
    {Key::arrow_right, S, 0, "adjust_selection:right", true},
    {Key::arrow_up, S, 0, "adjust_selection:up", true},
    {Key::arrow_down, S, 0, "adjust_selection:down", true},
    {Key::page_up, S, 0, "adjust_selection:page_up | scroll_page_up", true},
    {Key::page_down, S, 0, "adjust_selection:page_down | scroll_page_down", true},
    {Key::home, S, 0, "adjust_selection:home | scroll_to_top", true},
    {Key::end, S, 0, "adjust_selection:end | scroll_to_bottom", true},
    {Key::tab, S | C, '\t', "previous_tab"},
    {Key::tab, C, '\t', "next_tab"},
    // The digit keys by their physical binding; the keypad's by the character.
    {Key::digit_1, S | C, '1', "goto_tab:1"},
    {Key::numpad_1, S | C, '1', "goto_tab:1"},
    {Key::digit_2, S | C, '2', "goto_tab:2"},
    {Key::numpad_2, S | C, '2', "goto_tab:2"},
    {Key::digit_3, S | C, '3', "goto_tab:3"},
    {Key::numpad_3, S | C, '3', "goto_tab:3"},
    {Key::digit_4, S | C, '4', "goto_tab:4"},
    {Key::numpad_4, S | C, '4', "goto_tab:4"},
    {Key::digit_5, S | C, '5', "goto_tab:5"},
    {Key::numpad_5, S | C, '5', "goto_tab:5"},
    {Key::digit_6, S | C, '6', "goto_tab:6"},
    {Key::numpad_6, S | C, '6', "goto_tab:6"},
    {Key::digit_7, S | C, '7', "goto_tab:7"},
    {Key::numpad_7, S | C, '7', "goto_tab:7"},
    {Key::digit_8, S | C, '8', "goto_tab:8"},
    {Key::numpad_8, S | C, '8', "goto_tab:8"},
    {Key::digit_9, S | C, '9', "last_tab"},
    {Key::enter, S | C, 0, "toggle_fullscreen"},
    {Key::enter, S | C | A, 0, "toggle_split_zoom"},
    {Key::key_p, S | C, 'p', "toggle_command_palette"},
    {Key::key_q, S | C, 'q', "quit"},
    {Key::key_k, S | C, 'k', "clear_screen", true},
    {Key::key_a, S | C, 'a', "select_all"},
    {Key::key_t, S | C | A, 't', "undo", true},
    {Key::key_z, S | C, 'z', "undo", true},
    {Key::key_z, S | C | A, 'z', "redo", true},
    {Key::key_j, S | C, 'j', "scroll_to_selection", true},
    {Key::arrow_up, S | C | A, 0, "jump_to_prompt:-1"},
    {Key::arrow_down, S | C | A, 0, "jump_to_prompt:1"},
    {Key::key_n, S | C, 'n', "new_window"},
    {Key::key_w, S | C, 'w', "close_surface"},
    {Key::key_w, A | U, 'w', "close_tab:this"},
    {Key::key_w, S | C | A, 'w', "close_window"},
    {Key::key_w, S | A | U, 'w', "close_all_windows"},
    {Key::key_t, S | C, 't', "new_tab"},
    {Key::bracket_left, S | C | A, '[', "previous_tab"},
    {Key::bracket_right, S | C | A, ']', "next_tab"},
    {Key::key_d, S | C, 'd', "new_split:right"},
    {Key::key_d, S | C | A, 'd', "new_split:down"},
    {Key::bracket_left, S | C, '[', "goto_split:previous"},
    {Key::bracket_right, S | C, ']', "goto_split:next"},
    {Key::arrow_up, A | U, 0, "goto_split:up"},
    {Key::arrow_down, A | U, 0, "goto_split:down"},
    {Key::arrow_left, A | U, 0, "goto_split:left"},
    {Key::arrow_right, A | U, 0, "goto_split:right"},
    {Key::arrow_up, C | U, 0, "resize_split:up,10"},
    {Key::arrow_down, C | U, 0, "resize_split:down,10"},
    {Key::arrow_left, C | U, 0, "resize_split:left,10"},
    {Key::arrow_right, C | U, 0, "resize_split:right,10"},
    {Key::equal, S | C | A, '=', "equalize_splits"},
    {Key::arrow_up, S | C, 0, "jump_to_prompt:-1"},
    {Key::arrow_down, S | C, 0, "jump_to_prompt:1"},
    {Key::key_f, S | C, 'f', "start_search", true},
    {Key::key_e, S | C, 'e', "search_selection", true},
    {Key::key_f, S | C | A, 'f', "end_search", true},
    {Key::escape, 0, 0, "end_search", true},
    {Key::key_g, S | C, 'g', "navigate_search:next", true},
    {Key::key_g, S | C | A, 'g', "navigate_search:previous", true},
    {Key::key_i, S | C, 'i', "inspector:toggle"},
    {Key::key_f, C | U, 'f', "toggle_fullscreen"},
    {Key::insert, S, 0, "paste_from_selection"},
    {Key::arrow_right, U, 0, "text:\\x05"},
    {Key::arrow_left, U, 0, "text:\\x01"},
    {Key::backspace, U, 0, "text:\\x15"},
    {Key::arrow_left, A, 0, "esc:b"},
    {Key::arrow_right, A, 0, "esc:f"},
};

std::vector<Action> parse_actions(std::string_view text) {
  std::vector<Action> out;
  while (!text.empty()) {
    size_t bar = text.find(" | ");
    Action a;
    EXPECT_EQ(parse_action(text.substr(0, bar), a), Err::None) << text;
    out.push_back(a);
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 3);
  }
  return out;
}

std::vector<Action> actions_of(const BindingValue& v) {
  if (v.kind == BindingValue::Kind::leaf) return {v.action};
  return v.chain;
}

TEST(DefaultBindings, EveryRowIsFoundByTheKeysALinuxUserPresses) {
  const Keybinds defaults = Keybinds::defaults();
  std::set<const BindingSet::Entry*> found;
  for (const Row& row : kRows) {
    // What the Linux host sends: shift and the locks count as used by the
    // text, which it leaves out while Ctrl or Super is held; these keys make none.
    // A US keyboard: each key at its own place.
    const KeyInput press{KeyAction::press, row.key, Mods{row.mods}, Mods{uint16_t(row.mods & S)}, "", row.unshifted,
                         false, row.key};
    const auto* entry = defaults.set.get_event(press);
    ASSERT_NE(entry, nullptr) << row.actions;
    EXPECT_NE(entry->value.kind, BindingValue::Kind::leader) << row.actions;
    EXPECT_EQ(actions_of(entry->value), parse_actions(row.actions)) << format_trigger(entry->trigger);
    EXPECT_EQ(entry->value.flags.performable, row.performable) << row.actions;
    EXPECT_TRUE(entry->value.flags.consumed) << row.actions;
    found.insert(entry);
  }
  // No binding is left without a row.
  EXPECT_EQ(found.size(), defaults.set.bindings().size());
}

TEST(DefaultBindings, LinuxMovesLandOnFreeKeys) {
  // No two default bindings share a trigger, so no move overwrote a row.
  size_t chains = 0;
  std::vector<Trigger> triggers;
  for (const std::string& line : default_binding_lines()) {
    if (line.starts_with("chain=")) {
      ++chains;
      continue;
    }
    BindingSet one;
    ASSERT_EQ(one.parse_and_put(line), Err::None) << line;
    const Trigger t = one.bindings().front().trigger;
    for (const Trigger& seen : triggers) EXPECT_FALSE(seen == t) << line;
    triggers.push_back(t);
  }
  // Each line is a binding of its own, or one more action of the chain of the
  // binding before it.
  EXPECT_EQ(triggers.size(), Keybinds::defaults().set.bindings().size());
  size_t chained = 0;
  for (const Row& row : kRows)
    for (std::string_view rest = row.actions; rest.find(" | ") != std::string_view::npos; ++chained)
      rest.remove_prefix(rest.find(" | ") + 3);
  EXPECT_EQ(chains, chained);
}

}  // namespace
}  // namespace halvane::config
