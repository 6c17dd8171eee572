// Key events through the embedding interface to a real child on a pty, and
// binding actions with what they do that can be seen: bytes the child reads
// and actions the host receives.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/xkb_keyboard.h"
#include "halvane.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "surface/testing/recording_host.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "vt/plain_text.h"
#include "test_wait.h"

namespace halvane {
namespace {

using config::Key;

// Waits for the condition, looking every few milliseconds, up to 30 seconds.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

uint32_t evdev(Key key) { return config::evdev_from_key(key).value(); }

halvane_key_event key_event(Key key, uint32_t mods = 0, const char* text = nullptr, uint32_t base = 0,
                            uint32_t action = HALVANE_ACTION_PRESS) {
  halvane_key_event e{};
  e.action = action;
  e.mods = mods;
  e.native_keycode = evdev(key);
  e.text = text;
  e.base_codepoint = base;
  return e;
}

// A surface whose child is `cat -v`, which shows control bytes as text.
class KeyInput : public ::testing::Test {
 protected:
  void start(const std::vector<const char*>& keybinds, const std::vector<std::pair<const char*, const char*>>& settings = {},
             const char* before_cat = "") {
    config::Config config = config::default_config();
    for (const char* line : keybinds) ASSERT_EQ(config::parse_into_field(config, "keybind", line), config::Err::None);
    for (const auto& [key, value] : settings) ASSERT_EQ(config::parse_into_field(config, key, value), config::Err::None);
    command = std::string("sh -c 'stty -icanon -echo; ") + before_cat + "echo READY; exec cat -v'";
    auto made = apprt::embedded::App::create(host.callbacks, config);
    ASSERT_TRUE(made) << error_name(made.error());
    app = std::move(made.value());
    halvane_surface_options options = halvane_surface_config_new();
    options.platform = HALVANE_PLATFORM_GTK;
    options.view = &view;
    options.command = command.c_str();
    handle = halvane_surface_new(app->handle(), &options);
    ASSERT_TRUE(handle);
    surface = &apprt::embedded::Surface::from(handle)->core;
    // Keys typed before the child set up its terminal would be echoed.
    ASSERT_TRUE(shows("READY")) << screen();
  }
  void TearDown() override {
    if (handle) halvane_surface_free(handle);
  }

  std::string screen() {
    std::lock_guard lock(*surface->mutex);
    return vt::plain_text(surface->io->terminal, false);
  }
  // Soft-wrapped rows are joined: long writes span rows.
  bool shows(const std::string& text) {
    return wait_until([&] {
      std::string joined = screen();
      std::erase(joined, '\n');
      return joined.find(text) != std::string::npos;
    });
  }
  bool press(Key key, uint32_t mods = 0, const char* text = nullptr, uint32_t base = 0) {
    bool handled = halvane_surface_key(handle, key_event(key, mods, text, base));
    halvane_surface_key(handle, key_event(key, mods, nullptr, base, HALVANE_ACTION_RELEASE));
    return handled;
  }
  std::vector<halvane_action_e> host_kinds() {
    std::vector<halvane_action_e> out;
    for (const auto& a : host.actions) out.push_back(halvane_action_e(a.action.kind));
    return out;
  }

