#pragma once
// Desktop mode: the GTK windows "main" and "launcher", each holding a
// WebKitGTK view of its bridge URL; their close and focus events; the tray;
// the global shortcuts that show the launcher; the tray refresher.
//
//   auto shell = DesktopShell::open(argc, argv);    // null: no display, run headless
//   Services services(events, shell->dialogs(), *shell);
//   shell->setup(app, loop, url_of);               // throws AppError
//   g_main_loop_run(loop);
//   shell->shutdown();                             // before `app` goes

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "commands/terminal/terminal_host.h"
#include "commands/tray/desktop.h"
#include "commands/tray/tray_refresher.h"
#include "framework/desktop/app_context.h"
#include "framework/desktop/desktop_mode.h"
#include "framework/desktop/shortcuts.h"
#include "framework/desktop/single_instance.h"
#include "framework/hosts.h"
#include "lib/app.h"

namespace kavel::desktop {

class DesktopShell final : public DesktopMode {
 public:
  // Builds the window definitions on their 8 MiB thread (the process ends
  // when that fails) and opens the display; null when none can be opened.
  static std::unique_ptr<DesktopShell> open(int& argc, char**& argv, bool launcher);
  ~DesktopShell() override;

  framework::DialogHost& dialogs() override { return *dialogs_; }
  std::optional<int> claim_instance(const std::filesystem::path& data_dir) override;

  // Creates the windows loading `url_of(label)`, builds the tray, registers
  // the shortcuts (a failure is printed, not fatal) and starts the refresher.
  // Main loop only. Throws AppError.
  void setup(App& app, GMainLoop* loop, const std::function<std::string(std::string_view)>& url_of) override;
  // Stops the refresher and drops windows and tray; before `app` is destroyed.
  void shutdown() override;
  void show_problem(const CatalogueProblem& problem, bool fatal) override;

  // Desktop
  bool has_window(const std::string& label) override;
  std::optional<std::string> window_step(const std::string& label, WindowStep step) override;
  void exit(int code) override;
  std::vector<LauncherShortcut> launcher_shortcuts() override;
  bool tray_shown() override;

  // framework::WindowHost: the page's window requests.
  std::optional<std::string> window_operation(const std::string& window, std::string_view operation) override;
  bool shortcut_registered(std::string_view shortcut) const override;
  void set_page_dark(const std::string& window, bool dark) override;

 private:
  explicit DesktopShell(AppContext context);
  GtkWindow* window(const std::string& label) const;
  // The overlay holding the window's web view, where terminal views are laid.
  GtkOverlay* overlay(const std::string& label) const;
  // A later start of the program: the main window comes up as it was left.
  void show_main_window();
  void create_window(const WindowDefinition& definition, const std::string& url, WebKitWebContext* web_context);
  // The tray's "Quit Dovrin", which Ctrl+Q and a last close also take.
  void quit();
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer self);

  AppContext context_;
  SingleInstance instance_;
  std::string startup_id_;  // the launcher's, from the environment before gtk_init
  bool launcher_asked_ = false;  // started as `dovrin --launcher`
  std::unique_ptr<framework::DialogHost> dialogs_;
  std::map<std::string, GtkWindow*, std::less<>> windows_;  // one reference held each
  App* app_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<std::string, GtkOverlay*, std::less<>> overlays_;  // owned by their windows
  std::unique_ptr<terminal::TerminalHost> terminals_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<TrayRefresher> refresher_;
  // Whether each window's page shows its dark appearance, as its glass
  // request last said; its GTK pop-ups follow it.
  std::map<std::string, bool, std::less<>> dark_pages_;
};

}  // namespace kavel::desktop
