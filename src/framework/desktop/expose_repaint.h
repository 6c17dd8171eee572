#pragma once
// Without a compositor, X asks a window to draw what another window left
// uncovered. WebKit's accelerated page answers such an expose for part of its
// region only (the rest stays the window's grey) until the page next changes,
// so every expose on X11 draws the whole window again.

#include <gtk/gtk.h>

namespace kavel::desktop {

// For `window`, a top-level window, from its realization on.
void repaint_whole_after_expose(GtkWidget* window);

}  // namespace kavel::desktop