  // Whether the selection's end shows in the viewport; nothing without a selection.
  std::optional<bool> selection_end_in_view() {
    std::lock_guard lock(*surface->mutex);
    auto& screen = surface->io->terminal.screen();
    const terminal::Selection* selection = screen.current_selection();
    if (!selection) return std::nullopt;
    return screen.page_list.point_from_pin(terminal::Point::Tag::viewport, selection->end()).has_value();
  }
  bool viewport_at_bottom() {
    std::lock_guard lock(*surface->mutex);
    return surface->io->terminal.screen().page_list.viewport == terminal::PageList::Viewport::active;
  }
  testing::RecordingHost host;
  std::string command;
  std::unique_ptr<apprt::embedded::App> app;
  halvane_gtk_view view{};
  halvane_surface_t handle = nullptr;
  Surface* surface = nullptr;
};

TEST_F(KeyInput, KeysReachTheChildThroughBindingsAndTheEncoder) {
  start({"ctrl+t=text:<T>", "unconsumed:ctrl+g=text:<G>", "ctrl+x>ctrl+y=text:<XY>", "ctrl+x>w=text:<XW>"});
  ASSERT_TRUE(press(Key::key_a, 0, "a", 'a'));
  ASSERT_TRUE(press(Key::arrow_up));
  // Bound and consumed: only the binding's bytes.
  ASSERT_TRUE(press(Key::key_t, HALVANE_MODS_CTRL, nullptr, 't'));
  // Unconsumed: the binding's bytes, then the key's own (BEL, shown as ^G).
  ASSERT_TRUE(press(Key::key_g, HALVANE_MODS_CTRL, nullptr, 'g'));
  // A sequence that completes writes only its action.
  ASSERT_TRUE(press(Key::key_x, HALVANE_MODS_CTRL, nullptr, 'x'));
  ASSERT_TRUE(press(Key::key_y, HALVANE_MODS_CTRL, nullptr, 'y'));
  // A sequence that misses writes the leader, then the key.
  ASSERT_TRUE(press(Key::key_x, HALVANE_MODS_CTRL, nullptr, 'x'));
  ASSERT_TRUE(press(Key::key_q, 0, "q", 'q'));
  EXPECT_TRUE(shows("a^[[A<T><G>^G<XY>^Xq")) << screen();
}

TEST_F(KeyInput, ConsumedPressSwallowsItsReleaseAndModifiersKeepASequence) {
  start({"ctrl+t=text:<T>", "ctrl+x>ctrl+y=text:<XY>"});
  halvane_key_event t = key_event(Key::key_t, HALVANE_MODS_CTRL, nullptr, 't');
  EXPECT_TRUE(halvane_surface_key(handle, t));
  t.action = HALVANE_ACTION_RELEASE;
  EXPECT_TRUE(halvane_surface_key(handle, t));
  EXPECT_TRUE(halvane_surface_key(handle, t));  // a second release too
  ASSERT_TRUE(press(Key::key_x, HALVANE_MODS_CTRL, nullptr, 'x'));
  // A modifier press neither continues nor ends the sequence.
  halvane_surface_key(handle, key_event(Key::shift_left, HALVANE_MODS_SHIFT | HALVANE_MODS_CTRL));
  EXPECT_TRUE(surface->keys.keyboard.sequence_set);
  ASSERT_TRUE(press(Key::key_y, HALVANE_MODS_CTRL, nullptr, 'y'));
  ASSERT_TRUE(press(Key::key_z, 0, "z", 'z'));
  EXPECT_TRUE(shows("<T><XY>z")) << screen();
  EXPECT_FALSE(surface->keys.keyboard.sequence_set);
}

TEST_F(KeyInput, CatchAllIgnoreDropsAMissedSequence) {
  start({"ctrl+x>ctrl+y=text:<XY>", "catch_all=ignore"});
  ASSERT_TRUE(press(Key::key_x, HALVANE_MODS_CTRL, nullptr, 'x'));
  EXPECT_FALSE(press(Key::key_q, 0, "q", 'q'));
  // The catch-all binds every other key too; write through a text binding.
  halvane_surface_key(handle, key_event(Key::key_x, HALVANE_MODS_CTRL, nullptr, 'x'));
  halvane_surface_key(handle, key_event(Key::key_y, HALVANE_MODS_CTRL, nullptr, 'y'));
  EXPECT_TRUE(shows("<XY>")) << screen();
  EXPECT_EQ(screen().find("^X"), std::string::npos) << screen();
}

TEST_F(KeyInput, OnceTablePopsBeforeItsActionAndReadOnlyWritesNothing) {
  start({"ctrl+k=activate_key_table_once:nav", "nav/j=text:<J>", "ctrl+r=toggle_readonly"});
  ASSERT_TRUE(press(Key::key_k, HALVANE_MODS_CTRL, nullptr, 'k'));
  ASSERT_EQ(surface->keys.keyboard.table_stack.size(), 1u);
  ASSERT_TRUE(press(Key::key_j, 0, "j", 'j'));
  EXPECT_TRUE(surface->keys.keyboard.table_stack.empty());
  ASSERT_TRUE(press(Key::key_j, 0, "j", 'j'));  // now unbound: "j"
  ASSERT_TRUE(press(Key::key_r, HALVANE_MODS_CTRL, nullptr, 'r'));
  EXPECT_TRUE(surface->readonly);
  EXPECT_TRUE(press(Key::key_m, 0, "m", 'm'));  // consumed, yet not written
  ASSERT_TRUE(press(Key::key_r, HALVANE_MODS_CTRL, nullptr, 'r'));
  ASSERT_TRUE(press(Key::key_n, 0, "n", 'n'));
  EXPECT_TRUE(shows("<J>jn")) << screen();
  auto kinds = host_kinds();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), HALVANE_ACTION_KEY_TABLE), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), HALVANE_ACTION_READONLY), kinds.end());
}

