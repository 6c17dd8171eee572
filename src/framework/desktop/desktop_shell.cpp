#include "framework/desktop/desktop_shell.h"

#include <gdk/gdkwayland.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/tray/launcher.h"
#include "commands/tray/launcher_keys.h"
#include "common/main_loop.h"
#include "commands/tray/tray_actions.h"
#include "commands/tray/tray_icon.h"
#include "common/app_error.h"
#include "framework/desktop/expose_repaint.h"
#include "framework/desktop/keyboard_focus.h"
#include "framework/desktop/offscreen_until_shown.h"
#include "framework/desktop/page_compositing.h"
#include "framework/desktop/page_navigation.h"
#include "framework/desktop/popup_theme.h"
#include "framework/desktop/shortcuts.h"
#include "framework/desktop/startup_error_window.h"
#include "framework/desktop/tray_host.h"
#include "framework/desktop/web_context.h"
#include "framework/test_seam.h"
#include "framework/worker_pool.h"
#include "commands/external/external.h"
#ifdef KAVEL_HOST_HAS_SURFACE
#include "host/bridge_functions.h"
#include "host/host_terminals.h"
#endif

namespace kavel::desktop {

namespace {

// The work area of the monitor the window is on (else the primary one).
GdkRectangle work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                              : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

constexpr const char* kDesignSize = "dovrin-design-size";

// A window of one size (the launcher) takes its design's size where the
// work area holds it, and no more than the work area where it does not (a
// small output at scale 2), then its middle goes to the work area's. On
// Wayland no window places itself: the compositor does (see ask_to_be_centred).
void centre(GtkWindow* window) {
  GdkRectangle area = work_area(window);
  if (auto* design = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(window), kDesignSize));
      design != nullptr && area.width > 0 && area.height > 0)
    gtk_widget_set_size_request(GTK_WIDGET(window), std::min(design->width, area.width),
                                std::min(design->height, area.height));
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// GNOME Shell places a window that says it is a dialog at the middle of the
// output the user works on, and others where there is room, most often at a
// corner; the hint goes with each showing of the window (GTK sets it from
// the window only as it realizes it). Without GTK's grab: the rest of the
// application still takes input.
void ask_to_be_centred(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window != nullptr && GDK_IS_WAYLAND_WINDOW(gdk_window)) gdk_window_set_modal_hint(gdk_window, TRUE);
}

// A first size that fits the work area (a small screen, a panel), and a
// minimum no larger than it.
void fit_into_work_area(GtkWindow* window, const WindowDefinition& d) {
  GdkRectangle area = work_area(window);
  int width = d.width, height = d.height;
  GdkGeometry limits{};
  limits.min_width = d.min_width;
  limits.min_height = d.min_height;
  if (area.width > 0 && area.height > 0) {
    width = std::min(width, area.width);
    height = std::min(height, area.height);
    limits.min_width = std::min(limits.min_width, area.width);
    limits.min_height = std::min(limits.min_height, area.height);
  }
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (area.width > 0 && area.height > 0)
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// The page learns from its address whether the window manager draws the
// title bar ("native") or the page must offer its own drag strips ("custom").
std::string with_frame(const std::string& url, bool decorated) {
  size_t fragment = url.find('#');
  std::string base = url.substr(0, fragment);
  base += base.find('?') == std::string::npos ? "?" : "&";
  base += decorated ? "frame=native" : "frame=custom";
  return fragment == std::string::npos ? base : base + url.substr(fragment);
}

void focus(GtkWindow* window) {
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  // Without a window manager presenting does not move the keyboard focus.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window != nullptr && gdk_window_is_viewable(gdk_window)) gdk_window_focus(gdk_window, GDK_CURRENT_TIME);
}

void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// A link the page could not keep goes to the system's browser, as the page's
// own open_url would send it, off the main loop as that one is; a failure
// has nobody to tell but the log.
void open_outside(const std::string& url) {
  framework::run_on_worker_logged([url] { open_url(url); }, "could not open " + url);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

constexpr const char* kHideCheck = "dovrin-hide-check";
constexpr const char* kFocusedSinceShown = "dovrin-focused-since-shown";
constexpr const char* kFocusTime = "dovrin-focus-time";

void cancel_hide_check(GtkWidget* widget) {
  if (const guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), kHideCheck))) g_source_remove(id);
  g_object_set_data(G_OBJECT(widget), kHideCheck, nullptr);
}

