#include "framework/desktop/portal_shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "framework/desktop/testing/session_bus.h"
#include "test_wait.h"

namespace kavel {
// The state's name in a failure.
inline void PrintTo(LauncherShortcut::State s, std::ostream* out) {
  static const char* const kNames[] = {"registered", "taken", "unavailable", "waiting", "unconfirmed"};
  *out << kNames[static_cast<int>(s)];
}
}  // namespace kavel

namespace kavel::desktop {
namespace {

using namespace std::chrono_literals;
using State = LauncherShortcut::State;

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kAltSpace = "launcher-alt-space";
constexpr const char* kSuperD = "launcher-commandorcontrol-shift-d";

// What the app waits for the portal in these tests, and how long a test
// waits for what follows: the portal is in this process, so anything that
// comes comes at once, and a fault that withholds it fails in seconds.
constexpr PortalWaits kWaits{300ms, 300ms};
constexpr auto kLimit = 20s;

// The desktop portal as KDE Plasma's answers: a session, then the shortcuts
// that have a key (`keys`: id to the key's description); the others wait
// for the user. A method's Response code can be set, or left out (lost).
// Runs on the test's main loop.
class FakePortal {
 public:
  explicit FakePortal(std::map<std::string, std::string> bound_keys) : keys(std::move(bound_keys)) {
    connection_ = testing::connection_owning("org.freedesktop.portal.Desktop");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
        "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
        "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
        "<property name='version' type='u' access='read'/>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable kVtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation,
           gpointer self) { static_cast<FakePortal*>(self)->call(sender, method, parameters, invocation); },
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) -> GVariant* {
          return g_variant_new_uint32(1);
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(connection_, kPortalPath, node->interfaces[0], &kVtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }
  ~FakePortal() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Sends a signal of the interface.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, kPortalPath, kInterface, signal, parameters, nullptr);
  }
  const std::string& session() const { return session_; }
  // The shortcuts with a key, as the portal lists them.
  GVariant* bound() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, key] : keys) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&properties, "{sv}", "trigger_description", g_variant_new_string(key.c_str()));
      g_variant_builder_add(&list, "(s@a{sv})", id.c_str(), g_variant_builder_end(&properties));
    }
    return g_variant_builder_end(&list);
  }

  std::map<std::string, std::string> keys;      // id to the key the desktop gave it
  std::map<std::string, std::string> triggers;  // id to the preferred trigger it was offered
  // The Response code of each method; none: the Response is lost.
  std::map<std::string, std::optional<guint32>> responses{{"CreateSession", 0u}, {"BindShortcuts", 0u}};
  std::vector<std::string> calls;  // the methods called, in order

 private:
  void call(const std::string& sender, const std::string& method, GVariant* parameters,
            GDBusMethodInvocation* invocation) {
    calls.push_back(method);
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const char* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string caller = sender.substr(1);
    for (char& c : caller)
      if (c == '.') c = '_';
    const std::string request = std::string(kPortalPath) + "/request/" + caller + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (method == "CreateSession") {
      const char* name = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &name);
      session_ = std::string(kPortalPath) + "/session/" + caller + "/" + name;
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session_.c_str()));
    } else {
      GVariant* list = g_variant_get_child_value(parameters, 1);
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const char* id = nullptr;
      GVariant* properties = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        const char* trigger = "";
        g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
        triggers[id] = trigger;
        g_variant_unref(properties);
      }
      g_variant_unref(list);
      g_variant_builder_add(&results, "{sv}", "shortcuts", bound());
    }
    g_variant_unref(options);
    GVariant* answer = g_variant_builder_end(&results);
    const std::optional<guint32> code = responses[method];
    if (!code) {
      g_variant_unref(g_variant_ref_sink(answer));
      return;
    }
    g_dbus_connection_emit_signal(connection_, sender.c_str(), request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", *code, answer), nullptr);
  }

  GDBusConnection* connection_ = nullptr;
  std::string session_;
};

class PortalShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::session_bus(); }

  std::unique_ptr<PortalShortcuts> start() {
    std::vector<LauncherShortcut> shortcuts;
    for (const char* s : kLauncherShortcuts) shortcuts.push_back({s, s, State::waiting, ""});
    return PortalShortcuts::start(
        shortcuts, [this](const LauncherShortcut& s) { states[s.shortcut] = s; }, &on_press, kWaits);
  }
  // Runs the main loop until `condition` holds.
  ::testing::AssertionResult until(const std::function<bool()>& condition, std::string_view what) {
    return test_wait::until(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return condition();
        },
        what, kLimit);
  }
  bool settled(const char* shortcut) {
    return states.count(shortcut) != 0 && states[shortcut].status != State::waiting;
  }

  std::map<std::string, LauncherShortcut> states;
  int presses = 0;
  std::function<void()> on_press = [this] { ++presses; };
};

