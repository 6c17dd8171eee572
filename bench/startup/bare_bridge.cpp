// The floor of a headless start: the bridge alone (no catalogue, no
// commands), listening and printing the two window lines, as dovrin does.

#include <glib-unix.h>

#include <cstdio>

#include "framework/bridge.h"
#include "framework/events.h"
#include "framework/hosts.h"
#include "framework/services.h"
#include "framework/tokens.h"

int main() {
  using namespace kavel::framework;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  EventHub events(g_main_loop_get_context(loop));
  HeadlessDialogHost dialogs;
  HeadlessWindowHost windows;
  Services services(events, dialogs, windows);
  WindowTokens tokens;
  Bridge bridge([](IpcCall, Responder respond) { respond(IpcAnswer::error("no commands")); }, services, events,
                tokens);
  bridge.listen();
  std::printf("main %s\nlauncher %s\n", bridge.window_url("main").c_str(), bridge.window_url("launcher").c_str());
  std::fflush(stdout);
  g_unix_signal_add(SIGTERM, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