// Shown again, the launcher forgets the focus it lost before: neither a check
// left from its hiding nor that focus-out arriving late may hide it.
void on_launcher_show(GtkWidget* widget, gpointer) {
  cancel_hide_check(widget);
  g_object_set_data(G_OBJECT(widget), kFocusedSinceShown, nullptr);
  g_object_set_data(G_OBJECT(widget), kFocusTime, GUINT_TO_POINTER(focus_time_now(GTK_WINDOW(widget))));
}

gboolean on_launcher_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  g_object_set_data(G_OBJECT(widget), kFocusedSinceShown, GINT_TO_POINTER(1));
  return FALSE;
}

// Ctrl+Q as GNOME and KDE applications take it: by the key's place on the
// first layout too, so that a Cyrillic or Greek layout still quits.
bool is_quit_key(const GdkEventKey* event) {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK) return false;
  if (gdk_keyval_to_lower(event->keyval) == GDK_KEY_q) return true;
  guint first_layout = 0;
  gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                      event->hardware_keycode, GdkModifierType(0), 0, &first_layout, nullptr, nullptr,
                                      nullptr);
  return gdk_keyval_to_unicode(event->keyval) > 0x7F && first_layout == GDK_KEY_q;
}

// What a later start says when the running instance does not answer (or
// does not end): on standard error, and in a window for a start from a menu.
void tell_unanswered(const std::string& heading, const std::string& problem) {
  std::fprintf(stderr, "dovrin: %s\n", problem.c_str());
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", problem.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Dovrin: the running Dovrin does not answer");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

std::unique_ptr<DesktopShell> DesktopShell::open(int& argc, char**& argv, bool launcher) {
  AppContext context = app_context_on_own_thread();
  // The window class (X11) and application id (Wayland) that the desktop
  // entry names; GTK takes both from the program's name.
  g_set_prgname(kApplicationId);
  // GTK takes the launcher's id out of the environment as it starts.
  std::string startup_id;
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
    if (const char* value = std::getenv(name); startup_id.empty() && value != nullptr) startup_id = value;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display; running headless\n");
    return nullptr;
  }
  gdk_set_program_class(kApplicationId);
  auto shell = std::unique_ptr<DesktopShell>(new DesktopShell(std::move(context)));
  shell->startup_id_ = std::move(startup_id);
  shell->launcher_asked_ = launcher;
  return shell;
}

DesktopShell::DesktopShell(AppContext context) : context_(std::move(context)) {
  dialogs_ = std::make_unique<framework::GtkDialogHost>([this](const std::string& label) { return window(label); });
}

DesktopShell::~DesktopShell() { shutdown(); }

std::optional<int> DesktopShell::claim_instance(const std::filesystem::path& data_dir) {
  const char* home = std::getenv("HOME");
  const std::filesystem::path default_dir =
      std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share" / kApplicationId;
  const auto ask = launcher_asked_ ? SingleInstance::Ask::launcher : SingleInstance::Ask::main_window;
  const auto launcher = [this] {
    if (app_ == nullptr) return;
    try {
      show_launcher(*app_);
    } catch (const AppError& e) {
      std::fprintf(stderr, "could not show the launcher: %s\n", e.text().c_str());
    }
  };
  const auto claim = instance_.claim(
      application_id(data_dir, default_dir), startup_id_, ask, [this] { show_main_window(); }, launcher);
  switch (claim) {
    case SingleInstance::Claim::handed_over: return 0;
    case SingleInstance::Claim::unanswered: tell_unanswered(instance_.problem_heading(), instance_.problem()); return 1;
    case SingleInstance::Claim::primary:
    case SingleInstance::Claim::off: return std::nullopt;
  }
  return std::nullopt;
}

void DesktopShell::show_main_window() {
  GtkWindow* w = window("main");
  if (w == nullptr) return;
  gtk_widget_show(GTK_WIDGET(w));
  focus(w);
}

void DesktopShell::setup(App& app, GMainLoop* loop, const std::function<std::string(std::string_view)>& url_of) {
  app_ = &app;
  loop_ = loop;
  app.attach_desktop(this);
  WebKitWebContext* web_context = new_private_web_context();
  for (const auto& definition : context_.windows) create_window(definition, url_of(definition.label), web_context);
  g_object_unref(web_context);  // each view holds its own reference
#ifdef KAVEL_HOST_HAS_SURFACE
  terminals_ = std::make_unique<host::HostTerminals>([this](const std::string& label) { return overlay(label); },
                                                    app.events());
  app.attach_terminals(terminals_.get());
#endif

  setup_tray(app);

  shortcuts_ = std::make_unique<GlobalShortcuts>([this] {
    if (app_ == nullptr) return;
    try {
      show_launcher(*app_);
    } catch (...) {
      // A shortcut has nobody to tell.
    }
  });
  shortcuts_->register_all();

  refresher_ = std::make_unique<TrayRefresher>(app);

  // For the end-to-end tests, which talk to the bridge as the windows do.
  framework::test_seam::write_window_urls(url_of("main"), url_of("launcher"));

  if (launcher_asked_) {
    try {
      show_launcher(app);
    } catch (const AppError& e) {
      std::fprintf(stderr, "could not show the launcher: %s\n", e.text().c_str());
    }
  }
}