TEST_F(KeyInput, PerformableBindingThatDoesNothingLetsTheKeyThrough) {
  start({"performable:ctrl+n=scroll_to_selection", "ctrl+e=close_surface"});
  ASSERT_TRUE(press(Key::key_n, HALVANE_MODS_CTRL, nullptr, 'n'));  // no selection
  ASSERT_TRUE(press(Key::key_o, 0, "o", 'o'));
  EXPECT_TRUE(shows("^No")) << screen();
  auto closed = surface->keys.key_callback(
      config::KeyInput{config::KeyAction::press, Key::key_e, config::Mods{config::Mods::ctrl}, {}, {}, 'e'});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, surface::KeyResult::closed);
}

// One binding action each, with the host action it must produce.
struct HostRow {
  const char* action;
  halvane_action_e kind;
  int64_t value;  // the payload's first field, where it has one
};

TEST_F(KeyInput, BindingActionsReachTheHost) {
  start({});
  const HostRow rows[] = {
      {"previous_tab", HALVANE_ACTION_GOTO_TAB, -1},
      {"next_tab", HALVANE_ACTION_GOTO_TAB, -2},
      {"last_tab", HALVANE_ACTION_GOTO_TAB, -3},
      {"goto_tab:4", HALVANE_ACTION_GOTO_TAB, 4},
      {"move_tab:-2", HALVANE_ACTION_MOVE_TAB, -2},
      {"new_split:auto", HALVANE_ACTION_NEW_SPLIT, HALVANE_SPLIT_RIGHT},  // 800 x 600
      {"new_split:left", HALVANE_ACTION_NEW_SPLIT, HALVANE_SPLIT_LEFT},
      {"goto_split:up", HALVANE_ACTION_GOTO_SPLIT, HALVANE_GOTO_SPLIT_UP},
      {"close_tab:other", HALVANE_ACTION_CLOSE_TAB, HALVANE_CLOSE_TAB_OTHER},
      {"prompt_tab_title", HALVANE_ACTION_PROMPT_TITLE, HALVANE_PROMPT_TITLE_TAB},
      {"toggle_window_float_on_top", HALVANE_ACTION_FLOAT_WINDOW, 2},
      {"toggle_secure_input", HALVANE_ACTION_SECURE_INPUT, 2},
      {"inspector:hide", HALVANE_ACTION_INSPECTOR, HALVANE_INSPECTOR_HIDE},
      {"new_tab", HALVANE_ACTION_NEW_TAB, 0},
      {"undo", HALVANE_ACTION_UNDO, 0},
      {"end_search", HALVANE_ACTION_END_SEARCH, 0},
  };
  for (const HostRow& row : rows) {
    config::Action action;
    ASSERT_EQ(config::parse_action(row.action, action), config::Err::None) << row.action;
    host.actions.clear();
    host.answer = true;
    auto performed = surface->perform_binding_action(action);
    ASSERT_TRUE(performed) << row.action;
    ASSERT_EQ(host.actions.size(), 1u) << row.action;
    const auto& got = host.actions[0];
    EXPECT_EQ(got.action.kind, uint32_t(row.kind)) << row.action;
    EXPECT_EQ(got.target.kind, HALVANE_TARGET_SURFACE) << row.action;
    int64_t value = 0;
    switch (row.kind) {
      case HALVANE_ACTION_GOTO_TAB: value = got.action.action.goto_tab.tab; break;
      case HALVANE_ACTION_MOVE_TAB: value = got.action.action.move_tab.amount; break;
      case HALVANE_ACTION_NEW_SPLIT: value = got.action.action.new_split.direction; break;
      case HALVANE_ACTION_GOTO_SPLIT: value = got.action.action.goto_split.direction; break;
      case HALVANE_ACTION_CLOSE_TAB: value = got.action.action.close_tab.mode; break;
      case HALVANE_ACTION_PROMPT_TITLE: value = got.action.action.prompt_title.which; break;
      case HALVANE_ACTION_FLOAT_WINDOW: value = got.action.action.float_window.mode; break;
      case HALVANE_ACTION_SECURE_INPUT: value = got.action.action.secure_input.mode; break;
      case HALVANE_ACTION_INSPECTOR: value = got.action.action.inspector.mode; break;
      default: break;
    }
    EXPECT_EQ(value, row.value) << row.action;
    // end_search reports whether a search was running, not the host's answer.
    EXPECT_EQ(*performed, row.kind != HALVANE_ACTION_END_SEARCH) << row.action;
  }
  // The host's refusal makes a forwarded action not performed.
  host.answer = false;
  config::Action new_tab;
  ASSERT_EQ(config::parse_action("new_tab", new_tab), config::Err::None);
  EXPECT_FALSE(*surface->perform_binding_action(new_tab));
}

