#include "commands/tray/launcher_keys.h"

#include <vector>

namespace kavel {

namespace {

constexpr const char* kKeys = "dovrin-launcher-keys";

struct HeldKeys {
  GtkWidget* page = nullptr;
  bool holding = false;
  std::vector<GdkEvent*> keys;

  void drop() {
    for (GdkEvent* key : keys) gdk_event_free(key);
    keys.clear();
  }
  ~HeldKeys() { drop(); }
};

HeldKeys* held_keys(GtkWindow* window) { return static_cast<HeldKeys*>(g_object_get_data(G_OBJECT(window), kKeys)); }

// Connected before GtkWindow's own handler, which hands the key to the
// focused widget: a kept key goes nowhere else.
gboolean on_key(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* held = static_cast<HeldKeys*>(data);
  if (!held->holding) return FALSE;
  held->keys.push_back(gdk_event_copy(event));
  return TRUE;
}

// Hidden before its page was ready: what was typed was meant for a launcher
// that is gone.
void on_hide(GtkWidget*, gpointer data) {
  auto* held = static_cast<HeldKeys*>(data);
  held->holding = false;
  held->drop();
}

}  // namespace

void attach_launcher_keys(GtkWindow* window, GtkWidget* page) {
  auto* held = new HeldKeys;
  held->page = page;
  g_object_set_data_full(G_OBJECT(window), kKeys, held, [](gpointer data) { delete static_cast<HeldKeys*>(data); });
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), held);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), held);
  g_signal_connect(window, "hide", G_CALLBACK(on_hide), held);
}

void hold_launcher_keys(GtkWindow* window) {
  if (HeldKeys* held = held_keys(window)) held->holding = true;
}

void give_launcher_keys(GtkWindow* window) {
  HeldKeys* held = held_keys(window);
  if (held == nullptr || !held->holding) return;
  held->holding = false;
  // The page takes keys only while it has the window's focus.
  gtk_widget_grab_focus(held->page);
  std::vector<GdkEvent*> keys;
  keys.swap(held->keys);
  for (GdkEvent* key : keys) {
    gtk_widget_event(held->page, key);
    gdk_event_free(key);
  }
}

}  // namespace kavel
