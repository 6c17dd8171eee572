#include "surface/embedded_app.h"

#include <new>

namespace halvane::apprt::embedded {

Result<std::unique_ptr<App>> App::create(const halvane_host_callbacks& callbacks, const config::Config& config) {
  std::unique_ptr<halvane::App> core(new (std::nothrow) halvane::App());
  if (!core) return Error::OutOfMemory;
  std::unique_ptr<App> app(new (std::nothrow) App());
  if (!app) return Error::OutOfMemory;
  app->config_ = config::clone(config);
  // The layout the host's keys are read with: xkbcommon's default rules,
  // which follow XKB_DEFAULT_LAYOUT and the like.
  app->keyboard_ = config::XkbKeyboard::from_names({});
  if (!app->keyboard_) return Error::GetInputSourceFailed;
  app->core_ = std::move(core);
  app->callbacks_ = callbacks;
  return app;
}

App::~App() {
  // Surfaces still alive may report to the host while they go.
  core_.reset();
}

bool App::performs(halvane_action_e kind) const {
  return !callbacks_.performs || callbacks_.performs(callbacks_.userdata, uint32_t(kind));
}

bool App::perform_action(AppSurface* target, const halvane_action& action) {
  halvane_target c_target{};
  if (target) {
    c_target.kind = HALVANE_TARGET_SURFACE;
    c_target.surface = target->handle();
    // Kept for title reports to programs, before the host sees it.
    if (action.kind == HALVANE_ACTION_SET_TITLE) {
      const char* title = action.action.set_title.title;
      target->title = title ? std::optional<std::string>(title) : std::nullopt;
    }
  } else {
    c_target.kind = HALVANE_TARGET_APP;
  }
  if (!callbacks_.action) return false;
  return callbacks_.action(handle(), c_target, action);
}

void App::wakeup() const {
  if (callbacks_.wakeup) callbacks_.wakeup(callbacks_.userdata);
}

}  // namespace halvane::apprt::embedded
