// The screen's DPI as the host hands it to the engine, and the zoom WebKit
// gives a page from it, on the tests' Xvfb, whose Xft.dpi resource says 120.
#include "host/display_dpi.h"
#include "host/testing/gtk_xvfb.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavel::host {
namespace {

TEST(DisplayDpi, TheScreensResolutionAndItsChanges) {
  ASSERT_TRUE(testing::gtk_on_test_xvfb()) << "Xvfb or GTK did not start";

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

  // Back to the display's own, for the tests after this one in the process.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 120 * 1024, nullptr);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace kavel::host