// One binding action each, with what the child then shows or the result.
struct WriteRow {
  std::string action;
  bool ok;
  bool performed;
};

TEST_F(KeyInput, BindingActionsThatWriteOrRefuse) {
  start({});
  const WriteRow rows[] = {
      {"csi:" + std::string(126, '1'), true, true},
      {"csi:" + std::string(127, '1'), false, false},  // NoSpaceLeft
      {"esc:" + std::string(128, '2'), false, false},
      {"text:\\x", true, true},  // logged, nothing written
      {"activate_key_table:missing", true, false},
      {"deactivate_key_table", true, false},
      {"deactivate_all_key_tables", true, false},
      {"scroll_to_selection", true, false},
      {"unbind", true, false},
      {"copy_to_clipboard", true, false},  // no selection
  };
  for (const WriteRow& row : rows) {
    config::Action action;
    ASSERT_EQ(config::parse_action(row.action, action), config::Err::None) << row.action;
    auto performed = surface->perform_binding_action(action);
    EXPECT_EQ(bool(performed), row.ok) << row.action;
    if (performed) {
      EXPECT_EQ(*performed, row.performed) << row.action;
    }
  }
  config::Action text, esc, cursor;
  ASSERT_EQ(config::parse_action("text:<\\x41>", text), config::Err::None);
  ASSERT_EQ(config::parse_action("esc:Z", esc), config::Err::None);
  cursor.tag = config::ActionTag::cursor_key;  // not writable as binding text
  cursor.str = "\x1b[D";
  cursor.str2 = "\x1bOD";
  ASSERT_TRUE(*surface->perform_binding_action(text));
  ASSERT_TRUE(*surface->perform_binding_action(esc));
  ASSERT_TRUE(*surface->perform_binding_action(cursor));
  EXPECT_TRUE(shows("^[[" + std::string(126, '1') + "<A>^[Z^[[D")) << screen();
}

// What the host was asked to put on its clipboards: (clipboard, text/plain data).
std::vector<std::pair<int, std::string>> g_clipboard_writes;

void record_clipboard_write(void*, halvane_clipboard_e clipboard, const halvane_clipboard_item* items, size_t count,
                            bool) {
  for (size_t i = 0; i < count; i++)
    if (std::string_view(items[i].mime) == "text/plain") g_clipboard_writes.emplace_back(clipboard, items[i].data);
}

