#include "framework/desktop/single_instance.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace kavel::desktop {

namespace {

constexpr const char* kLauncherAction = "launcher";

// The owner of `name` on the bus, or "" when it has none.
std::string name_owner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return "";
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

// "process 1234 (dovrin-desktop)", or "an unknown process".
std::string owner_process(GDBusConnection* bus, const std::string& owner, uint32_t* pid_out) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", owner.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return "an unknown process";
  uint32_t pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  *pid_out = pid;
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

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

std::string application_object_path(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

SingleInstance::Claim SingleInstance::claim(const std::string& id, const std::string& startup_id, Ask ask,
                                            std::function<void()> on_activate, std::function<void()> on_launcher) {
  on_activate_ = std::move(on_activate);
  on_launcher_ = std::move(on_launcher);
  // Without a bus GApplication registers anyway, as a lone instance; the
  // bus is asked first so that the reason can be told.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "single instance off (no session bus): %s\n", error->message);
    g_error_free(error);
    return Claim::off;
  }
  // A running instance is asked directly, with a deadline: GApplication's
  // own way in for a later start waits for the owner without one.
  Claim claim = Claim::primary;
  if (!name_owner(bus, id).empty()) {
    claim = hand_over(bus, id, startup_id, ask);
  } else if (!become_primary(id, &error)) {
    std::fprintf(stderr, "single instance off (no session bus): %s\n", error->message);
    g_error_free(error);
    claim = Claim::off;
  } else if (g_application_get_is_remote(G_APPLICATION(application_))) {
    claim = hand_over(bus, id, startup_id, ask);  // another start took the name first
  }
  g_object_unref(bus);  // the shared connection, which GApplication holds too
  return claim;
}

bool SingleInstance::become_primary(const std::string& id, GError** error) {
  // GtkApplication rather than GApplication: it takes the launcher's startup
  // id from a later start, so the window that comes up may take the focus.
  application_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* instance = static_cast<SingleInstance*>(self);
                     if (instance->on_activate_) instance->on_activate_();
                   }),
                   this);
  GSimpleAction* launcher = g_simple_action_new(kLauncherAction, nullptr);
  g_signal_connect(launcher, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                     auto* instance = static_cast<SingleInstance*>(self);
                     if (instance->on_launcher_) instance->on_launcher_();
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(launcher));
  g_object_unref(launcher);
  return g_application_register(G_APPLICATION(application_), nullptr, error);
}

SingleInstance::Claim SingleInstance::hand_over(GDBusConnection* bus, const std::string& id,
                                                const std::string& startup_id, Ask ask) {
  // What GtkApplication reads to let the shown window take the focus.
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  if (!startup_id.empty()) {
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id.c_str()));
    g_variant_builder_add(&platform, "{sv}", "activation-token", g_variant_new_string(startup_id.c_str()));
  }
  GVariant* parameters = ask == Ask::launcher
                             ? g_variant_new("(s@ava{sv})", kLauncherAction,
                                             g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0), &platform)
                             : g_variant_new("(a{sv})", &platform);
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, id.c_str(), application_object_path(id).c_str(), "org.freedesktop.Application",
                                  ask == Ask::launcher ? "ActivateAction" : "Activate", parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return Claim::handed_over;
  }
  const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_dbus_error_strip_remote_error(error);
  const std::string owner = name_owner(bus, id);
  uint32_t pid = 0;
  const std::string process = owner.empty() ? "a process that has since ended" : owner_process(bus, owner, &pid);
  const std::string kill = pid != 0 ? "`kill " + std::to_string(pid) + "`" : "its process";
  if (timed_out) {
    problem_ = "Another Dovrin holds this catalogue's name on the session bus (" + id + ", " + process +
               ") but did not answer within " + std::to_string(kHandOverTimeoutMs / 1000) +
               " seconds. It may be stuck. End it (" + kill +
               ", or `kill -9` if that does not help), then start "
               "Dovrin again.";
  } else {
    problem_ = "The session bus name of this catalogue (" + id + ") is held by " + process +
               ", which did not accept the request to show Dovrin: " + error->message + ". End that program (" + kill +
               ") and start Dovrin again.";
  }
  g_error_free(error);
  return Claim::unanswered;
}

}  // namespace kavel::desktop
