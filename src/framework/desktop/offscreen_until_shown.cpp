/*
 * Parks the content in an offscreen window of the given size, then moves it into the real window
 * on that window's first "show" and destroys the offscreen one.
 */
#include "framework/desktop/offscreen_until_shown.h"

namespace kavel::desktop {

namespace {

void move_in(GtkWidget* window, gpointer data) {
  auto* offscreen = static_cast<GtkWidget*>(data);
  // Once only: `offscreen` is gone after this call, so a later show must not come here.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(move_in), data);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(offscreen));
  if (content != nullptr) {
    // The container drops its reference on removal; this one keeps the content alive until
    // `window` takes its own.
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(offscreen), content);
    gtk_container_add(GTK_CONTAINER(window), content);
    g_object_unref(content);
  }
  gtk_widget_destroy(offscreen);
}

}  // namespace

void draw_offscreen_until_shown(GtkWindow* window, GtkWidget* content, int width, int height) {
  GtkWidget* offscreen = gtk_offscreen_window_new();
  gtk_widget_set_size_request(offscreen, width, height);
  gtk_container_add(GTK_CONTAINER(offscreen), content);
  gtk_widget_show(offscreen);
  g_signal_connect(window, "show", G_CALLBACK(move_in), offscreen);
}

}  // namespace kavel::desktop
