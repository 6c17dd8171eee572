#pragma once
// GTK draws a <select>'s pop-up itself, in the theme's light variant whatever
// colour scheme the page uses. GTK's dark preference is one for the whole
// process, and WebKit reads it as the system's prefers-color-scheme (the
// launcher and a page on "system" follow it), so a dark page's pop-up takes
// the theme's dark variant on its own widgets instead.

#include <webkit2/webkit2.h>

namespace kavel::desktop {

// From now on, `view`'s option pop-ups take the theme's dark variant while
// `*dark` (the page shows its dark appearance; read at each pop-up) holds.
// `dark` must outlive `view`.
void popups_follow_page(WebKitWebView* view, const bool* dark);

}  // namespace kavel::desktop
