#include "framework/desktop/single_instance.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

namespace kavel::desktop {

namespace {

// What a later start asks for: actions rather than Activate, so that an
// instance that has taken them away (it quits) answers with an error.
constexpr const char* kMainWindowAction = "main-window";
constexpr const char* kLauncherAction = "launcher";
// How many times a later start asks again after the owner of the name went.
constexpr int kClaims = 4;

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

// The actions the instance behind `id` offers, or none when it cannot be asked.
std::optional<std::vector<std::string>> actions_of(GDBusConnection* bus, const std::string& id) {
  GVariant* reply = g_dbus_connection_call_sync(bus, id.c_str(), application_object_path(id).c_str(), "org.gtk.Actions",
                                                "List", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  std::vector<std::string> names;
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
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
  // own way in for a later start waits for the owner without one. One that
  // quits, or ends while it is asked, leaves the name to this start.
  Claim claim = Claim::unanswered;
  for (int attempt = 0; attempt < kClaims; ++attempt) {
    if (name_owner(bus, id).empty()) {
      if (!become_primary(id, &error)) {
        std::fprintf(stderr, "single instance off (no session bus): %s\n", error->message);
        g_error_free(error);
        claim = Claim::off;
        break;
      }
      claim = Claim::primary;
      if (!g_application_get_is_remote(G_APPLICATION(application_))) break;
      // Another start took the name first.
    }
    const Answer answer = hand_over(bus, id, startup_id, ask);
    claim = answer == Answer::shown ? Claim::handed_over : Claim::unanswered;
    if (answer == Answer::shown || answer == Answer::refused) break;
    if (answer == Answer::quitting && !released(bus, id)) {
      uint32_t pid = 0;
      const std::string owner = name_owner(bus, id);
      const std::string process = owner.empty() ? "a process" : owner_process(bus, owner, &pid);
      heading_ = "Dovrin is still quitting";
      problem_ = "The Dovrin that runs on this catalogue (" + process + ") is quitting but has not ended within " +
                 std::to_string(kQuitWaitMs / 1000) + " seconds. End it (" +
                 (pid != 0 ? "`kill " + std::to_string(pid) + "`" : std::string("its process")) +
                 ", or `kill -9` if that does not help), then start Dovrin again.";
      break;
    }
  }
  g_object_unref(bus);  // the shared connection, which GApplication holds too
  return claim;
}

void SingleInstance::stop_answering() {
  if (application_ == nullptr || g_application_get_is_remote(G_APPLICATION(application_))) return;
  for (const char* action : {kMainWindowAction, kLauncherAction})
    g_action_map_remove_action(G_ACTION_MAP(application_), action);
}

bool SingleInstance::released(GDBusConnection* bus, const std::string& id) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  struct Wait {
    GMainLoop* loop;
    bool released = false;
  } wait{g_main_loop_new(context, FALSE)};
  // Told at once when the name has no owner already.
  const guint watch = g_bus_watch_name_on_connection(
      bus, id.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      +[](GDBusConnection*, const char*, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->released = true;
        g_main_loop_quit(w->loop);
      },
      &wait, nullptr);
  GSource* deadline = g_timeout_source_new(kQuitWaitMs);
  g_source_set_callback(
      deadline,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      wait.loop, nullptr);
  g_source_attach(deadline, context);
  g_main_loop_run(wait.loop);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_bus_unwatch_name(watch);
  g_main_loop_unref(wait.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return wait.released;
}

bool SingleInstance::become_primary(const std::string& id, GError** error) {
  // GtkApplication rather than GApplication: it takes the launcher's startup
  // id from a later start, so the window that comes up may take the focus.
  // (One made before that found another start first stays, unused.)
  application_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* instance = static_cast<SingleInstance*>(self);
                     if (instance->on_activate_) instance->on_activate_();
                   }),
                   this);
  GSimpleAction* main_window = g_simple_action_new(kMainWindowAction, nullptr);
  g_signal_connect(main_window, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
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
  for (GSimpleAction* action : {main_window, launcher}) {
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
    g_object_unref(action);
  }
  return g_application_register(G_APPLICATION(application_), nullptr, error);
}

SingleInstance::Answer SingleInstance::hand_over(GDBusConnection* bus, const std::string& id,
                                                 const std::string& startup_id, Ask ask) {
  const std::string asked_owner = name_owner(bus, id);
  // What GtkApplication reads to let the shown window take the focus.
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  if (!startup_id.empty()) {
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id.c_str()));
    g_variant_builder_add(&platform, "{sv}", "activation-token", g_variant_new_string(startup_id.c_str()));
  }
  const char* action = ask == Ask::launcher ? kLauncherAction : kMainWindowAction;
  GVariant* platform_data = g_variant_ref_sink(g_variant_builder_end(&platform));
  auto call = [&](const char* method, GVariant* parameters, GError** error) {
    GVariant* reply = g_dbus_connection_call_sync(bus, id.c_str(), application_object_path(id).c_str(),
                                                  "org.freedesktop.Application", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, error);
    if (reply != nullptr) g_variant_unref(reply);
    return reply != nullptr;
  };
  GError* error = nullptr;
  bool shown = call(
      "ActivateAction",
      g_variant_new("(s@av@a{sv})", action, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0), platform_data),
      &error);
  if (!shown && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
    // No such action: the instance took its actions away as it quits, or it
    // is an earlier Dovrin, which shows its window on Activate.
    const auto actions = actions_of(bus, id);
    const bool earlier = actions && std::find(actions->begin(), actions->end(), kLauncherAction) != actions->end();
    if (!earlier) {
      g_error_free(error);
      g_variant_unref(platform_data);
      std::fprintf(stderr, "dovrin: the running Dovrin is quitting; this one starts once it has ended\n");
      return Answer::quitting;
    }
    if (ask == Ask::main_window) {
      g_clear_error(&error);
      shown = call("Activate", g_variant_new("(@a{sv})", platform_data), &error);
    }
  }
  g_variant_unref(platform_data);
  if (shown) return Answer::shown;
  const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_dbus_error_strip_remote_error(error);
  const std::string owner = name_owner(bus, id);
  if (!timed_out && owner != asked_owner) {
    g_error_free(error);
    return Answer::gone;  // it ended while it was asked: the name may be free
  }
  uint32_t pid = 0;
  const std::string process = owner.empty() ? "a process that has since ended" : owner_process(bus, owner, &pid);
  const std::string kill = pid != 0 ? "`kill " + std::to_string(pid) + "`" : "its process";
  heading_ = "Dovrin is already running but does not answer";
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
  return Answer::refused;
}

}  // namespace kavel::desktop
