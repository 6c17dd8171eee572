#include "framework/desktop/tray_host.h"

#include <gio/gio.h>

namespace kavel::desktop {

void ask_for_tray_host(std::function<void(bool)> answer) {
  auto* pending = new std::function<void(bool)>(std::move(answer));
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<std::function<void(bool)>*>(data);
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (bus == nullptr) {
          (*answer)(false);
          delete answer;
          return;
        }
        g_dbus_connection_call(
            bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* answer = static_cast<std::function<void(bool)>*>(data);
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              bool host = false;
              if (reply != nullptr) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
                g_variant_unref(value);
                g_variant_unref(reply);
              }
              (*answer)(host);
              delete answer;
            },
            answer);
        g_object_unref(bus);
      },
      pending);
}

}  // namespace kavel::desktop