TEST_F(KeyInput, CopyBindingNeedsASelection) {
  g_clipboard_writes.clear();
  host.callbacks.write_clipboard = record_clipboard_write;
  start({"performable:ctrl+c=copy_to_clipboard", "ctrl+a=select_all"});
  // No selection: not performed, so the key reaches the child as ^C... which
  // cat -v would die of; ctrl+c is checked through the binding result instead.
  config::Action copy;
  ASSERT_EQ(config::parse_action("copy_to_clipboard:plain", copy), config::Err::None);
  EXPECT_FALSE(*surface->perform_binding_action(copy));
  ASSERT_TRUE(press(Key::key_h, 0, "h", 'h'));
  ASSERT_TRUE(press(Key::key_i, 0, "i", 'i'));
  ASSERT_TRUE(shows("READYhi")) << screen();
  ASSERT_TRUE(press(Key::key_a, HALVANE_MODS_CTRL, nullptr, 'a'));
  g_clipboard_writes.clear();  // select_all may copy on select
  // Consumed with a selection: nothing written, the selection copied.
  ASSERT_TRUE(press(Key::key_c, HALVANE_MODS_CTRL, nullptr, 'c'));
  ASSERT_EQ(g_clipboard_writes.size(), 1u);
  EXPECT_EQ(g_clipboard_writes[0].first, HALVANE_CLIPBOARD_STANDARD);
  EXPECT_NE(g_clipboard_writes[0].second.find("READY\nhi"), std::string::npos) << g_clipboard_writes[0].second;
  // Typing clears the selection, so the next copy has nothing to copy.
  ASSERT_TRUE(press(Key::key_j, 0, "j", 'j'));
  EXPECT_FALSE(*surface->perform_binding_action(copy));
}

TEST_F(KeyInput, FocusLossReleasesTheHeldKey) {
  start({});
  {
    // A program that asked for key release events (kitty flags 1 and 2).
    std::lock_guard lock(*surface->mutex);
    auto& screen = surface->io->terminal.screen();
    screen.keyboard_flag_stack[screen.keyboard_flag_index] = 3;
  }
  // Pressed, never released before the focus goes.
  ASSERT_TRUE(halvane_surface_key(handle, key_event(Key::key_a, HALVANE_MODS_SHIFT, "A", 'a')));
  halvane_surface_set_focus(handle, false);
  EXPECT_TRUE(shows("^[[97;2:3u")) << screen();  // the release of shift+a
  EXPECT_FALSE(surface->keys.keyboard.last_key);
}

TEST_F(KeyInput, KeyTableStackLimits) {
  start({"a/x=ignore", "b/x=ignore"});
  config::Action a, b, pop;
  ASSERT_EQ(config::parse_action("activate_key_table:a", a), config::Err::None);
  ASSERT_EQ(config::parse_action("activate_key_table:b", b), config::Err::None);
  ASSERT_EQ(config::parse_action("deactivate_key_table", pop), config::Err::None);
  EXPECT_TRUE(*surface->perform_binding_action(a));
  EXPECT_FALSE(*surface->perform_binding_action(a));  // already on top
  for (int i = 1; i < 8; i++) EXPECT_TRUE(*surface->perform_binding_action(i % 2 ? b : a));
  EXPECT_FALSE(*surface->perform_binding_action(a));  // b is on top: refused for depth
  EXPECT_EQ(surface->keys.keyboard.table_stack.size(), 8u);
  EXPECT_TRUE(*surface->perform_binding_action(pop));
  EXPECT_EQ(surface->keys.keyboard.table_stack.size(), 7u);
  EXPECT_TRUE(surface->keys.deactivate_all_key_tables());
  EXPECT_FALSE(surface->keys.deactivate_all_key_tables());
}

