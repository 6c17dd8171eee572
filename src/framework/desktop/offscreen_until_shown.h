#pragma once
// WebKit lays out and draws a page only while its view is mapped, so a window
// created hidden showed nothing for seconds the first time it was shown: the
// page's first layout, fonts and drawing all waited for that moment. Until its
// window is first shown, the content is held in an offscreen window, where
// WebKit draws it as it would on the screen.

#include <gtk/gtk.h>

namespace kavel::desktop {

// Holds `content` (not yet in any container) in an offscreen window of
// `width` x `height` until `window`, created hidden, is first shown, then
// moves it into `window`.
void draw_offscreen_until_shown(GtkWindow* window, GtkWidget* content, int width, int height);

}  // namespace kavel::desktop
