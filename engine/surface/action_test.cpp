/*
 * Checks the action records byte by byte, as a host written in C would see them. A table pairs
 * each constructed action with the fields and texts expected of it, and a loop sends every row
 * through the embedded app to a recording host and compares what arrived. Further tests cover the
 * position of the text pointers, the title kept by the surface, and an app without an action
 * callback. Offsets count from the start of the whole record, so payload fields begin at 8.
 */
#include "surface/action.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "surface/testing/recording_host.h"

namespace halvane::apprt::action {
namespace {

using testing::FakeSurface;
using testing::RecordingHost;

// One field of the C record: offset, width in bytes, value (little-endian).
struct Field {
  size_t offset;
  // At most 8, since read_field copies this many bytes into a 64-bit integer.
  size_t width;
  uint64_t value;
};

// One action to send and what the host should receive. Fields left out of the list go unchecked,
// except that kinds without payload are compared whole.
struct Row {
  const char* name;
  // Chooses the target: true sends the action to the fake surface, false passes a null surface,
  // which the host sees as the application.
  bool to_surface;
  halvane_action action;
  std::vector<Field> fields;
  std::string text = {};   // the text behind the payload's first pointer
  std::string text2 = {};  // and its second
};

// Copies the field's bytes into the low end of a zeroed integer, so narrow fields come back
// without sign extension: an int8_t of -1 reads as 0xFF and an int16_t of -1 as 0xFFFF. This
// relies on a little-endian machine. memcpy also avoids misaligned or wrongly typed access.
uint64_t read_field(const halvane_action& action, const Field& field) {
  uint64_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&action) + field.offset, field.width);
  return value;
}

// The pattern of a 64-bit -1, for absent search values. Narrower fields need their own form, such
// as 0xFFFFFFFF for four bytes.
constexpr uint64_t kMinusOne = ~uint64_t{0};

