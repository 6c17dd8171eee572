/*
 * Registers the launcher's shortcuts in one of two ways: on X11 by grabbing the keys on the root
 * window, elsewhere through PortalShortcuts. register_all picks the way, and both report through
 * update, which keeps states_ current and prints new problems to stderr. X11 presses come back
 * through a GDK filter that looks them up in a process-wide list of grabs, portal presses through
 * the portal object; both call the same on_press_.
 */
#include "framework/desktop/shortcuts.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdio>

#include "commands/tray/accelerator.h"
#include "framework/desktop/portal_shortcuts.h"

namespace kavel::desktop {

namespace {

using State = LauncherShortcut::State;

#ifdef GDK_WINDOWING_X11

// A grab that X has granted. `on_press` is borrowed and must stay valid while the entry is in the
// list.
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
// X matches a key grab on its exact modifiers, so one shortcut takes four grabs: with Mod1 (8)
// they are 8, 10, 24 and 26.
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const XEvent* event = static_cast<const XEvent*>(native);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  // Keeps the eight modifier bits, without mouse buttons and keyboard group, then drops the locks:
  // Mod1 with both locks on is 0x1A and becomes 0x08.
  unsigned int modifiers = event->xkey.state & 0xFF & ~kLockBits;
  for (const Grab& g : grabs()) {
    if (g.keycode != event->xkey.keycode || g.modifiers != modifiers) continue;
    (*g.on_press)();
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

// Nothing on success, else the state that says why not.
std::optional<std::pair<State, std::string>> grab(GdkDisplay* display, const std::string& shortcut,
                                                  const std::string& label, const std::function<void()>* on_press) {
  auto accelerator = gtk_accelerator(shortcut, KeyScope::global);
  if (!accelerator) return std::pair(State::unavailable, "unknown key combination");
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator->c_str(), &keyval, &modifiers);
  // Super and the like are virtual in GDK: the grab needs the real bits.
  gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(display), &modifiers);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // 0 stands for both a combination that did not parse and a key the keyboard lacks.
  KeyCode keycode = keyval != 0 ? XKeysymToKeycode(x, keyval) : 0;
  if (keycode == 0) return std::pair(State::unavailable, "the key of " + label + " is not on this keyboard");
  // Masked just as in on_root_event, or the two would never compare equal. Virtual bits lie above
  // 0xFF and are lost here, so they must have been mapped to real ones before.
  unsigned int bits = static_cast<unsigned int>(modifiers) & 0xFF & ~kLockBits;

  static bool filtering = false;
  if (!filtering) {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
    filtering = true;
  }
  Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  gdk_x11_display_error_trap_push(display);
  for (unsigned int lock : kLockVariants) XGrabKey(x, keycode, bits | lock, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey returns no verdict: a refusal arrives later as an X error. Waiting for the server
  // here brings it inside the trap.
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Another client holds (one form of) the combination: drop our part of it.
    gdk_x11_display_error_trap_push(display);
    // All four forms are released, even those never granted; the grabs of other clients are not
    // affected.
    for (unsigned int lock : kLockVariants) XUngrabKey(x, keycode, bits | lock, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return std::pair(State::taken, "another program holds " + label + " (on most desktops the window manager)");
  }
  grabs().push_back({keycode, bits, on_press});
  return std::nullopt;
}

#endif

// No display counts as not X11, which sends register_all to the portal.
bool is_x11(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

}  // namespace

std::string registration_failure(const LauncherShortcut& state) {
  if (state.status == State::waiting)
    return "global shortcut " + state.shortcut + " not registered yet: " + state.problem;
  return "failed to register global shortcut " + state.shortcut + ": " + state.problem;
}

GlobalShortcuts::GlobalShortcuts(std::function<void()> on_press) : on_press_(std::move(on_press)) {
  for (const char* shortcut : kLauncherShortcuts)
    states_.push_back({shortcut, global_key_label(shortcut).value_or(shortcut), State::waiting, ""});
}

GlobalShortcuts::~GlobalShortcuts() = default;

bool GlobalShortcuts::registered(std::string_view shortcut) const {
  for (const auto& s : states_)
    if (s.shortcut == shortcut) return s.status == State::registered;
  return false;
}

void GlobalShortcuts::update(const LauncherShortcut& state) {
  for (auto& s : states_) {
    if (s.shortcut != state.shortcut) continue;
    // Must be worked out before `s` is overwritten. A repeated report prints nothing, but a new
    // message under the same status does, such as the portal's "no key yet" while waiting.
    const bool news = state.status != State::registered && !state.problem.empty() &&
                      (s.status != state.status || s.problem != state.problem);
    s = state;
    if (news) std::fprintf(stderr, "%s\n", registration_failure(s).c_str());
  }
}

void GlobalShortcuts::register_all() {
  GdkDisplay* display = gdk_display_get_default();
  if (is_x11(display)) {
#ifdef GDK_WINDOWING_X11
    // Each state is a copy on purpose: update compares it with the stored one, and through a
    // reference the two would be the same object and no failure would be printed.
    for (LauncherShortcut s : states_) {
      if (auto failure = grab(display, s.shortcut, s.label, &on_press_)) {
        s.status = failure->first;
        s.problem = failure->second;
      } else {
        s.status = State::registered;
      }
      update(s);
    }
#endif
    return;
  }
  // Wayland: only the desktop may give out keys, through its portal.
  portal_ = PortalShortcuts::start(
      states_, [this](const LauncherShortcut& s) { update(s); }, &on_press_);
}

}  // namespace kavel::desktop