GVariant* activated(const std::string& session, const char* id) {
  return g_variant_new("(ost@a{sv})", session.c_str(), id, guint64(0),
                       g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

TEST_F(PortalShortcutsTest, BindsThroughThePortalAndOnlyItsOwnSessionsSignalsAct) {
  FakePortal portal(std::map<std::string, std::string>{{kSuperD, "Meta+Shift+D"}});
  auto shortcuts = start();
  ASSERT_TRUE(until([&] { return states.size() == 2 && !states["Alt+Space"].problem.empty(); }, "both states"));
  // Offered in the portal's syntax, Command as the logo key.
  EXPECT_EQ(portal.triggers[kAltSpace], "ALT+space");
  EXPECT_EQ(portal.triggers[kSuperD], "LOGO+SHIFT+d");
  // The one with a key is registered under the key the desktop names; the
  // other waits for the user to give it one in the desktop's settings.
  EXPECT_EQ(states["CommandOrControl+Shift+D"].status, State::registered);
  EXPECT_EQ(states["CommandOrControl+Shift+D"].label, "Meta+Shift+D");
  EXPECT_EQ(states["Alt+Space"].status, State::waiting);
  EXPECT_NE(states["Alt+Space"].problem.find("shortcut settings"), std::string::npos);

  // Signals of another application's session, and a press of a shortcut the
  // app does not have, do nothing; then the app's own press shows the
  // launcher, and every signal before it has been handled.
  const std::string other = std::string(kPortalPath) + "/session/1_99/dovrin";
  std::map<std::string, std::string> elsewhere{{kAltSpace, "Alt+Space"}, {kSuperD, "Ctrl+Alt+D"}};
  portal.emit("Activated", activated(other, kSuperD));
  portal.emit("ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", other.c_str(), [&] {
                std::swap(portal.keys, elsewhere);
                GVariant* list = portal.bound();
                std::swap(portal.keys, elsewhere);
                return list;
              }()));
  portal.emit("Activated", activated(portal.session(), "elsewhere"));
  portal.emit("Activated", activated(portal.session(), kSuperD));
  ASSERT_TRUE(until([&] { return presses > 0; }, "the press of the app's own shortcut"));
  EXPECT_EQ(presses, 1) << "a press of another session's shortcut showed the launcher";
  EXPECT_EQ(states["Alt+Space"].status, State::waiting) << "another session's key registered it";
  EXPECT_EQ(states["CommandOrControl+Shift+D"].label, "Meta+Shift+D") << "another session's key renamed it";

  // The user gives the other a key in the desktop's settings.
  portal.keys[kAltSpace] = "Alt+Space";
  portal.emit("ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", portal.session().c_str(), portal.bound()));
  EXPECT_TRUE(until([&] { return states["Alt+Space"].status == State::registered; }, "the key given later"));
}

// Each way the portal can end a request, or leave it without an answer,
// ends in a state of its own with a message of its own, within the waits.
TEST_F(PortalShortcutsTest, EachAnswerAndEachSilenceOfThePortalEndsInItsOwnState) {
  const struct Case {
    const char* name;
    std::optional<guint32> session, bind;
    std::map<std::string, std::string> keys;
    State alt_space, super_d;
    const char* problem;  // in Alt+Space's
  } cases[] = {
      {"the session never answered",
       std::nullopt,
       0u,
       {},
       State::unavailable,
       State::unavailable,
       "did not answer in 300 ms"},
      {"the session refused", 2u, 0u, {}, State::unavailable, State::unavailable, "gave no shortcut session"},
      {"the binding never answered",
       0u,
       std::nullopt,
       {},
       State::unconfirmed,
       State::unconfirmed,
       "did not confirm it in 300 ms"},
      {"the desktop's dialog cancelled", 0u, 1u, {}, State::unconfirmed, State::unconfirmed, "dialog was cancelled"},
      {"the binding ended otherwise", 0u, 2u, {}, State::unavailable, State::unavailable, "(response 2)"},
      // KDE Plasma: one has a key, the other never gets one.
      {"one key given, the other never",
       0u,
       0u,
       {{kSuperD, "Meta+Shift+D"}},
       State::unconfirmed,
       State::registered,
       "did not confirm it in 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    states.clear();
    FakePortal portal(c.keys);
    portal.responses = {{"CreateSession", c.session}, {"BindShortcuts", c.bind}};
    auto shortcuts = start();
    ASSERT_TRUE(until([&] { return settled("Alt+Space") && settled("CommandOrControl+Shift+D"); },
                      "both shortcuts out of waiting"));
    EXPECT_EQ(states["Alt+Space"].status, c.alt_space);
    EXPECT_EQ(states["CommandOrControl+Shift+D"].status, c.super_d);
    EXPECT_NE(states["Alt+Space"].problem.find(c.problem), std::string::npos) << states["Alt+Space"].problem;
    if (c.alt_space != State::registered) {
      EXPECT_NE(states["Alt+Space"].problem.find("dovrin --launcher"), std::string::npos)
          << states["Alt+Space"].problem;
    }
  }
}

TEST_F(PortalShortcutsTest, WithoutThePortalEachSaysHowElseToReachTheLauncher) {
  auto shortcuts = start();
  ASSERT_TRUE(until([&] { return states.size() == 2; }, "both states"));
  for (const auto& [shortcut, state] : states) {
    EXPECT_EQ(state.status, State::unavailable) << shortcut;
    EXPECT_NE(state.problem.find("dovrin --launcher"), std::string::npos) << state.problem;
    EXPECT_EQ(state.problem.find("tray"), std::string::npos) << state.problem;
  }
}

}  // namespace
}  // namespace kavel::desktop