// Linux: Shift+PageUp adjusts a live selection, and scrolls when there is none.
TEST_F(KeyInput, ShiftPageUpAdjustsALiveSelectionElseScrolls) {
  start({}, {}, "seq 1 300; ");
  ASSERT_TRUE(viewport_at_bottom());
  EXPECT_TRUE(press(Key::page_up, HALVANE_MODS_SHIFT));
  EXPECT_TRUE(wait_until([&] { return !viewport_at_bottom(); })) << "no scroll";
  EXPECT_TRUE(press(Key::end, HALVANE_MODS_SHIFT));
  EXPECT_TRUE(wait_until([&] { return viewport_at_bottom(); })) << "no scroll back";

  config::Action select_all;
  ASSERT_EQ(config::parse_action("select_all", select_all), config::Err::None);
  ASSERT_TRUE(*surface->perform_binding_action(select_all));
  EXPECT_TRUE(press(Key::page_up, HALVANE_MODS_SHIFT));
  // The end moved up a page and the view followed it (at once, on this thread).
  EXPECT_EQ(selection_end_in_view(), true);
  EXPECT_FALSE(viewport_at_bottom());
}

// A binding's release is swallowed, and only that key's.
TEST_F(KeyInput, AConsumedPressSwallowsOnlyItsOwnRelease) {
  start({"ctrl+t=text:<T>"});
  {
    // Releases are reported (kitty flags 1 and 2).
    std::lock_guard lock(*surface->mutex);
    auto& screen = surface->io->terminal.screen();
    screen.keyboard_flag_stack[screen.keyboard_flag_index] = 3;
  }
  ASSERT_TRUE(halvane_surface_key(handle, key_event(Key::key_t, HALVANE_MODS_CTRL, nullptr, 't')));
  halvane_surface_key(handle, key_event(Key::key_x, 0, nullptr, 'x', HALVANE_ACTION_RELEASE));
  EXPECT_TRUE(shows("<T>^[[120;1:3u")) << screen();
}

TEST_F(KeyInput, EscapeClearsTheSelectionWhereTypingDoesNot) {
  start({}, {{"selection-clear-on-typing", "false"}});
  config::Action select_all;
  ASSERT_EQ(config::parse_action("select_all", select_all), config::Err::None);
  auto selected = [&] {
    std::lock_guard lock(*surface->mutex);
    return surface->io->terminal.screen().current_selection() != nullptr;
  };
  ASSERT_TRUE(*surface->perform_binding_action(select_all));
  ASSERT_TRUE(press(Key::key_x, 0, "x", 'x'));
  EXPECT_TRUE(selected());
  ASSERT_TRUE(press(Key::escape));
  EXPECT_FALSE(selected());
}

// A modifier key that encodes to bytes (kitty: report all keys) is written
// and leaves the selection and the view alone.
TEST_F(KeyInput, ModifierKeysAreWrittenAndChangeNothingElse) {
  start({}, {}, "seq 1 100; ");
  {
    std::lock_guard lock(*surface->mutex);
    auto& screen = surface->io->terminal.screen();
    screen.keyboard_flag_stack[screen.keyboard_flag_index] = 9;  // disambiguate, report all
  }
  config::Action select_all, scroll;
  ASSERT_EQ(config::parse_action("select_all", select_all), config::Err::None);
  ASSERT_EQ(config::parse_action("scroll_page_up", scroll), config::Err::None);
  ASSERT_TRUE(*surface->perform_binding_action(select_all));
  ASSERT_TRUE(*surface->perform_binding_action(scroll));
  ASSERT_TRUE(wait_until([&] { return !viewport_at_bottom(); }));
  EXPECT_TRUE(halvane_surface_key(handle, key_event(Key::shift_left, HALVANE_MODS_SHIFT)));
  // Typing would clear the selection and scroll at once, on this thread.
  EXPECT_TRUE(selection_end_in_view().has_value()) << "the selection went";
  EXPECT_FALSE(viewport_at_bottom()) << "the view scrolled to the bottom";
  EXPECT_TRUE(shows("^[[57441;2u")) << screen();
}