// Sends every row and then checks that the rows together cover the whole range of kinds, so a kind
// missing from the table makes the test fail.
TEST(HostActions, EveryKindReachesTheHostWithItsPayload) {
  // The config_change row expects this object's own address to arrive, which shows that the
  // pointer is passed through unchanged.
  static const config::Config some_config = config::default_config();
  config::Trigger trigger;
  // Cut to 21 bits this leaves 0x41, the value the pending key_sequence row expects at byte 16.
  trigger.key = {config::TriggerKey::Kind::unicode, 0x2000041};  // beyond 21 bits
  // Together these bits make 3, expected at byte 20; the row also checks that the two bytes after
  // them are zero.
  trigger.mods.bits = config::Mods::ctrl | config::Mods::shift;

  // Rows with several variants of one kind cover the edges: present and absent values, clamping,
  // and the empty link. Expected enum values are written as plain numbers so that renumbering the
  // C header is noticed.
  const std::vector<Row> rows = {
      {"quit", false, make(HALVANE_ACTION_QUIT), {}},
      {"new_window", true, make(HALVANE_ACTION_NEW_WINDOW), {}},
      {"new_tab", true, make(HALVANE_ACTION_NEW_TAB), {}},
      {"close_tab", true, close_tab(HALVANE_CLOSE_TAB_RIGHT), {{8, 4, 2}}},
      {"new_split", true, new_split(HALVANE_SPLIT_UP), {{8, 4, 3}}},
      {"close_all_windows", false, make(HALVANE_ACTION_CLOSE_ALL_WINDOWS), {}},
      {"toggle_maximize", true, make(HALVANE_ACTION_TOGGLE_MAXIMIZE), {}},
      {"toggle_fullscreen", true, toggle_fullscreen(HALVANE_FULLSCREEN_NON_NATIVE_PADDED_NOTCH), {{8, 4, 3}}},
      {"toggle_tab_overview", true, make(HALVANE_ACTION_TOGGLE_TAB_OVERVIEW), {}},
      {"toggle_window_decorations", true, make(HALVANE_ACTION_TOGGLE_WINDOW_DECORATIONS), {}},
      {"toggle_quick_terminal", false, make(HALVANE_ACTION_TOGGLE_QUICK_TERMINAL), {}},
      {"toggle_command_palette", true, make(HALVANE_ACTION_TOGGLE_COMMAND_PALETTE), {}},
      {"toggle_visibility", false, make(HALVANE_ACTION_TOGGLE_VISIBILITY), {}},
      {"toggle_background_opacity", true, make(HALVANE_ACTION_TOGGLE_BACKGROUND_OPACITY), {}},
      {"move_tab", true, move_tab(-2), {{8, 8, uint64_t(-2)}}},
      {"goto_tab previous", true, goto_tab(HALVANE_GOTO_TAB_PREVIOUS), {{8, 4, 0xFFFFFFFF}}},
      {"goto_tab 3", true, goto_tab(3), {{8, 4, 3}}},
      {"goto_split", true, goto_split(HALVANE_GOTO_SPLIT_RIGHT), {{8, 4, 5}}},
      {"goto_window", true, goto_window(HALVANE_GOTO_WINDOW_NEXT), {{8, 4, 1}}},
      {"resize_split", true, resize_split(10, HALVANE_RESIZE_SPLIT_LEFT), {{8, 2, 10}, {12, 4, 2}}},
      {"equalize_splits", true, make(HALVANE_ACTION_EQUALIZE_SPLITS), {}},
      {"toggle_split_zoom", true, make(HALVANE_ACTION_TOGGLE_SPLIT_ZOOM), {}},
      {"reserved_21", true, make(HALVANE_ACTION_RESERVED_21), {}},
      {"size_limit", true, size_limit(10, 20, 0, 400), {{8, 4, 10}, {12, 4, 20}, {16, 4, 0}, {20, 4, 400}}},
      {"reset_window_size", true, make(HALVANE_ACTION_RESET_WINDOW_SIZE), {}},
      {"initial_size", true, initial_size(800, 600), {{8, 4, 800}, {12, 4, 600}}},
      {"cell_size_change", true, cell_size_change(9, 18), {{8, 4, 9}, {12, 4, 18}}},
      {"scrollbar_update", true, scrollbar_update(1000, 900, 24), {{8, 8, 1000}, {16, 8, 900}, {24, 8, 24}}},
      {"render", true, make(HALVANE_ACTION_RENDER), {}},
      {"inspector", true, inspector(HALVANE_INSPECTOR_HIDE), {{8, 4, 2}}},
      {"show_gtk_inspector", false, make(HALVANE_ACTION_SHOW_GTK_INSPECTOR), {}},
      {"reserved_30", false, make(HALVANE_ACTION_RESERVED_30), {}},
      {"desktop_notification", true, desktop_notification("Build", "done in 3s"), {}, "Build", "done in 3s"},
      {"set_title", true, set_title("vim main.c"), {}, "vim main.c"},
      {"set_tab_title", true, set_tab_title("logs"), {}, "logs"},
      {"prompt_title", true, prompt_title(HALVANE_PROMPT_TITLE_TAB), {{8, 4, 1}}},
      {"pwd", true, pwd("/home/user/src"), {}, "/home/user/src"},
      {"mouse_shape", true, mouse_shape(HALVANE_MOUSE_SHAPE_ZOOM_OUT), {{8, 4, 33}}},
      {"mouse_visibility", true, mouse_visibility(HALVANE_MOUSE_HIDDEN), {{8, 4, 1}}},
      {"mouse_over_link", true, mouse_over_link("https://example.test/a"), {{16, 8, 22}}, "https://example.test/a"},
      {"mouse_over_link none", true, mouse_over_link({}), {{16, 8, 0}}},
      {"renderer_health", true, renderer_health(HALVANE_RENDERER_UNHEALTHY), {{8, 4, 1}}},
      {"open_config", false, make(HALVANE_ACTION_OPEN_CONFIG), {}},
      {"surfaces_present", false, surfaces_present(true), {{8, 4, 1}}},
      {"float_window", true, float_window(), {{8, 4, 2}}},
      {"secure_input", true, secure_input(HALVANE_SECURE_INPUT_TOGGLE), {{8, 4, 2}}},
      {"key_sequence pending", true, key_sequence(trigger),
       {{8, 1, 1}, {12, 4, 1}, {16, 4, 0x41}, {20, 2, 3}, {22, 2, 0}}},
      {"key_sequence ended", true, key_sequence(std::nullopt), {{8, 8, 0}, {16, 8, 0}, {24, 8, 0}}},
      {"key_table activate", true, key_table(HALVANE_KEY_TABLE_ACTIVATE, "vim"), {{8, 4, 0}, {24, 8, 3}}, "vim"},
      {"key_table deactivate all", true, key_table(HALVANE_KEY_TABLE_DEACTIVATE_ALL), {{8, 4, 2}}},
      {"color_change", true, color_change(HALVANE_COLOR_KIND_FOREGROUND, 1, 2, 3),
       {{8, 4, 0xFFFFFFFF}, {12, 1, 1}, {13, 1, 2}, {14, 1, 3}}},
      {"color_change palette", true, color_change(255, 9, 8, 7), {{8, 4, 255}}},
      {"reload_config", false, reload_config(false), {{8, 1, 0}}},
      {"config_change", true, config_change(&some_config), {{8, 8, reinterpret_cast<uintptr_t>(&some_config)}}},
      {"close_window", true, make(HALVANE_ACTION_CLOSE_WINDOW), {}},
      {"ring_bell", true, make(HALVANE_ACTION_RING_BELL), {}},
      {"selection_changed", true, make(HALVANE_ACTION_SELECTION_CHANGED), {}},
      {"undo", true, make(HALVANE_ACTION_UNDO), {}},
      {"redo", false, make(HALVANE_ACTION_REDO), {}},
      {"check_for_updates", false, make(HALVANE_ACTION_CHECK_FOR_UPDATES), {}},
      {"open_url", true, open_url(HALVANE_OPEN_URL_KIND_HTML, "file:///tmp/screen.html"), {{8, 4, 2}, {24, 8, 23}},
       "file:///tmp/screen.html"},
      {"show_child_exited", true, show_child_exited(127, 250), {{8, 4, 127}, {16, 8, 250}}},
      {"progress_report over 100", true, progress_report(HALVANE_PROGRESS_STATE_SET, 150), {{8, 4, 1}, {12, 1, 100}}},
      {"progress_report none", true, progress_report(HALVANE_PROGRESS_STATE_INDETERMINATE, std::nullopt),
       {{8, 4, 3}, {12, 1, 0xFF}}},
      {"progress_report zero", true, progress_report(HALVANE_PROGRESS_STATE_PAUSE, 0), {{8, 4, 4}, {12, 1, 0}}},
      {"show_on_screen_keyboard", true, make(HALVANE_ACTION_SHOW_ON_SCREEN_KEYBOARD), {}},
      {"command_finished no code", true, command_finished(std::nullopt, 5000), {{8, 2, 0xFFFF}, {16, 8, 5000}}},
      {"command_finished code", true, command_finished(255, 7), {{8, 2, 255}, {16, 8, 7}}},
      {"start_search", true, start_search("needle"), {}, "needle"},
      {"end_search", true, make(HALVANE_ACTION_END_SEARCH), {}},
      {"search_total unknown", true, search_total(std::nullopt), {{8, 8, kMinusOne}}},
      {"search_total", true, search_total(7), {{8, 8, 7}}},
      {"search_selected", true, search_selected(2), {{8, 8, 2}}},
      {"search_selected none", true, search_selected(std::nullopt), {{8, 8, kMinusOne}}},
      {"readonly", true, readonly(true), {{8, 4, 1}}},
      {"copy_title_to_clipboard", true, make(HALVANE_ACTION_COPY_TITLE_TO_CLIPBOARD), {}},
  };

  RecordingHost host;
  // Makes the host report each action as performed, which the loop expects as the result of
  // perform_action.
  host.answer = true;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  FakeSurface surface(*app, testing::fake_handle(7));

  // Collects distinct kinds, because several of them appear in more than one row.
  std::set<uint32_t> kinds;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts each row with an empty record, so the size check below proves that one call reaches
    // the host exactly once.
    host.actions.clear();
    EXPECT_TRUE(app->perform_action(row.to_surface ? &surface : nullptr, row.action));
    // Has to be an assertion that stops the test, since the next line reads element 0.
    ASSERT_EQ(host.actions.size(), 1u);
    const testing::RecordedAction& got = host.actions[0];
    kinds.insert(got.action.kind);
    EXPECT_EQ(got.app, app->handle());
    EXPECT_EQ(got.target.kind, row.to_surface ? HALVANE_TARGET_SURFACE : HALVANE_TARGET_APP);
    if (row.to_surface) {
      EXPECT_EQ(got.target.surface, surface.handle());
    }
    EXPECT_EQ(got.action.kind, row.action.kind);
    // Such kinds must leave all 24 payload bytes zero, which also catches a row whose kind is
    // listed in without_payload by mistake but sends a payload other than zero.
    if (without_payload(static_cast<Kind>(got.action.kind))) {
      const uint8_t zero[24] = {};
      EXPECT_EQ(std::memcmp(got.action.action.bytes, zero, 24), 0);
    }
    for (const Field& field : row.fields) {
      EXPECT_EQ(read_field(got.action, field), field.value) << "offset " << field.offset;
    }
    // Rows that name no text expect empty strings here, so a text arriving with the wrong kind is
    // caught as well.
    EXPECT_EQ(got.text, row.text);
    EXPECT_EQ(got.text2, row.text2);
  }
  // The two checks work together: the values are unsigned and distinct, so 66 of them with a
  // maximum of 65 must be exactly 0 to 65, without a gap. A new kind needs a row above and both
  // numbers raised.
  EXPECT_EQ(kinds.size(), 66u);
  EXPECT_EQ(*kinds.rbegin(), 65u);
}

