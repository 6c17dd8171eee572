// The host's key events through the engine to a real child: keys read with
// an XKB keyboard layout as the window system delivers them, the event the
// view builds from them, the engine's bindings and key encoder, and the
// bytes the child receives (shown by cat -v) or what the engine asks of the
// host (actions, clipboards).
#include "host/key_input.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_callbacks.h"
#include "test_support.h"

namespace kavel::host {
namespace {

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A keyboard layout as the X server has it: the keysym a key gives with the
// modifiers held, and the one it gives without.
class Layout {
 public:
  explicit Layout(const char* layout) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{nullptr, nullptr, layout, nullptr, nullptr};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    state_ = xkb_state_new(keymap_);
  }
  ~Layout() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
  }
  bool ok() const { return keymap_ != nullptr; }

  // The view's facts of a press of the evdev key with the GDK state.
  KeyFacts key(uint32_t evdev, guint state) {
    xkb_mod_mask_t mask = 0;
    auto add = [&](guint gdk, const char* name) {
      if (state & gdk) mask |= xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap_, name);
    };
    add(GDK_SHIFT_MASK, XKB_MOD_NAME_SHIFT);
    add(GDK_CONTROL_MASK, XKB_MOD_NAME_CTRL);
    add(GDK_MOD1_MASK, XKB_MOD_NAME_ALT);
    xkb_state_update_mask(state_, mask, 0, 0, 0, 0, 0);
    const xkb_keycode_t code = evdev + 8;
    KeyFacts facts;
    facts.keyval = xkb_state_key_get_one_sym(state_, code);
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms) == 1) facts.base_keyval = syms[0];
    facts.state = state;
    facts.hardware_keycode = uint16_t(code);
    return facts;
  }

 private:
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

// What the engine asked of the host.
struct Asked {
  std::vector<uint32_t> actions;
  std::vector<halvane_clipboard_e> reads, writes;
};
Asked asked;
halvane_surface_t asking = nullptr;  // the surface under test

bool record_action(halvane_app_t, halvane_target, halvane_action action) {
  asked.actions.push_back(action.kind);
  return true;
}
bool record_read(void*, halvane_clipboard_e clipboard, void* request) {
  asked.reads.push_back(clipboard);
  halvane_surface_complete_clipboard_request(asking, "", request, false);  // an empty clipboard
  return true;
}
void record_write(void*, halvane_clipboard_e clipboard, const halvane_clipboard_item*, size_t, bool) {
  asked.writes.push_back(clipboard);
}
void ignore_wakeup(void*) {}
void ignore_frame(void*, const uint8_t*, uint32_t, uint32_t, uint32_t) {}

// A surface of a real engine application whose child is cat -v behind a
// program that turned bracketed paste on.
class HostKeys : public ::testing::Test {
 protected:
  void start(const char* layout) {
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XKB_DEFAULT_LAYOUT", layout, 1);
    static char name[] = "host_test";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(halvane_init(1, argv), 0);
    halvane_config_t config = halvane_config_new();
    ASSERT_NE(config, nullptr);
    halvane_config_finalize(config);
    halvane_host_callbacks callbacks = kHostCallbacks;
    callbacks.wakeup = ignore_wakeup;
    callbacks.action = record_action;
    callbacks.read_clipboard = record_read;
    callbacks.write_clipboard = record_write;
    callbacks.confirm_read_clipboard = nullptr;
    callbacks.close_surface = nullptr;
    app = halvane_app_new(&callbacks, config);
    halvane_config_free(config);
    ASSERT_NE(app, nullptr);
    halvane_surface_options options = halvane_surface_config_new();
    options.platform = HALVANE_PLATFORM_GTK;
    options.view = &view;
    options.command = "sh -c 'stty -icanon -echo; printf \"\\033[?2004h\"; seq 1 100; echo READY; exec cat -v'";
    surface = halvane_surface_new(app, &options);
    ASSERT_NE(surface, nullptr);
    asking = surface;
    ASSERT_TRUE(shows("READY")) << screen();
    asked = {};
  }
  void TearDown() override {
    if (surface) halvane_surface_free(surface);
    if (app) halvane_app_free(app);
    unsetenv("XKB_DEFAULT_LAYOUT");
  }

  std::string screen() {
    std::string text(halvane_surface_screen_text(surface, nullptr, 0) + 1, '\0');
    text.resize(std::min(halvane_surface_screen_text(surface, text.data(), text.size()), text.size() - 1));
    return text;
  }
  bool shows(const std::string& needle) {
    return wait_until([&] {
      std::string joined = screen();
      std::erase(joined, '\n');
      return joined.find(needle) != std::string::npos;
    });
  }
  // A press and its release, as the view sends them; the press's outcome.
  bool press(const KeyFacts& key, const char* committed = nullptr) {
    std::string text;
    bool handled = halvane_surface_key(surface, key_event_of(key, HALVANE_ACTION_PRESS, committed, text));
    halvane_surface_key(surface, key_event_of(key, HALVANE_ACTION_RELEASE, nullptr, text));
    return handled;
  }

  dovrin_test::TempDir home;
  halvane_gtk_view view{nullptr, ignore_frame};
  halvane_app_t app = nullptr;
  halvane_surface_t surface = nullptr;
};

// The input method commits what a plain key types while the key is being
// handled: that text goes with the key, and a composition's text goes as
// typed text; neither is bracketed like a paste.
TEST_F(HostKeys, TypedTextReachesTheProgramAsKeysNotAsAPaste) {
  Layout us("us");
  ASSERT_TRUE(us.ok());
  start("us");
  EXPECT_TRUE(press(us.key(KEY_A, 0), "a"));
  EXPECT_TRUE(press(us.key(KEY_B, GDK_SHIFT_MASK), "B"));
  EXPECT_TRUE(halvane_surface_key(surface, typed_text_event("\xc3\xa9")));  // é, from a composition
  EXPECT_TRUE(press(us.key(KEY_C, 0)));  // no input method text: the key's own
  EXPECT_TRUE(shows("READYaBM-CM-)c")) << screen();
  EXPECT_EQ(screen().find("^[[200~"), std::string::npos) << screen();
}

