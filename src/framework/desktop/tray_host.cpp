/*
 * Reads one boolean property over D-Bus. The blocking call does the work; the asynchronous one
 * runs it on a worker and posts the result back to the main loop.
 */
#include "framework/desktop/tray_host.h"

#include <gio/gio.h>

#include "common/main_loop.h"
#include "framework/worker_pool.h"

namespace kavel::desktop {

namespace {
constexpr int kAnswerMs = 3000;
}  // namespace

bool tray_host_registered() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // With auto-start off, asking never launches a watcher: if none is running the call fails and
  // reply is null.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr, nullptr);
  // The session bus connection is shared by the process; this gives back only our reference.
  g_object_unref(bus);
  bool host = false;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Properties.Get can wrap a value of any type, so the type is checked before it is read.
    host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  return host;
}

void ask_for_tray_host(std::function<void(bool)> answer) {
  framework::run_on_worker([answer = std::move(answer)] {
    const bool host = tray_host_registered();
    post_to_main_loop([answer, host] { answer(host); }, Post::later);
  });
}

}  // namespace kavel::desktop
