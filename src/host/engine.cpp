#include "host/engine.h"

#include <gtk/gtk.h>

#include "commands/runner/subprocess.h"
#include "host/host_callbacks.h"

namespace kavel::host {

namespace {
halvane_app_t app = nullptr;
halvane_config_t config = nullptr;

bool any_window_active() {
  bool active = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr && !active; w = w->next) active = gtk_window_is_active(GTK_WINDOW(w->data));
  g_list_free(windows);
  return active;
}
}  // namespace

halvane_app_t engine_app() { return app; }

bool start_engine() {
  if (app != nullptr) return true;
  static char product[] = "Dovrin";
  char* argv[] = {product, nullptr};
  if (halvane_init(1, argv) != 0) return false;
  // The desktop's double-click interval, for `click-repeat-interval = 0`.
  gint double_click_ms = 0;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &double_click_ms, nullptr);
  halvane_set_double_click_interval(double_click_ms > 0 ? uint32_t(double_click_ms) : 0);
  // The terminal's shell is the one project commands run in.
  halvane_set_default_shell(login_shell().c_str());
  config = halvane_config_new();
  if (config == nullptr) return false;
  // Both log their own failures; the defaults serve then.
  halvane_config_load_default_files(config);
  halvane_config_finalize(config);
  halvane_host_callbacks callbacks = kHostCallbacks;
  app = halvane_app_new(&callbacks, config);
  if (app == nullptr) {
    // The next start makes a configuration of its own.
    halvane_config_free(config);
    config = nullptr;
    return false;
  }
  halvane_app_set_focus(app, any_window_active());
  return true;
}

void update_engine_focus() {
  if (app != nullptr) halvane_app_set_focus(app, any_window_active());
}

}  // namespace kavel::host