// Alt is Meta on every layout: Alt+b sends ESC b with a German layout too.
TEST_F(HostKeys, AltIsMetaOnAGermanLayout) {
  Layout de("de");
  ASSERT_TRUE(de.ok());
  start("de");
  EXPECT_TRUE(press(de.key(KEY_B, GDK_MOD1_MASK)));
  EXPECT_TRUE(press(de.key(KEY_Y, 0), "z"));  // the German layout's key there
  EXPECT_TRUE(shows("READY^[bz")) << screen();
}

// The shortcuts a Linux user presses reach the actions of the default
// bindings; unbound combinations reach the program.
TEST_F(HostKeys, LinuxShortcutsReachTheirActions) {
  Layout us("us");
  ASSERT_TRUE(us.ok());
  start("us");
  const guint CS = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  struct Case {
    const char* name;
    KeyFacts key;
    std::vector<uint32_t> actions;
    std::vector<halvane_clipboard_e> reads;
  };
  const Case cases[] = {
      {"ctrl+shift+v pastes the clipboard", us.key(KEY_V, CS), {}, {HALVANE_CLIPBOARD_STANDARD}},
      {"shift+insert pastes the selection", us.key(KEY_INSERT, GDK_SHIFT_MASK), {}, {HALVANE_CLIPBOARD_SELECTION}},
      {"ctrl+shift+plus", us.key(KEY_EQUAL, CS), {HALVANE_ACTION_CELL_SIZE_CHANGE}, {}},
      {"ctrl+shift+minus", us.key(KEY_MINUS, CS), {HALVANE_ACTION_CELL_SIZE_CHANGE}, {}},
      {"ctrl+shift+plus on the keypad", us.key(KEY_KPPLUS, CS), {HALVANE_ACTION_CELL_SIZE_CHANGE}, {}},
      {"ctrl+shift+0", us.key(KEY_0, CS), {HALVANE_ACTION_CELL_SIZE_CHANGE}, {}},
      {"ctrl+shift+f", us.key(KEY_F, CS), {HALVANE_ACTION_START_SEARCH}, {}},
      {"ctrl+shift+t", us.key(KEY_T, CS), {HALVANE_ACTION_NEW_TAB}, {}},
      {"ctrl+shift+n", us.key(KEY_N, CS), {HALVANE_ACTION_NEW_WINDOW}, {}},
      {"ctrl+shift+2", us.key(KEY_2, CS), {HALVANE_ACTION_GOTO_TAB}, {}},
      {"ctrl+shift+alt+w", us.key(KEY_W, CS | GDK_MOD1_MASK), {HALVANE_ACTION_CLOSE_WINDOW}, {}},
      {"ctrl+shift+comma", us.key(KEY_COMMA, CS), {HALVANE_ACTION_OPEN_CONFIG}, {}},
  };
  for (const Case& c : cases) {
    asked = {};
    EXPECT_TRUE(press(c.key)) << c.name;
    for (uint32_t kind : c.actions)
      EXPECT_NE(std::find(asked.actions.begin(), asked.actions.end(), kind), asked.actions.end()) << c.name;
    EXPECT_EQ(asked.reads, c.reads) << c.name;
  }
  // Copy wants a selection; with one it goes to the clipboard, not PRIMARY.
  asked = {};
  press(us.key(KEY_A, CS));  // select all
  asked.writes.clear();
  EXPECT_TRUE(press(us.key(KEY_C, CS)));
  EXPECT_EQ(asked.writes, std::vector<halvane_clipboard_e>{HALVANE_CLIPBOARD_STANDARD});
  // Super is the desktop's: Super+c is no shortcut; Ctrl+g is the program's.
  asked = {};
  EXPECT_FALSE(press(us.key(KEY_C, GDK_SUPER_MASK)));
  EXPECT_TRUE(press(us.key(KEY_G, GDK_CONTROL_MASK)));
  EXPECT_TRUE(asked.writes.empty());
  EXPECT_TRUE(shows("READY^G")) << screen();
}

TEST(HostClipboards, KindsMapToXSelectionsAndOnlyPlainTextIsWritten) {
  EXPECT_EQ(selection_atom(HALVANE_CLIPBOARD_STANDARD), GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(selection_atom(HALVANE_CLIPBOARD_SELECTION), GDK_SELECTION_PRIMARY);
  EXPECT_EQ(selection_atom(HALVANE_CLIPBOARD_PRIMARY), GDK_SELECTION_PRIMARY);
  EXPECT_TRUE(kHostCallbacks.has_selection_clipboard);

  const halvane_clipboard_item html_first[] = {{"text/html", "<b>x</b>"}, {"text/plain", "x"}};
  const halvane_clipboard_item html_only[] = {{"text/html", "<b>x</b>"}};
  const halvane_clipboard_item broken[] = {{nullptr, "a"}, {"text/plain", nullptr}, {"text/plain", "b"}};
  EXPECT_STREQ(plain_text_of(html_first, 2), "x");
  EXPECT_EQ(plain_text_of(html_only, 1), nullptr);
  EXPECT_STREQ(plain_text_of(broken, 3), "b");
  EXPECT_EQ(plain_text_of(html_first, 0), nullptr);
  EXPECT_EQ(plain_text_of(nullptr, 2), nullptr);
}

}  // namespace
}  // namespace kavel::host