// Compares addresses, not characters: each constructor must store the caller's pointer itself, at
// the byte where the host looks for it.
TEST(HostActions, TheTextFieldsSitAtTheirOffsets) {
  const char* title = "t";
  const char* body = "b";
  auto read_pointer = [](const halvane_action& a, size_t offset) {
    const char* p;
    // Reads the pointer through its raw position, so a field that moved within the struct is
    // noticed even though code using its name would still compile.
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(&a) + offset, sizeof(p));
    return p;
  };
  EXPECT_EQ(read_pointer(desktop_notification(title, body), 8), title);
  EXPECT_EQ(read_pointer(desktop_notification(title, body), 16), body);
  EXPECT_EQ(read_pointer(set_title(title), 8), title);
  EXPECT_EQ(read_pointer(pwd(title), 8), title);
  EXPECT_EQ(read_pointer(start_search(title), 8), title);
  std::string_view url = "https://x.test";
  EXPECT_EQ(read_pointer(mouse_over_link(url), 8), url.data());
  // Here and for key tables the pointer sits at 16, not 8, because the kind comes first and the
  // pointer needs 8-byte alignment.
  EXPECT_EQ(read_pointer(open_url(HALVANE_OPEN_URL_KIND_UNKNOWN, url), 16), url.data());
  EXPECT_EQ(read_pointer(key_table(HALVANE_KEY_TABLE_ACTIVATE, url), 16), url.data());
}

