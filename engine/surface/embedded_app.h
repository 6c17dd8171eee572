// The embedded runtime's application: the opaque handle the host holds. It
// owns the core application, a copy of the host's callbacks, its own clone of
// the configuration and the keyboard layout current at creation.
#pragma once

#include <memory>

#include "config/config.h"
#include "config/xkb_keyboard.h"
#include "halvane.h"
#include "platform/error.h"
#include "surface/app.h"

namespace halvane::apprt::embedded {

class App {
 public:
  // Everything the application needs, or the error that stopped it
  // (OutOfMemory, GetInputSourceFailed).
  static Result<std::unique_ptr<App>> create(const halvane_host_callbacks& callbacks, const config::Config& config);
  ~App();

  static App* from(halvane_app_t handle) { return reinterpret_cast<App*>(handle); }
  halvane_app_t handle() { return reinterpret_cast<halvane_app_t>(this); }

  halvane::App& core() { return *core_; }
  const halvane_host_callbacks& callbacks() const { return callbacks_; }
  const config::Config& config() const { return config_; }
  config::XkbKeyboard& keyboard() { return *keyboard_; }

  // Hands an action to the host, for the surface or (null) the application;
  // the host's answer says whether it performed it. Main thread only.
  bool perform_action(AppSurface* target, const halvane_action& action);
  // Whether the host performs binding actions of this kind.
  bool performs(halvane_action_e kind) const;

  // Tells the host that the mailbox has something; any thread.
  void wakeup() const;

 private:
  App() = default;

  std::unique_ptr<halvane::App> core_;
  halvane_host_callbacks callbacks_{};
  std::unique_ptr<config::XkbKeyboard> keyboard_;
  config::Config config_;
};

}  // namespace halvane::apprt::embedded
