/*
 * Connects the terminal bridge to GTK and the engine. The C functions forward to one process-wide
 * bridge, which reaches the toolkit through GtkBridgeEngine, while the engine's reports come back
 * through the functions that name a surface or a view.
 */
#include "host/bridge_functions.h"

#include <gtk/gtk.h>

#include <string>

#include "host/display_dpi.h"
#include "host/engine.h"
#include "host/kavel_halvane_view.h"
#include "common/main_loop.h"

namespace kavel::host {

namespace {
class GtkBridgeEngine final : public BridgeEngine {
 public:
  bool on_main_thread() override { return on_main_loop(); }
  bool start() override { return start_engine(); }
  void update_app_focus() override { update_engine_focus(); }
  ParentSize parent_size(void* parent) override {
    // The parent arrives as an untyped pointer. The check is false for null as well, and the size
    // is then a default one.
    if (!GTK_IS_WIDGET(parent)) return {};
    GtkWidget* widget = GTK_WIDGET(parent);
    return {gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), page_zoom(widget)};
  }
  std::unique_ptr<BridgeView> create_view(void* parent, const ViewFrame& frame,
                                          const char* working_directory) override {
    // Views are placed in an overlay, so any other parent gives no view.
    if (!GTK_IS_OVERLAY(parent)) return nullptr;
    return KavelHalvaneView::create(engine_app(), GTK_OVERLAY(parent), frame, working_directory);
  }
};
}  // namespace

TerminalBridge& terminal_bridge() {
  // The engine is built before the bridge that refers to it, and is therefore destroyed after it.
  static GtkBridgeEngine engine;
  static TerminalBridge bridge(engine);
  return bridge;
}

void shell_exited(halvane_surface_t surface, uint32_t exit_status) {
  // The engine names only the surface, so the view is found by comparing surfaces. The bridge
  // keeps views by their base type, and the cast gives null for another kind.
  for (const auto& [id, view] : terminal_bridge().views()) {
    auto* terminal = dynamic_cast<KavelHalvaneView*>(view.get());
    if (terminal != nullptr && terminal->surface() == surface) terminal_bridge().shell_exited(terminal, exit_status);
  }
}

void close_requested(KavelHalvaneView* view) { terminal_bridge().close_requested(view); }

void next_shell_wanted(KavelHalvaneView* view) { terminal_bridge().next_shell_wanted(view); }

}  // namespace kavel::host

extern "C" bool kavel_terminal_show(void* parent, int64_t project_id, const char* working_directory, double x,
                                    double y, double width, double height) {
  return kavel::host::terminal_bridge().show(parent, project_id, working_directory, x, y, width, height);
}

extern "C" void kavel_terminal_hide(int64_t project_id) { kavel::host::terminal_bridge().hide(project_id); }

extern "C" void kavel_terminal_destroy(int64_t project_id) { kavel::host::terminal_bridge().destroy(project_id); }

extern "C" void kavel_terminal_hide_all(void) { kavel::host::terminal_bridge().hide_all(); }
