#include "framework/desktop/shortcuts.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <vector>

#include "commands/tray/accelerator.h"

namespace kavel::desktop {

#ifdef GDK_WINDOWING_X11

namespace {

struct Grab {
  KeyCode keycode;
  unsigned int modifiers;  // real X modifier bits
  const std::function<void()>* on_press;
};

std::vector<Grab>& grabs() {
  static std::vector<Grab> all;
  return all;
}

// Caps Lock and Num Lock (Mod2 on every common layout) must not stop a
// shortcut: each grab is made with and without them, and they are ignored
// when a press is matched.
constexpr unsigned int kLockBits = LockMask | Mod2Mask;
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const XEvent* event = static_cast<const XEvent*>(native);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  unsigned int modifiers = event->xkey.state & 0xFF & ~kLockBits;
  for (const Grab& g : grabs()) {
    if (g.keycode != event->xkey.keycode || g.modifiers != modifiers) continue;
    (*g.on_press)();
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

std::optional<std::string> register_shortcut(const std::string& shortcut, const std::function<void()>* on_press) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return "global shortcuts need an X11 display";
  auto accelerator = gtk_accelerator(shortcut);
  if (!accelerator) return "unknown key combination";
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator->c_str(), &keyval, &modifiers);
  // Super and the like are virtual in GDK: the grab needs the real bits.
  gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(display), &modifiers);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  KeyCode keycode = keyval != 0 ? XKeysymToKeycode(x, keyval) : 0;
  if (keycode == 0) return "the key of " + *accelerator + " is not on this keyboard";
  unsigned int bits = static_cast<unsigned int>(modifiers) & 0xFF & ~kLockBits;

  static bool filtering = false;
  if (!filtering) {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
    filtering = true;
  }
  Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  gdk_x11_display_error_trap_push(display);
  for (unsigned int lock : kLockVariants) XGrabKey(x, keycode, bits | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Another client holds (one form of) the combination: drop our part of it.
    gdk_x11_display_error_trap_push(display);
    for (unsigned int lock : kLockVariants) XUngrabKey(x, keycode, bits | lock, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return "the key " + *accelerator + " could not be grabbed (already taken by another application?)";
  }
  grabs().push_back({keycode, bits, on_press});
  return std::nullopt;
}

#else

std::optional<std::string> register_shortcut(const std::string&, const std::function<void()>*) {
  return "global shortcuts need an X11 display";
}

#endif

}  // namespace kavel::desktop
