#pragma once
// The keys typed into the launcher window between its showing and its page's
// search field having the focus: the window keeps them, and gives them to
// the page in the order they came once the page says its field is ready.

#include <gtk/gtk.h>

namespace kavel {

// From now on `window` keeps the keys it gets for `page` (the web view).
void attach_launcher_keys(GtkWindow* window, GtkWidget* page);
// The window keeps every key it gets from now on (the launcher is shown).
void hold_launcher_keys(GtkWindow* window);
// The kept keys go to the page, in order, and the next ones straight to it.
void give_launcher_keys(GtkWindow* window);

}  // namespace kavel
