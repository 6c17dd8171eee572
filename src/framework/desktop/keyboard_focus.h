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

}  // namespace kavel::desktop
