#pragma once
// When the page under a view has shown a frame drawn after now: the web view
// draws on its own process's time, so a view that must match the page's
// picture (its first show over its tab, a change of scale) goes up only once
// that picture is there for it to go over. Main loop only.
//
// The page is asked through its events ("page-frame-wanted" {id, scale,
// width, height}) and answers with the command "page_frame_drawn" {id}:
// a script handed to the web view from this process would start a
// JavaScript engine here, some megabytes, for this alone.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

#include "common/event_sink.h"

namespace kavel::host {

inline constexpr const char* kPageFrameWantedEvent = "page-frame-wanted";

// The pages' events, where the questions go; null (the default) answers
// every wait at once, later on the loop.
void set_page_frame_events(EventSink* events);

// Runs `done` on the main loop once the web view in `overlay` (its main
// child) has shown a frame it drew after this call at `scale` device pixels
// a point: the page's animation frames until its device pixel ratio is
// `scale` and its size the web view's (the web process hears of a new scale
// and of the new size a scale brings on its own time, one after the other),
// then two more, then a draw of the web view that paints a picture (after a
// new size it may paint none for a while); asked again where the web view's
// size changed meanwhile. `done` runs inside that draw of the window, so
// that a view shown from it goes up in the same draw. At once, later on
// the loop, where the overlay holds no web view; a page that never takes
// the scale gives up after some hundred frames, and one that does not
// answer (it hangs, went, or its window draws nothing) after some seconds.
// `done` runs once.
void after_next_page_frame(GtkWidget* overlay, int scale, std::function<void()> done);

// The page in `overlay` answered wait `id`; an answer from any other page,
// or to a wait that has ended, is ignored.
void page_frame_drawn(GtkWidget* overlay, int64_t id);

}  // namespace kavel::host
