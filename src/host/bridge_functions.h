#pragma once
// The bridge's C functions, main loop only: one terminal view per project id
// in the window's GtkOverlay (`parent`), the engine started by the first show.

#include <cstdint>

#include "halvane.h"
#include "host/terminal_bridge.h"

extern "C" {
// Shows (creating on first use) the project's view at the page's box, in the
// overlay's pixels from its top-left corner; false when it cannot.
bool kavel_terminal_show(void* parent, int64_t project_id, const char* working_directory, double x, double y,
                         double width, double height);
void kavel_terminal_hide(int64_t project_id);
// Ends the project's view, its surface and its shell.
void kavel_terminal_destroy(int64_t project_id);
void kavel_terminal_hide_all(void);
}

namespace kavel::host {
class KavelHalvaneView;

// The process's bridge, for test seams.
TerminalBridge& terminal_bridge();
// Main loop: the engine's reports about one view, handed to the bridge.
void shell_exited(halvane_surface_t surface, uint32_t exit_status);
void close_requested(KavelHalvaneView* view);
// A key in the view whose shell ended asks for the next one.
void next_shell_wanted(KavelHalvaneView* view);
}  // namespace kavel::host
