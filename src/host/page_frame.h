#pragma once
// When the page under a view has shown a frame drawn after now: the web view
// draws on its own process's time, so a view that must match the page's
// picture (its first show over its tab, a change of scale) goes up only once
// that picture is there for it to go over. Main loop only.

#include <gtk/gtk.h>

#include <functional>

namespace kavel::host {

// Runs `done` on the main loop once the web view in `overlay` (its main
// child) has shown a frame it drew after this call at `scale` device pixels
// a point: the page's animation frames until its device pixel ratio is
// `scale` and its size the web view's (the web process hears of a new scale
// and of the new size a scale brings on its own time, one after the other),
// then two more, the second coming only after the first was shown; asked
// again where the web view's size changed meanwhile. At once, later on
// the loop, where the overlay holds no web view or the page does not answer
// (an error, a page that went); a page that never takes the scale gives up
// after some hundred frames, and one that shows no frame at all (it hangs,
// or its window draws nothing) after some seconds. `done` runs once.
void after_next_page_frame(GtkWidget* overlay, int scale, std::function<void()> done);

}  // namespace kavel::host
