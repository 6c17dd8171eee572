#include "framework/desktop/popup_theme.h"

#include "common/main_loop.h"

namespace kavel::desktop {

namespace {

void add_provider(GtkWidget* widget, gpointer provider) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), add_provider, provider);
}

// The current theme's dark variant, as GTK loads it for its dark preference.
GtkCssProvider* dark_variant(GtkWidget* widget) {
  char* theme = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-theme-name", &theme, nullptr);
  GtkCssProvider* provider = gtk_css_provider_get_named(theme != nullptr ? theme : "Adwaita", "dark");
  g_free(theme);
  return provider;
}

struct Watch {
  GtkWidget* view;
  gulong hook;
};

// WebKit's pop-up is a popup-type window attached to the view; it is given
// the dark variant as it maps, before it draws.
gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (!GTK_IS_WINDOW(object)) return TRUE;
  GtkWindow* window = GTK_WINDOW(object);
  if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_window_get_attached_to(window) == watch->view)
    add_provider(GTK_WIDGET(window), dark_variant(watch->view));
  return TRUE;
}

gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu*, GdkEvent*, GdkRectangle*, gpointer data) {
  if (!*static_cast<const bool*>(data)) return FALSE;
  // WebKit opens its pop-up once this handler returns, within the same turn
  // of the main loop: the watch ends on the next turn.
  auto* watch = new Watch{GTK_WIDGET(g_object_ref(view)), 0};
  watch->hook = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, watch, nullptr);
  post_to_main_loop(
      [watch] {
        g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), watch->hook);
        g_object_unref(watch->view);
        delete watch;
      },
      Post::when_idle);
  return FALSE;
}

}  // namespace

void popups_follow_page(WebKitWebView* view, const bool* dark) {
  g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), const_cast<bool*>(dark));
}

}  // namespace kavel::desktop