TEST_F(KeyInput, FocusLossReleasesTheKeyThenEachModifierRightThenLeft) {
  start({});
  {
    std::lock_guard lock(*surface->mutex);
    auto& screen = surface->io->terminal.screen();
    screen.keyboard_flag_stack[screen.keyboard_flag_index] = 11;  // events and all keys
  }
  ASSERT_TRUE(halvane_surface_key(handle, key_event(Key::key_a, HALVANE_MODS_SHIFT | HALVANE_MODS_ALT, "A", 'a')));
  halvane_surface_set_focus(handle, false);
  EXPECT_TRUE(shows("^[[97;4:3u^[[57447;3:3u^[[57441;3:3u^[[57449;1:3u^[[57443;1:3u")) << screen();
}

// The Linux host's events: Alt+b with a German layout sends ESC b (Alt is
// Meta on every layout); text an input method committed goes with its key,
// and a composition's text comes as a key with no key code; neither is
// bracketed like a paste.
TEST_F(KeyInput, AltIsMetaOnAGermanLayoutAndTypedTextIsNoPaste) {
  setenv("XKB_DEFAULT_LAYOUT", "de", 1);
  start({}, {}, "printf \"\\033[?2004h\"; ");
  ASSERT_TRUE(press(Key::key_b, HALVANE_MODS_ALT, "b", 'b'));
  ASSERT_TRUE(press(Key::key_a, 0, "a", 'a'));
  halvane_key_event composed{};
  composed.action = HALVANE_ACTION_PRESS;
  composed.text = "\xc3\xa9";  // é
  EXPECT_TRUE(halvane_surface_key(handle, composed));
  EXPECT_TRUE(shows("READY^[baM-CM-)")) << screen();
  EXPECT_EQ(screen().find("^[[200~"), std::string::npos) << screen();
  unsetenv("XKB_DEFAULT_LAYOUT");
}

// A host that opens tabs and nothing else of what bindings ask: the keys
// bound to the rest (Ctrl+Tab's next tab, Ctrl+Shift+N's new window) are the
// program's. The child reads them in kitty's form, which every key has.
TEST_F(KeyInput, KeysBoundToWhatTheHostCannotDoReachTheProgram) {
  host.callbacks.performs = [](void*, uint32_t kind) { return kind == HALVANE_ACTION_NEW_TAB; };
  start({}, {}, "printf \"\\033[>1u\"; ");
  const uint32_t ctrl = HALVANE_MODS_CTRL, ctrl_shift = HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT;
  EXPECT_TRUE(press(Key::key_t, ctrl_shift, nullptr, 't'));  // new_tab: the host's
  EXPECT_EQ(host.of(HALVANE_ACTION_NEW_TAB).size(), 1u);
  EXPECT_TRUE(press(Key::tab, ctrl));                          // next_tab
  EXPECT_TRUE(press(Key::tab, ctrl_shift));                    // previous_tab
  EXPECT_TRUE(press(Key::key_n, ctrl_shift, nullptr, 'n'));    // new_window
  EXPECT_TRUE(press(Key::key_f, ctrl_shift, nullptr, 'f'));    // start_search
  EXPECT_TRUE(press(Key::key_z, 0, "z", 'z'));
  EXPECT_TRUE(shows("READY^[[9;5u^[[9;6u^[[110;6u^[[102;6uz")) << screen();
  EXPECT_TRUE(host.of(HALVANE_ACTION_GOTO_TAB).empty());
  EXPECT_TRUE(host.of(HALVANE_ACTION_NEW_WINDOW).empty());
}

