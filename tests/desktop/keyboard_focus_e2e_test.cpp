// A window asking for the keyboard focus as of an earlier moment, on an X
// server with no window manager: the ask wins when nothing moved the focus
// since, and loses to a focus the user gave another window meanwhile.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <gdk/gdkx.h>

#include "framework/desktop/keyboard_focus.h"

#include <cstdlib>
#include <string>

#include "desktop_session.h"

namespace desktop_test {
namespace {

using kavel::desktop::focus_time_now;
using kavel::desktop::focus_unless_moved_since;
using kavel::desktop::has_keyboard_focus;

GtkWindow* shown_window(const XDisplay& display, const char* title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_widget_show(window);
  const Window id = GDK_WINDOW_XID(gtk_widget_get_window(window));
  EXPECT_TRUE(eventually([&] {
    while (gtk_events_pending()) gtk_main_iteration();
    return display.is_viewable(id);
  })) << title << " never showed";
  return GTK_WINDOW(window);
}

TEST(KeyboardFocus, AnAskAsOfAMomentLosesOnlyToAFocusGivenSince) {
  XDisplay display;
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWindow* asker = shown_window(display, "asker");
  GtkWindow* other = shown_window(display, "other");
  const std::string other_id = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(other))));

  // The other window has the focus from before the moment: the ask takes it.
  ASSERT_EQ(display.xdotool("windowfocus --sync " + other_id), 0);
  // A moment in the millisecond of that change counts as before it: the
  // moment is taken once the server's clock has moved on.
  const guint32 changed_by = focus_time_now(asker) + 1;
  guint32 moment = 0;
  ASSERT_TRUE(eventually([&] { return (moment = focus_time_now(asker)) >= changed_by; }));
  EXPECT_TRUE(focus_unless_moved_since(asker, moment));
  EXPECT_TRUE(has_keyboard_focus(asker));

  // Given the focus after the moment, the other window keeps it.
  const guint32 before_the_click = focus_time_now(asker);
  ASSERT_EQ(display.xdotool("windowfocus --sync " + other_id), 0);
  EXPECT_FALSE(focus_unless_moved_since(asker, before_the_click));
  EXPECT_TRUE(has_keyboard_focus(other));
  EXPECT_FALSE(has_keyboard_focus(asker));
}

}  // namespace
}  // namespace desktop_test
