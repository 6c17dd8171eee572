#include "lib/run.h"

#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "commands/runner/runner.h"
#include "commands/runner/running_processes.h"
#include "common/main_loop.h"
#include "db/db.h"
#include "framework/bridge.h"
#include "framework/bridge_port.h"
#include "framework/desktop/desktop_mode.h"
#include "framework/events.h"
#include "framework/hosts.h"
#include "framework/listener.h"
#include "framework/services.h"
#include "framework/tokens.h"
#include "lib/app.h"
#include "lib/command_line.h"
#include "lib/command_table.h"
#include "lib/dispatcher.h"

namespace kavel {

namespace {

bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// What every way out does once the main loop has ended (a signal, the
// tray's Quit): the commands the app started are stopped and their rows
// written before the process goes. The loop's context keeps turning
// meanwhile, so their last output still reaches the event hub; a second
// signal changes nothing.
void stop_runs(RunningProcesses& procs, GMainContext* context) {
  GMainLoop* closing = g_main_loop_new(context, FALSE);
  try {
    std::thread stopper([&] {
      stop_all_runs(procs);
      post_to_main_loop([closing] { g_main_loop_quit(closing); }, Post::later, context);
    });
    g_main_loop_run(closing);
    stopper.join();
  } catch (const std::system_error&) {
    // No thread to be had: the runs are stopped all the same, only their
    // last lines may miss the page.
    stop_all_runs(procs);
  }
  g_main_loop_unref(closing);
}

// Without its catalogue the app cannot run: said on standard error and,
// on a desktop, in a window of its own (a menu entry has no terminal).
int refuse_start(desktop::DesktopMode* shell, const CatalogueProblem& problem) {
  std::fprintf(stderr, "Failed to setup app: %s\n", problem.text().c_str());
  if (shell) shell->show_problem(problem, true);
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  const CommandLine options = read_command_line(argc, argv);
  switch (options.action) {
    case CommandLine::Action::help: std::fputs(usage_text().c_str(), stdout); return 0;
    case CommandLine::Action::version: std::printf("dovrin %s\n", framework::kAppVersion); return 0;
    case CommandLine::Action::refuse:
      std::fprintf(stderr, "dovrin: %s\n%s", options.problem.c_str(), usage_text().c_str());
      return 2;
    case CommandLine::Action::run: break;
  }
  // Every bridge connection, run pipe and open file costs a descriptor; the
  // usual soft limit of 1,024 is far below what the system allows.
  framework::raise_descriptor_limit();
  bool headless = options.headless || !has_display();
  std::unique_ptr<desktop::DesktopMode> shell;
  if (!headless) {
    shell = desktop::open_desktop(argc, argv, options.launcher);
    headless = shell == nullptr;
  }

  // The managed states and the event hub live as long as the process: the
  // threads of command runs may still use them while the program exits.
  static Db* db = nullptr;
  static RunningProcesses* procs = nullptr;
  static framework::EventHub* events = nullptr;
  const std::filesystem::path data_dir = app_data_dir();
  // A second start on the same catalogue brings up the first one's window.
  if (shell)
    if (std::optional<int> status = shell->claim_instance(data_dir)) return *status;
  try {
    db = init_db(data_dir).release();
    // Runs of an earlier instance can no longer end.
    if (!db->read_only()) mark_abandoned_runs_stopped(*db);
  } catch (const CatalogueError& e) {
    return refuse_start(shell.get(), e.problem());
  } catch (const AppError& e) {
    return refuse_start(shell.get(), catalogue_problem::cannot_open(data_dir / kDatabaseFileName, e.text()));
  }
  procs = new RunningProcesses();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  events = new framework::EventHub(g_main_loop_get_context(loop));
  int status = 0;
  {
    framework::HeadlessDialogHost dialogs;
    framework::HeadlessWindowHost windows;
    framework::Services services(*events, shell ? shell->dialogs() : static_cast<framework::DialogHost&>(dialogs),
                                 shell ? static_cast<framework::WindowHost&>(*shell) : windows);
    framework::WindowTokens tokens;
    App app(*events, *db, *procs, headless);
    Dispatcher dispatcher(app, command_table());
    framework::Bridge bridge(
        [&dispatcher](framework::IpcCall call, framework::Responder respond) {
          dispatcher.dispatch(std::move(call), respond);
        },
        services, *events, tokens,
        [&dispatcher](std::string_view command) { return dispatcher.reads_own_body(command); });
    try {
      bridge.listen(framework::read_bridge_port(data_dir));
      if (int error = framework::save_bridge_port(data_dir, bridge.port()))
        std::fprintf(stderr, "could not keep the bridge port: %s\n", os_error_text(error).c_str());
    } catch (const AppError& e) {
      std::fprintf(stderr, "Failed to setup app: %s\n", e.text().c_str());
      status = 1;
    }
    if (status == 0 && shell) {
      try {
        shell->setup(app, loop, [&bridge](std::string_view window) { return bridge.window_url(window); });
      } catch (const AppError& e) {
        std::fprintf(stderr, "Failed to setup app: %s\n", e.text().c_str());
        status = 1;
      }
    }
    if (status == 0 && db->read_only()) {
      const CatalogueProblem notice = catalogue_problem::opened_read_only(data_dir / kDatabaseFileName);
      std::fprintf(stderr, "%s\n", notice.text().c_str());
      if (shell) shell->show_problem(notice, false);
    }
    if (status == 0) {
      // The handlers come first: whoever reads the two lines may stop us at once.
      guint on_int = g_unix_signal_add(SIGINT, quit_loop, loop);
      guint on_term = g_unix_signal_add(SIGTERM, quit_loop, loop);
      guint on_hup = g_unix_signal_add(SIGHUP, quit_loop, loop);
      if (!shell)
        std::printf("main %s\nlauncher %s\n", bridge.window_url("main").c_str(),
                    bridge.window_url("launcher").c_str());
      std::fflush(stdout);
      g_main_loop_run(loop);
      // The windows go at once; the terminals' shells end with them.
      if (shell) shell->shutdown();
      stop_runs(*procs, g_main_loop_get_context(loop));
      g_source_remove(on_int);
      g_source_remove(on_term);
      g_source_remove(on_hup);
    } else if (shell) {
      shell->shutdown();
    }
  }
  g_main_loop_unref(loop);
  return status;
}

}  // namespace kavel