void DesktopShell::show_problem(const CatalogueProblem& problem, bool fatal) {
  if (fatal) {
    run_problem_window(problem);
  } else {
    show_notice_window(problem);
  }
}

void DesktopShell::shutdown() {
  // From now on a later start waits for this process to end, then runs.
  instance_.stop_answering();
  shortcuts_.reset();
  refresher_.reset();
  tray.reset();
  if (terminals_) {
    if (app_ != nullptr) app_->attach_terminals(nullptr);
#ifdef KAVEL_HOST_HAS_SURFACE
    host::terminal_bridge().destroy_all();  // their shells end before the windows go
#endif
    terminals_.reset();
  }
  overlays_.clear();
  for (auto& [label, w] : windows_) {
    gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
  }
  windows_.clear();
  if (app_ != nullptr) app_->attach_desktop(nullptr);
  app_ = nullptr;
}

void DesktopShell::create_window(const WindowDefinition& d, const std::string& url, WebKitWebContext* web_context) {
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(w);
  gtk_window_set_title(w, d.title.c_str());
  if (d.resizable) {
    fit_into_work_area(w, d);
  } else {
    // A window that cannot be resized takes its content's size.
    gtk_widget_set_size_request(GTK_WIDGET(w), d.width, d.height);
    gtk_window_set_resizable(w, FALSE);
    g_object_set_data_full(G_OBJECT(w), kDesignSize, new GdkRectangle{0, 0, d.width, d.height},
                           [](gpointer size) { delete static_cast<GdkRectangle*>(size); });
  }
  gtk_window_set_decorated(w, d.decorated);
  gtk_window_set_keep_above(w, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, d.skip_taskbar);
  if (d.centred) gtk_window_set_position(w, GTK_WIN_POS_CENTER);

  GtkWidget* view = webkit_web_view_new_with_context(web_context);
  choose_page_compositing(WEBKIT_WEB_VIEW(view));
  // Linux has no blurred backdrop, so the page paints an opaque window. Only
  // a window without decorations (the launcher, with its rounded corners)
  // keeps a transparent visual, for the corners alone.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w));
  if (!d.decorated && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr) {
    gtk_widget_set_visual(GTK_WIDGET(w), gdk_screen_get_rgba_visual(screen));
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  // Terminal views are laid over the page in the overlay.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view);
  if (d.visible)
    gtk_container_add(GTK_CONTAINER(w), overlay);
  else
    draw_offscreen_until_shown(w, overlay, d.width, d.height);
  gtk_widget_show(overlay);
  overlays_.emplace(d.label, GTK_OVERLAY(overlay));
  const std::string page = with_frame(url, d.decorated);
  keep_on_own_page(WEBKIT_WEB_VIEW(view), page, open_outside);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  popups_follow_page(WEBKIT_WEB_VIEW(view), &dark_pages_[d.label]);

  repaint_whole_after_expose(GTK_WIDGET(w));
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key_press), this);
  if (d.label == "launcher") {
    g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(w, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(w, "show", G_CALLBACK(on_launcher_show), nullptr);
    g_signal_connect(w, "focus-in-event", G_CALLBACK(on_launcher_focus_in), nullptr);
    attach_launcher_keys(w, view);
  }

  gtk_widget_show(view);
  if (d.visible)
    gtk_widget_show(GTK_WIDGET(w));
  else
    gtk_widget_realize(GTK_WIDGET(w));  // exists on the display, unmapped
  if (d.centred) ask_to_be_centred(w);
  windows_.emplace(d.label, w);
}

void DesktopShell::quit() {
  if (app_ == nullptr) return;
  try {
    handle_menu_event(*app_, "quit");
  } catch (const AppError& e) {
    std::fprintf(stderr, "could not quit: %s\n", e.text().c_str());
  }
}

// Closing only hides: the windows come back through the tray, the shortcuts
// and the application actions. Where no panel shows the tray (GNOME Shell),
// nothing could bring the main window back: closing it quits.
gboolean DesktopShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<DesktopShell*>(data);
  const bool main = widget == GTK_WIDGET(self->window("main"));
