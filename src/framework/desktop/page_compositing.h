#pragma once
// Whether the web views composite the page with GL. Without a GPU, WebKit
// composites in software GL, and GTK 3 then paints the whole window through
// GL as well: every draw of the window (an uncovered strip, a resize) waits
// for a software copy of all of it, 10-15 ms on a 1600x1000 window, and the
// page's picture for a newly uncovered part comes only with the draw after.
// Painted without GL, the same draw takes about a millisecond. With a GPU,
// compositing stays on: it is what makes the page's scrolling cheap there.
// On Wayland it stays on too: without it, after GNOME Shell's scale went
// from 1 to 2 while the app ran, the page's box no longer ended where the
// terminal view does.

#include <webkit2/webkit2.h>

#include <filesystem>

namespace kavel::desktop {

// Whether GL can only be drawn in software: Mesa was told so
// (`always_software`, LIBGL_ALWAYS_SOFTWARE's value, or `gallium_driver`,
// GALLIUM_DRIVER's, naming a software driver; either may be null), or `dri`
// holds no GPU render node this user may open (a remote session outside the
// render group sees the node but gets software GL).
bool software_gl_only(const char* always_software, const char* gallium_driver, const std::filesystem::path& dri);

// On X11, turns `view`'s compositing off where GL is software only.
void choose_page_compositing(WebKitWebView* view);

}  // namespace kavel::desktop
