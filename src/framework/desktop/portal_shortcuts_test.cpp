#include "framework/desktop/portal_shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "framework/desktop/testing/session_bus.h"
#include "test_wait.h"

namespace kavel::desktop {
namespace {

using State = LauncherShortcut::State;

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// The desktop portal as KDE Plasma's answers: a session, then the shortcuts
// that have a key (`keys`: id to the key's description); the others wait
// for the user. Runs on the test's main loop.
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

  // Sends a signal of the interface for the session.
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

 private:
  void call(const std::string& sender, const std::string& method, GVariant* parameters,
            GDBusMethodInvocation* invocation) {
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
    g_dbus_connection_emit_signal(connection_, sender.c_str(), request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)), nullptr);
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
        shortcuts, [this](const LauncherShortcut& s) { states[s.shortcut] = s; }, &on_press);
  }
  // Runs the main loop until `condition` holds.
  bool until(const std::function<bool()>& condition) {
    return test_wait::until([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  std::map<std::string, LauncherShortcut> states;
  int presses = 0;
  std::function<void()> on_press = [this] { ++presses; };
};

TEST_F(PortalShortcutsTest, BindsThroughThePortalAndShowsOnItsActivation) {
  FakePortal portal(std::map<std::string, std::string>{{"launcher-commandorcontrol-shift-d", "Meta+Shift+D"}});
  auto shortcuts = start();
  ASSERT_TRUE(until([&] { return states.size() == 2 && !states["Alt+Space"].problem.empty(); }));
  // Offered in the portal's syntax, Command as the logo key.
  EXPECT_EQ(portal.triggers["launcher-alt-space"], "ALT+space");
  EXPECT_EQ(portal.triggers["launcher-commandorcontrol-shift-d"], "LOGO+SHIFT+d");
  // The one with a key is registered under the key the desktop names; the
  // other waits for the user to give it one in the desktop's settings.
  EXPECT_EQ(states["CommandOrControl+Shift+D"].status, State::registered);
  EXPECT_EQ(states["CommandOrControl+Shift+D"].label, "Meta+Shift+D");
  EXPECT_EQ(states["Alt+Space"].status, State::waiting);
  EXPECT_NE(states["Alt+Space"].problem.find("shortcut settings"), std::string::npos);

  // A press of a bound shortcut shows the launcher; one the app does not have does nothing.
  portal.emit("Activated", g_variant_new("(ost@a{sv})", portal.session().c_str(), "elsewhere", guint64(0),
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  portal.emit("Activated", g_variant_new("(ost@a{sv})", portal.session().c_str(), "launcher-commandorcontrol-shift-d",
                                         guint64(0), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  ASSERT_TRUE(until([&] { return presses > 0; }));
  EXPECT_EQ(presses, 1);

  // The user gives the other a key in the desktop's settings.
  portal.keys["launcher-alt-space"] = "Alt+Space";
  portal.emit("ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", portal.session().c_str(), portal.bound()));
  EXPECT_TRUE(until([&] { return states["Alt+Space"].status == State::registered; }));
}

TEST_F(PortalShortcutsTest, WithoutThePortalEachSaysHowElseToReachTheLauncher) {
  auto shortcuts = start();
  ASSERT_TRUE(until([&] { return states.size() == 2; }));
  for (const auto& [shortcut, state] : states) {
    EXPECT_EQ(state.status, State::unavailable) << shortcut;
    EXPECT_NE(state.problem.find("dovrin --launcher"), std::string::npos) << state.problem;
  }
}

}  // namespace
}  // namespace kavel::desktop
