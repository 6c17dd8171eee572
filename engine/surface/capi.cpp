// The C functions of the process, configuration and application.
#include <new>

#include "config/config.h"
#include "config/file_load.h"
#include "config/finalize.h"
#include "halvane.h"
#include "platform/global.h"
#include "platform/log.h"
#include "surface/embedded_app.h"

using halvane::Error;
using halvane::error_name;
namespace config = halvane::config;
namespace log = halvane::log;
using EmbeddedApp = halvane::apprt::embedded::App;

namespace {

// The handle is the record's own address, so a null handle comes out as a null pointer.
config::Config* config_from(halvane_config_t handle) { return reinterpret_cast<config::Config*>(handle); }

}  // namespace

// Gives the host its own copy of the defaults, to be released with halvane_config_free. A failed
// allocation of the record comes back as null.
extern "C" halvane_config_t halvane_config_new(void) {
  auto* record = new (std::nothrow) config::Config(config::default_config());
  if (!record) {
    log::err("config", "error allocating config err=error.%s", error_name(Error::OutOfMemory));
    return nullptr;
  }
  return reinterpret_cast<halvane_config_t>(record);
}

// Deleting null does nothing, so a failed halvane_config_new needs no special case in the host.
extern "C" void halvane_config_free(halvane_config_t handle) { delete config_from(handle); }

// A failure is logged and not reported to the host, since the function returns nothing.
extern "C" void halvane_config_load_default_files(halvane_config_t handle) {
  if (!handle) return;
  if (halvane::Status loaded = config::load_default_files(*config_from(handle)); !loaded) {
    log::err("config", "error loading config err=error.%s", error_name(loaded.error()));
  }
}

extern "C" void halvane_config_finalize(halvane_config_t handle) {
  if (!handle) return;
  config::finalize(*config_from(handle), {.arg_count = static_cast<int>(halvane::global::process_args().size())});
}

extern "C" void halvane_set_double_click_interval(uint32_t milliseconds) {
  config::set_desktop_double_click_interval(milliseconds);
}

// Null counts the same as an empty path.
extern "C" void halvane_set_default_shell(const char* path) {
  config::set_default_shell(path != nullptr ? path : "");
}

extern "C" halvane_app_t halvane_app_new(const halvane_host_callbacks* callbacks, halvane_config_t handle) {
  if (!callbacks || !handle) {
    log::err("embedded_window", "error initializing app err=error.%s", error_name(Error::InvalidArgument));
    return nullptr;
  }
  auto app = EmbeddedApp::create(*callbacks, *config_from(handle));
  if (!app) {
    log::err("embedded_window", "error initializing app err=error.%s", error_name(app.error()));
    return nullptr;
  }
  // Ownership passes to the host here, until it calls halvane_app_free. The configuration stays
  // the host's and may be freed once this returns.
  return app.value().release()->handle();
}

extern "C" void halvane_app_free(halvane_app_t handle) { delete EmbeddedApp::from(handle); }

// Queued messages are handled inside this call, so it belongs on the main thread.
extern "C" void halvane_app_tick(halvane_app_t handle) {
  if (!handle) return;
  EmbeddedApp* app = EmbeddedApp::from(handle);
  app->core().tick(*app);
}

// Sets a flag and nothing else: no action or wakeup follows. Which surface has the focus is kept
// separately.
extern "C" void halvane_app_set_focus(halvane_app_t handle, bool focused) {
  if (!handle) return;
  EmbeddedApp::from(handle)->core().focused = focused;
}
