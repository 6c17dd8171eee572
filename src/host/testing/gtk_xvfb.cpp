#include "host/testing/gtk_xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "xvfb.h"

namespace kavel::host::testing {
namespace {

// Kept open: once its last client leaves, Xvfb resets and the resource goes.
Display* resource_holder = nullptr;

bool start_gtk_on_xvfb() {
  // Ended when the process exits.
  static dovrin_test::Xvfb server;
  if (server.display().empty()) return false;
  Display* x = resource_holder = XOpenDisplay(server.display().c_str());
  if (x == nullptr) return false;
  const char resources[] = "Xft.dpi:\t120\n";
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
  XSync(x, False);
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace

bool gtk_on_test_xvfb() {
  static const bool started = start_gtk_on_xvfb();
  return started;
}

}  // namespace kavel::host::testing
