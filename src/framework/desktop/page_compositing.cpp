/*
 * Decides from two environment values and the render nodes under /dev/dri whether GL is software
 * only, and if so sets a view's acceleration policy to never. Displays other than X11 are left as
 * they are.
 */
#include "framework/desktop/page_compositing.h"

#include <gdk/gdkx.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kavel::desktop {

bool software_gl_only(const char* always_software, const char* gallium_driver, const std::filesystem::path& dri) {
  // The values Mesa takes as yes.
  if (always_software != nullptr) {
    // Any letter case counts. A value outside this list, such as "0", does not settle the answer:
    // the checks below still run.
    for (const char* yes : {"1", "true", "y", "yes"})
      if (strcasecmp(always_software, yes) == 0) return true;
  }
  if (gallium_driver != nullptr) {
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
      if (strcmp(gallium_driver, software) == 0) return true;
  }
  // With the error code, a missing folder gives an empty loop instead of an exception, and so the
  // answer true.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    // "card0" is passed over; "renderD128" counts only if this user may both read and write it.
    if (entry.path().filename().string().starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0)
      return false;
  }
  return true;
}

void choose_page_compositing(WebKitWebView* view) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(view)))) return;
  if (!software_gl_only(std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER"), "/dev/dri")) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace kavel::desktop
