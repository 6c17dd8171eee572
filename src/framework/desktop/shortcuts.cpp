#include "framework/desktop/shortcuts.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "commands/tray/accelerator.h"

namespace kavel::desktop {

namespace {

bool on_x11() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

void on_key(const char*, void* on_press) { (*static_cast<const std::function<void()>*>(on_press))(); }

}  // namespace

std::optional<std::string> register_shortcut(const std::string& shortcut, const std::function<void()>* on_press) {
  if (!on_x11()) return "global shortcuts need an X11 display";
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  auto accelerator = gtk_accelerator(shortcut);
  if (!accelerator) return "unknown key combination";
  if (!keybinder_bind(accelerator->c_str(), on_key, const_cast<std::function<void()>*>(on_press)))
    return "the key " + *accelerator + " could not be grabbed (already taken by another application?)";
  return std::nullopt;
}

}  // namespace kavel::desktop
