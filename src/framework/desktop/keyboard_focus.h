#pragma once
// Whether a window holds the keyboard focus. GTK learns it from focus events,
// which on X11 also say "out" while any key grab is active and may reach the
// program long after the grab ended on a loaded machine; the X server itself
// knows where the focus is, grab or not.

#include <gtk/gtk.h>

namespace kavel::desktop {

// On X11 the server's answer (the window or one inside it has the focus);
// elsewhere GTK's.
bool has_keyboard_focus(GtkWindow* window);

// The time to ask for the focus with once `window` maps. On X11 without a
// window manager the server's time now: a later focus change (the user
// clicked another window while the program was slow to map this one) then
// wins over the ask. Elsewhere GDK_CURRENT_TIME.
guint32 focus_time_now(GtkWindow* window);

// Asks for the focus as of `since` (from focus_time_now). False when the X
// server, with no window manager between, kept the focus where the user put it
// after `since`; true otherwise (a window manager decides later, by its rules).
bool focus_unless_moved_since(GtkWindow* window, guint32 since);

}  // namespace kavel::desktop