// The surface must take over the title whether or not the host acts on it. The host's answer is
// left at its default, and perform_action is expected to return false while surface.title still
// changes.
TEST(HostActions, SetTitleIsKeptForTitleReportsEvenWhenTheHostDeclines) {
  RecordingHost host;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  FakeSurface surface(*app, testing::fake_handle(1));
  // A long title shows that neither the surface's copy nor the recorded text is cut short at 255
  // characters.
  const std::string long_title(255, 'x');
  EXPECT_FALSE(app->perform_action(&surface, set_title(long_title.c_str())));
  EXPECT_EQ(surface.title, long_title);
  ASSERT_EQ(host.actions.size(), 1u);
  EXPECT_EQ(host.actions[0].text, long_title);
  // A second title has to replace the first, not be ignored because one is already set.
  app->perform_action(&surface, set_title("second"));
  EXPECT_EQ(surface.title, "second");
}

TEST(HostActions, WithoutAnActionCallbackNothingIsPerformed) {
  RecordingHost host;
  // Cleared before make_app, so that the app is created without the callback.
  host.callbacks.action = nullptr;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  // The missing callback must give false and not a call through a null pointer.
  EXPECT_FALSE(app->perform_action(nullptr, make(HALVANE_ACTION_QUIT)));
}

}  // namespace
}  // namespace halvane::apprt::action
