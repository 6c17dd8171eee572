#pragma once
// Global shortcuts through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts), which Wayland desktops such as
// KDE Plasma offer: a session is created, the shortcuts are bound (the
// desktop asks the user to confirm them, and may give them other keys), and
// each press arrives as the portal's Activated signal. Everything is
// asynchronous, on the main loop.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/tray/desktop.h"

namespace kavel::desktop {

// How long the portal is waited for. An answer that needs no one (a call's
// reply, the session) comes at once or has been lost; the shortcuts may wait
// for the user in the desktop's dialog or its shortcut settings, and are
// told unconfirmed after `confirm`, though they register if the desktop gives
// them a key later.
struct PortalWaits {
  std::chrono::milliseconds answer{10'000};
  std::chrono::milliseconds confirm{60'000};
};

class PortalShortcuts {
 public:
  using Changed = std::function<void(const LauncherShortcut&)>;
  // Asks the portal on the session bus for `shortcuts`; each change of a
  // shortcut's state goes to `changed`, each press to `on_press`. Main loop only.
  static std::unique_ptr<PortalShortcuts> start(std::vector<LauncherShortcut> shortcuts, Changed changed,
                                                const std::function<void()>* on_press, PortalWaits waits = {});
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

 private:
  PortalShortcuts(std::vector<LauncherShortcut> shortcuts, Changed changed, const std::function<void()>* on_press,
                  PortalWaits waits);
  // Every shortcut not settled yet (waiting or unconfirmed) takes `status` for `why`.
  void fail(LauncherShortcut::State status, const std::string& why);
  // Runs `then` after `wait` unless cancelled by the next call or the end.
  void after(std::chrono::milliseconds wait, void (PortalShortcuts::*then)());
  void stop_timer();
  void answer_lost();
  void confirmation_lost();
  void create_session();
  void bind_shortcuts();
  void take_bound(GVariant* bound);
  // Calls `method` of the portal, whose answer is a Request; `on_response`
  // gets the Response signal's code and results.
  void request(const char* method, GVariant* parameters_without_options, GVariantBuilder* options,
               void (PortalShortcuts::*on_response)(guint32, GVariant*));
  void on_session(guint32 code, GVariant* results);
  void on_bound(guint32 code, GVariant* results);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer self);

  std::vector<LauncherShortcut> shortcuts_;
  Changed changed_;
  const std::function<void()>* on_press_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::string session_;
  unsigned next_token_ = 0;
  guint response_subscription_ = 0;
  void (PortalShortcuts::*on_response_)(guint32, GVariant*) = nullptr;
  std::vector<guint> subscriptions_;
  PortalWaits waits_;
  guint timer_ = 0;
  void (PortalShortcuts::*on_timer_)() = nullptr;
};

// The portal's id for a launcher shortcut ("launcher-alt-space").
std::string portal_shortcut_id(const std::string& shortcut);

}  // namespace kavel::desktop