#ifdef KAVEL_HOST_HAS_SURFACE
  if (main) kavel_terminal_hide_all();
#endif
  gtk_widget_hide(widget);
  if (main)
    ask_for_tray_host([self](bool host) {
      // Shown again meanwhile (a second start): the user is back.
      GtkWindow* w = self->window("main");
      if (!host && w != nullptr && !gtk_widget_get_visible(GTK_WIDGET(w))) self->quit();
    });
  return TRUE;
}

// Ctrl+Q quits from either window, except inside a terminal, whose programs
// own every key (Ctrl+Q there resumes output that Ctrl+S stopped).
gboolean DesktopShell::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  if (!is_quit_key(event)) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
  if (focus != nullptr && !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
  static_cast<DesktopShell*>(self)->quit();
  return TRUE;
}

// The focus also leaves for a moment while a key grab is active or while the
// window is being mapped: the launcher hides only when, a moment later, it
// still is not the focused window.
gboolean DesktopShell::on_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
  if (g_object_get_data(G_OBJECT(widget), kFocusedSinceShown) == nullptr) return FALSE;
  cancel_hide_check(widget);
  const guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, 150, [](gpointer data) -> gboolean {
    auto* w = GTK_WINDOW(data);
    g_object_set_data(G_OBJECT(w), kHideCheck, nullptr);
    if (!has_keyboard_focus(w)) gtk_widget_hide(GTK_WIDGET(w));
    return G_SOURCE_REMOVE;
  }, g_object_ref(widget), g_object_unref);
  g_object_set_data(G_OBJECT(widget), kHideCheck, GUINT_TO_POINTER(id));
  return FALSE;
}

// Without a window manager the focus can only be given once the window is
// mapped. Asked as of the show, it stays where the user put it since (on a
// loaded machine the map can come late), and the launcher, which lives while
// it has the keyboard, goes.
gboolean DesktopShell::on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  const guint32 shown_at = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), kFocusTime));
  if (!focus_unless_moved_since(GTK_WINDOW(widget), shown_at)) gtk_widget_hide(widget);
  return FALSE;
}

GtkWindow* DesktopShell::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

GtkOverlay* DesktopShell::overlay(const std::string& label) const {
  auto it = overlays_.find(label);
  return it == overlays_.end() ? nullptr : it->second;
}

bool DesktopShell::has_window(const std::string& label) {
  bool found = false;
  run_on_main_loop([&] { found = window(label) != nullptr; });
  return found;
}

std::optional<std::string> DesktopShell::window_step(const std::string& label, WindowStep step) {
  std::optional<std::string> failure;
  run_on_main_loop([&] {
    GtkWindow* w = window(label);
    if (w == nullptr) {
      failure = "window not found: " + label;
      return;
    }
    switch (step) {
      case WindowStep::center: centre(w); break;
      case WindowStep::show: gtk_widget_show(GTK_WIDGET(w)); break;
      case WindowStep::focus: focus(w); break;
      case WindowStep::hide: gtk_widget_hide(GTK_WIDGET(w)); break;
      case WindowStep::hold_keys: hold_launcher_keys(w); break;
      case WindowStep::give_keys: give_launcher_keys(w); break;
    }
  });
  return failure;
}

void DesktopShell::exit(int) {
  // Every exit asked for (the tray's "Quit Dovrin", with status 0) ends the
  // loop, the one way out: the start-up then stops the commands the app
  // started before it returns that status.
  run_on_main_loop([this] {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  });
}

void DesktopShell::set_page_dark(const std::string& window, bool dark) {
  auto it = dark_pages_.find(window);
  if (it != dark_pages_.end()) it->second = dark;
}

bool DesktopShell::shortcut_registered(std::string_view shortcut) const {
  return shortcuts_ != nullptr && shortcuts_->registered(shortcut);
}

std::vector<LauncherShortcut> DesktopShell::launcher_shortcuts() {
  std::vector<LauncherShortcut> states;
  run_on_main_loop([&] {
    if (shortcuts_) states = shortcuts_->states();
  });
  return states;
}

bool DesktopShell::tray_shown() { return tray_host_registered(); }

std::optional<std::string> DesktopShell::window_operation(const std::string& label, std::string_view operation) {
  GtkWindow* w = window(label);
  if (w == nullptr) return "window not found: " + label;
  if (operation == "hide") {
    gtk_widget_hide(GTK_WIDGET(w));
  } else if (operation == "start_dragging") {
    start_dragging(w);
  } else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
    toggle_maximize(w);
  } else {
    return "unsupported window operation: " + std::string(operation);
  }
  return std::nullopt;
}

}  // namespace kavel::desktop