// A host that opens links and nothing else of what bindings ask, as the
// desktop's does: every default Ctrl+Shift key bound to tabs, windows,
// splits, search, the config file or quitting is the program's, and reaches
// it as xterm sends it (cat -vET shows Tab as ^I and Line Feed as $). The
// events are as the host hands them over: the text the key types with Shift.
TEST_F(KeyInput, CtrlShiftKeysTheHostLeavesReachTheProgramAsXtermSendsThem) {
  host.callbacks.performs = [](void*, uint32_t kind) { return kind == HALVANE_ACTION_OPEN_URL; };
  start({}, {}, "stty -isig -ixon -icrnl; echo READY; exec cat -vET; ");
  struct Typed {
    Key key;
    const char* text;
    const char* shows;
  };
  const Typed keys[] = {
      {Key::key_t, "T", "^T"}, {Key::key_n, "N", "^N"}, {Key::key_f, "F", "^F"}, {Key::key_e, "E", "^E"},
      {Key::key_q, "Q", "^Q"}, {Key::key_z, "Z", "^Z"}, {Key::key_j, "J", "$"},   {Key::key_p, "P", "^P"},
      {Key::key_g, "G", "^G"}, {Key::key_i, "I", "^I"}, {Key::digit_1, "!", "!"}, {Key::digit_2, "@", "^@"},
      {Key::digit_3, "#", "#"}, {Key::digit_5, "%", "%"}, {Key::digit_6, "^", "^^"}, {Key::digit_9, "(", "("},
      {Key::comma, "<", "<"},  {Key::bracket_left, "{", "^["}, {Key::bracket_right, "}", "^]"},
  };
  std::string expected = "READY";
  for (const Typed& k : keys) {
    halvane_key_event e = key_event(k.key, HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT, k.text, 0);
    e.text_mods = HALVANE_MODS_SHIFT;
    EXPECT_TRUE(halvane_surface_key(handle, e)) << k.text;
    e.action = HALVANE_ACTION_RELEASE;
    e.text = nullptr;
    halvane_surface_key(handle, e);
    expected += k.shows;
  }
  EXPECT_TRUE(shows(expected)) << screen();
  EXPECT_TRUE(host.of(HALVANE_ACTION_NEW_TAB).empty());
  EXPECT_TRUE(host.of(HALVANE_ACTION_GOTO_TAB).empty());
  EXPECT_TRUE(host.of(HALVANE_ACTION_GOTO_SPLIT).empty());
}

// A keymap like wtype's puts each key at whatever code it likes: the key is
// the one the keysym names, and only a binding of a writing key (key_q)
// goes by where the key sits.
TEST_F(KeyInput, TheKeymapNamesTheKeyTheCodeOnlyItsPlace) {
  start({"ctrl+tab=text:<TAB>", "ctrl+key_q=text:<Q>"}, {}, "stty -icrnl; ");  // Return shows as ^M
  struct Typed {
    Key place;
    uint32_t keysym;
    uint32_t mods;
    const char* text;
  };
  const Typed keys[] = {
      {Key::escape, XKB_KEY_s, 0, "s"},                     // "s" where US has Escape
      {Key::key_a, XKB_KEY_Return, 0, nullptr},             // Return where US has "a"
      {Key::escape, XKB_KEY_b, HALVANE_MODS_CTRL, nullptr},  // Ctrl+b, not Ctrl+Escape
      {Key::key_d, XKB_KEY_Tab, HALVANE_MODS_CTRL, nullptr},  // Ctrl+Tab's binding
      {Key::tab, XKB_KEY_x, HALVANE_MODS_CTRL, nullptr},     // Ctrl+x, not Ctrl+Tab's binding
      {Key::key_q, XKB_KEY_a, HALVANE_MODS_CTRL, nullptr},   // AZERTY's "a": bound by its place
      {Key::key_z, XKB_KEY_y, 0, "y"},                       // German "y" where US has "z"
      {Key::key_x, XKB_KEY_Cyrillic_che, HALVANE_MODS_CTRL, nullptr},  // Russian: Ctrl+x by its place
  };
  for (const Typed& k : keys) {
    halvane_key_event e = key_event(k.place, k.mods, k.text, k.keysym < 0x80 ? k.keysym : 0);
    e.keysym = k.keysym;
    EXPECT_TRUE(halvane_surface_key(handle, e)) << k.keysym;
    e.action = HALVANE_ACTION_RELEASE;
    e.text = nullptr;
    halvane_surface_key(handle, e);
  }
  EXPECT_TRUE(shows("s^M^B<TAB>^X<Q>y^X")) << screen();
}

}  // namespace
}  // namespace halvane
