#include "framework/desktop/single_instance.h"

#include <cinttypes>
#include <cstdio>

namespace kavel::desktop {

std::string application_id(const std::filesystem::path& data_dir, const std::filesystem::path& default_dir) {
  const std::string folder = data_dir.lexically_normal().string();
  if (folder == default_dir.lexically_normal().string()) return kApplicationId;
  // FNV-1a: stable across builds and runs, unlike std::hash.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : folder) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char suffix[24];
  // An element of a bus name must not start with a digit.
  std::snprintf(suffix, sizeof suffix, ".d%016" PRIx64, hash);
  return kApplicationId + std::string(suffix);
}

SingleInstance::Claim SingleInstance::claim(const std::string& id, const std::string& startup_id,
                                            std::function<void()> on_activate) {
  on_activate_ = std::move(on_activate);
  // GtkApplication rather than GApplication: it carries the launcher's
  // startup id across, so the window that comes up may take the focus.
  application_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* instance = static_cast<SingleInstance*>(self);
                     if (instance->on_activate_) instance->on_activate_();
                   }),
                   this);
  // Without a bus GApplication registers anyway, as a lone instance; the
  // bus is asked first so that the reason can be told.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  const bool registered = bus != nullptr && g_application_register(G_APPLICATION(application_), nullptr, &error);
  if (bus != nullptr) g_object_unref(bus);  // the shared connection, which GApplication holds too
  if (!registered) {
    std::fprintf(stderr, "single instance off (no session bus): %s\n", error->message);
    g_error_free(error);
    return Claim::Off;
  }
  if (!g_application_get_is_remote(G_APPLICATION(application_))) return Claim::Primary;
  // GtkApplication sends the launcher's id from the environment, where GTK's
  // start took it away.
  if (!startup_id.empty()) g_setenv("DESKTOP_STARTUP_ID", startup_id.c_str(), TRUE);
  g_application_activate(G_APPLICATION(application_));
  // The call is sent without waiting for its answer; it must leave before we exit.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_)))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return Claim::HandedOver;
}

}  // namespace kavel::desktop
