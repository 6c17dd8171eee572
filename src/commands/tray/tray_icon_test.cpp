// The embedded tray icon must stay visible on a light and on a dark panel:
// nothing tints it on Linux.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>

#include "commands/tray/tray_icon.h"

namespace kavel {
namespace {

double luminance(double r, double g, double b) {
  auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Pixels of the icon, laid on a panel of grey level `panel` (0..1), that
// stand out from the panel at 3:1 or more.
int visible_pixels(GdkPixbuf* icon, double panel) {
  int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
  int stride = gdk_pixbuf_get_rowstride(icon);
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  double panel_luminance = luminance(panel, panel, panel);
  int count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      double a = p[3] / 255.0;
      auto over = [&](guchar c) { return c / 255.0 * a + panel * (1 - a); };
      if (contrast(luminance(over(p[0]), over(p[1]), over(p[2])), panel_luminance) >= 3) ++count;
    }
  }
  return count;
}

TEST(TrayIcon, ReadsOnLightAndDarkPanels) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kTrayIconPng, kTrayIconPngSize, nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 44);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 44);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  // The mark covers several hundred pixels; a good part of it must show on
  // either panel (white, and the dark grey of a typical dark panel).
  EXPECT_GT(visible_pixels(icon, 1.0), 200);
  EXPECT_GT(visible_pixels(icon, 0.12), 200);
  g_object_unref(icon);
}

}  // namespace
}  // namespace kavel
