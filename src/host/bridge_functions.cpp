#include "host/bridge_functions.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    if (!GTK_IS_WIDGET(parent)) return {};
    GtkWidget* widget = GTK_WIDGET(parent);
    return {gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), page_zoom(widget)};
  }
  std::unique_ptr<BridgeView> create_view(void* parent, const ViewFrame& frame,
                                          const char* working_directory) override {
    if (!GTK_IS_OVERLAY(parent)) return nullptr;
    return KavelHalvaneView::create(engine_app(), GTK_OVERLAY(parent), frame, working_directory);
  }
};
}  // namespace

// Test seam: with DOVRIN_TEST_TERMINAL_SCREENS naming a folder, the screen
// text of each project's terminal is written there as "<project id>.txt"
// several times a second.
void write_screens_for_tests() {
  static bool started = false;
  const char* folder = std::getenv("DOVRIN_TEST_TERMINAL_SCREENS");
  if (started || folder == nullptr || *folder == '\0') return;
  started = true;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 200, [](gpointer data) -> gboolean {
    const std::string folder = static_cast<const char*>(data);
    for (const auto& [id, view] : terminal_bridge().views()) {
      auto* terminal = dynamic_cast<KavelHalvaneView*>(view.get());
      if (terminal == nullptr || terminal->surface() == nullptr) continue;
      std::string text(halvane_surface_screen_text(terminal->surface(), nullptr, 0) + 1, '\0');
      size_t length = halvane_surface_screen_text(terminal->surface(), text.data(), text.size());
      text.resize(std::min(length, text.size() - 1));
      const std::string path = folder + "/" + std::to_string(id) + ".txt";
      std::ofstream(path + ".part", std::ios::binary) << text;
      std::rename((path + ".part").c_str(), path.c_str());
    }
    return G_SOURCE_CONTINUE;
  }, g_strdup(folder), g_free);
}

TerminalBridge& terminal_bridge() {
  static GtkBridgeEngine engine;
  static TerminalBridge bridge(engine);
  return bridge;
}

void shell_exited(halvane_surface_t surface, uint32_t exit_status) {
  for (const auto& [id, view] : terminal_bridge().views()) {
    auto* terminal = dynamic_cast<KavelHalvaneView*>(view.get());
    if (terminal != nullptr && terminal->surface() == surface) terminal_bridge().shell_exited(terminal, exit_status);
  }
}

void close_requested(KavelHalvaneView* view) { terminal_bridge().close_requested(view); }

}  // namespace kavel::host

extern "C" bool kavel_terminal_show(void* parent, int64_t project_id, const char* working_directory, double x,
                                    double y, double width, double height) {
  kavel::host::write_screens_for_tests();
  return kavel::host::terminal_bridge().show(parent, project_id, working_directory, x, y, width, height);
}

extern "C" void kavel_terminal_hide(int64_t project_id) { kavel::host::terminal_bridge().hide(project_id); }

extern "C" void kavel_terminal_destroy(int64_t project_id) { kavel::host::terminal_bridge().destroy(project_id); }

extern "C" void kavel_terminal_hide_all(void) { kavel::host::terminal_bridge().hide_all(); }
