/*
 * Ties the terminal commands to the process's shared terminal bridge, which finds views by project
 * id. While a HostTerminals lives, shell exits and restarts flow from the bridge to the event
 * sink; requests go the other way, to the bridge or straight to the view it holds.
 */
#include "host/host_terminals.h"

#include <nlohmann/json.hpp>

#include "host/bridge_functions.h"
#include "host/kavel_halvane_view.h"
#include "host/page_frame.h"
#include "common/main_loop.h"

namespace kavel::host {

HostTerminals::HostTerminals(std::function<GtkOverlay*(const std::string&)> overlay_of, EventSink& events)
    : overlay_of_(std::move(overlay_of)) {
  TerminalBridge& bridge = terminal_bridge();
  // The callbacks keep a reference to `events`, not a copy, so the sink must outlive this object.
  bridge.on_shell_exited = [&events](int64_t project_id, const ShellExit& exit) {
    events.emit(kShellExitedEvent, {{"projectId", project_id}, {"exitCode", exit.status}, {"closed", exit.closed}, {"atOnce", exit.at_once}});
  };
  bridge.on_shell_restarted = [&events](int64_t project_id) {
    events.emit(kShellRestartedEvent, {{"projectId", project_id}});
  };
  set_page_frame_events(&events);
}

// Clears the shared slots whoever filled them: a second instance alive at the same time would lose
// its events too.
HostTerminals::~HostTerminals() {
  terminal_bridge().on_shell_exited = nullptr;
  terminal_bridge().on_shell_restarted = nullptr;
  set_page_frame_events(nullptr);
}

std::variant<void*, std::string> HostTerminals::parent_view(const std::string& window) {
  // The shell's windows are fixed from its setup to its shutdown.
  GtkOverlay* overlay = overlay_of_(window);
  if (overlay == nullptr) return "window not found: " + window;
  return static_cast<void*>(overlay);
}

// The empty result means no error; a failure inside the task is not reported here.
std::optional<std::string> HostTerminals::post(std::function<void()> task) {
  post_to_main_loop(std::move(task), Post::now_on_loop);
  return std::nullopt;
}

bool HostTerminals::show(void* parent, int64_t project_id, const char* working_directory, double x, double y,
                         double width, double height) {
  return kavel_terminal_show(parent, project_id, working_directory, x, y, width, height);
}

void HostTerminals::hide(int64_t project_id) { kavel_terminal_hide(project_id); }

std::string HostTerminals::last_frame(int64_t project_id) {
  // The cast gives null for no view as well as for one of another type, so both yield an empty
  // string.
  auto* view = dynamic_cast<KavelHalvaneView*>(terminal_bridge().view(project_id));
  return view == nullptr ? "" : view->last_frame_url();
}

std::string HostTerminals::screen_text(int64_t project_id) {
  auto* view = dynamic_cast<KavelHalvaneView*>(terminal_bridge().view(project_id));
  // Without `host::` the name would find this method, not the free function that reads a surface.
  return view == nullptr || view->surface() == nullptr ? "" : host::screen_text(view->surface());
}

void HostTerminals::destroy(int64_t project_id) { kavel_terminal_destroy(project_id); }

void HostTerminals::page_frame_drawn(void* parent, int64_t wait) { host::page_frame_drawn(GTK_WIDGET(parent), wait); }

}  // namespace kavel::host
