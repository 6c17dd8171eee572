// The screen's DPI as the host hands it to the engine, and the zoom WebKit
// gives a page from it, on an Xvfb of the test's own whose Xft.dpi resource
// says 120.
#include "host/display_dpi.h"
#include "host/test_xvfb.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kavel::host {
namespace {

TEST(DisplayDpi, TheScreensResolutionAndItsChanges) {
  pid_t xvfb = -1;
  const std::string display = start_xvfb(xvfb);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  const char resources[] = "Xft.dpi:\t120\n";
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
  XSync(x, False);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  EXPECT_DOUBLE_EQ(display_dpi(window), 120.0);
  EXPECT_DOUBLE_EQ(page_zoom(window), 1.25);
  std::vector<double> seen;
  {
    DisplayDpiWatch watch(window, [&](double dpi) { seen.push_back(dpi); });
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 144 * 1024, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", -1, nullptr);  // GTK's "unknown"
    EXPECT_DOUBLE_EQ(page_zoom(window), 1.0);
    // GDK_DPI_SCALE scales whatever the desktop says.
    setenv("GDK_DPI_SCALE", "0.5", 1);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 192 * 1024, nullptr);
    unsetenv("GDK_DPI_SCALE");
  }
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 100 * 1024, nullptr);  // no longer watched
  EXPECT_EQ(seen, (std::vector<double>{144.0, 0.0, 96.0}));

  gtk_widget_destroy(window);
  XCloseDisplay(x);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
}

}  // namespace
}  // namespace kavel::host
