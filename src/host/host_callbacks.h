#pragma once
// The host's side of the engine: the callbacks the engine application is
// created with. Every surface's user data is its KavelHalvaneView.

#include <gdk/gdk.h>

#include "halvane.h"

extern "C" {
// Any engine thread: queues one kavel_tick on the main loop.
void kavel_wakeup(void* userdata);
// Main loop: one tick of the engine application, when it exists.
void kavel_tick(void* context);
bool kavel_action(halvane_app_t app, halvane_target target, halvane_action action);
bool kavel_read_clipboard(void* view, halvane_clipboard_e clipboard, void* request);
void kavel_confirm_read_clipboard(void* view, const char* text, uintptr_t len, void* request,
                                  halvane_clipboard_request_e kind);
void kavel_write_clipboard(void* view, halvane_clipboard_e clipboard, const halvane_clipboard_item* items,
                           size_t count, bool confirm);
void kavel_close_surface(void* view, bool needs_confirmation);
// Which binding actions the host performs: of all the engine may ask, only
// opening a URL. Keys bound to tabs, windows, splits or search go to the program.
bool kavel_performs(void* userdata, uint32_t action_kind);
}

namespace kavel::host {

// The record the application is created with (copied by the engine).
extern const halvane_host_callbacks kHostCallbacks;

// The X selection a clipboard of the engine is: the standard one CLIPBOARD,
// the selection and primary ones PRIMARY.
GdkAtom selection_atom(halvane_clipboard_e clipboard);
// The first "text/plain" item's text, or null when no item is one.
const char* plain_text_of(const halvane_clipboard_item* items, size_t count);

// Whether a link target may be opened: http, https and mailto addresses,
// and file addresses of files that exist.
bool may_open_url(const char* url);

}  // namespace kavel::host
