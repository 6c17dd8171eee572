// The tray icon of desktop mode (libayatana-appindicator3, GTK): kept apart
// from the tray's state so that headless runs never load those libraries.
#include "commands/tray/tray_icon.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <filesystem>

#include "commands/tray/accelerator.h"
#include "commands/tray/desktop.h"
#include "common/main_loop.h"
#include "commands/tray/tray_actions.h"
#include "common/app_error.h"

namespace kavel {

namespace {

constexpr const char* kTrayId = "dovrin-tray";
constexpr const char* kIdKey = "dovrin-menu-id";

void on_activate(GtkMenuItem* item, gpointer app_pointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (id == nullptr) return;
  try {
    handle_menu_event(*static_cast<App*>(app_pointer), id);
  } catch (const AppError& e) {
    std::fprintf(stderr, "tray menu error: %s\n", e.text().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tray menu error: %s\n", e.what());
  }
}

GtkWidget* render(App& app, const TrayMenu& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& i : items) {
    GtkWidget* widget = nullptr;
    if (i.kind == TrayMenuItem::Kind::separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(i.label.c_str());
      gtk_widget_set_sensitive(widget, i.enabled);
      if (i.kind == TrayMenuItem::Kind::submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), render(app, i.children));
      } else {
        g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(i.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), &app);
      }
      if (auto accel = gtk_accelerator(i.accelerator)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accel->c_str(), &key, &mods);
        // Through an accelerator group, not only the label: the D-Bus menu
        // that the panel shows reads the item's shortcut from there. One
        // group for the life of the tray, as the D-Bus menu still looks at
        // the group of a replaced menu while it lets go of that menu.
        static GtkAccelGroup* group = gtk_accel_group_new();
        if (key != 0) {
          gtk_menu_set_accel_group(GTK_MENU(menu), group);
          gtk_widget_add_accelerator(widget, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
        }
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The embedded icon decoded; on failure the default window icon, or none.
GdkPixbuf* tray_pixbuf() {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader != nullptr && gdk_pixbuf_loader_write(loader, kTrayIconPng, kTrayIconPngSize, &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    GdkPixbuf* pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    g_object_unref(loader);
    return pixbuf;
  }
  std::fprintf(stderr, "tray icon load error: %s\n", error != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  if (loader != nullptr) {
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
  GList* defaults = gtk_window_get_default_icon_list();
  GdkPixbuf* fallback = defaults != nullptr ? GDK_PIXBUF(g_object_ref(defaults->data)) : nullptr;
  g_list_free(defaults);
  return fallback;
}

// AppIndicator takes icons from files: the icon is written to the data
// directory ("tray/dovrin-tray.png", replaced whole). Returns the file, or
// nothing when there is no icon.
std::optional<std::filesystem::path> write_icon(GdkPixbuf* pixbuf) {
  if (pixbuf == nullptr) return std::nullopt;
  std::filesystem::path dir = app_data_dir() / "tray";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string partial = (dir / (std::string(kTrayId) + ".png.partial")).string();
  std::string final_path = (dir / (std::string(kTrayId) + ".png")).string();
  GError* error = nullptr;
  if (ec || !gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &error, nullptr) ||
      std::rename(partial.c_str(), final_path.c_str()) != 0) {
    std::fprintf(stderr, "tray icon load error: %s\n",
                 error != nullptr ? error->message : ("cannot write " + final_path).c_str());
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  return std::filesystem::path(final_path);
}

}  // namespace

void setup_tray(App& app) {
  Desktop* desktop = app.desktop();
  if (desktop == nullptr) throw AppError::other("the tray needs a desktop session");
  TrayMenu menu = build_tray_menu(app.db(), app.procs());

  AppIndicator* indicator = nullptr;
  run_on_main_loop([&] {
    // The indicator speaks D-Bus only; without a session bus there is nowhere
    // to show it (and the library fails on its own idle callbacks).
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      std::fprintf(stderr, "tray icon unavailable: %s\n", error->message);
      g_error_free(error);
      return;
    }
    g_object_unref(bus);
    GdkPixbuf* pixbuf = tray_pixbuf();
    auto icon_file = write_icon(pixbuf);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      // Without a panel that hosts indicators the library falls back to a
      // GTK status icon, which exists on X11 only: elsewhere it just calls
      // GTK with no widget. There the indicator waits for a panel instead.
      auto* indicator_class = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
      indicator_class->fallback = nullptr;
      g_type_class_unref(indicator_class);
    }
    // An absolute file name is taken as the icon itself.
    indicator = app_indicator_new(kTrayId, icon_file ? icon_file->c_str() : "",
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, "Dovrin");
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  });
  std::shared_ptr<AppIndicator> shown;
  if (indicator != nullptr) shown.reset(indicator, [](AppIndicator* i) { g_object_unref(i); });
  auto state = std::make_shared<TrayState>(app, [&app, shown](const TrayMenu& items) {
    if (!shown) return;
    run_on_main_loop([&] {
      GtkWidget* widget = render(app, items);
      g_object_ref_sink(widget);
      app_indicator_set_menu(shown.get(), GTK_MENU(widget));
      g_object_unref(widget);
    });
  });
  state->set_menu(std::move(menu));
  desktop->tray = std::move(state);
}

}  // namespace kavel
