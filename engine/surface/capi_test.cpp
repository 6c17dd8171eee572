// The configuration and application functions as a host calls them, each in
// a child process of its own: they read the environment and the user's files.
#include <gtest/gtest.h>

#include "halvane.h"
#include "platform/testing/process_state.h"
#include "surface/embedded_app.h"

namespace halvane {
namespace {

using testing::run_in_child;
using testing::ScratchDir;
using testing::set_env;

// Points the home, configuration, data and resource paths into the scratch directory, so the
// engine finds the files a test wrote there. It runs inside the child and before start(); the log
// goes to stderr because the tests search or print run.err.
void use_home(const ScratchDir& home) {
  set_env("HOME", home.path());
  set_env("XDG_CONFIG_HOME", home.path().string() + "/config");
  set_env("XDG_DATA_HOME", home.path().string() + "/data");
  set_env("HALVANE_LOG", "stderr");
  set_env("HALVANE_RESOURCES_DIR", home.path());
}

// The argument list ends in a null pointer, as C expects, and the count of 1 leaves it out. A
// non-zero result is a failure, which the tests turn into exit code 10.
int start() {
  const char* args[] = {"host", nullptr};
  return halvane_init(1, const_cast<char**>(args));
}

// Value-initialised, so the callback pointers are null: App skips the wakeup and reports actions
// as not performed.
halvane_host_callbacks no_callbacks() { return {}; }

TEST(EmbeddingInterface, TheApplicationKeepsItsOwnCopyOfTheLoadedConfiguration) {
  ScratchDir home;
  home.write("config/halvane/config", "font-size = 17\ntitle = fixed\n");
  auto run = run_in_child([&] {
    use_home(home);
    if (start() != 0) return 10;
    halvane_config_t config = halvane_config_new();
    if (!config) return 11;
    halvane_config_load_default_files(config);
    halvane_config_finalize(config);
    // The cast takes the handle to be the address of the Config itself. Each check has its own
    // exit code, so a failure in the child tells which step stopped.
    if (reinterpret_cast<config::Config*>(config)->font_size != 17.0f) return 12;
    const halvane_host_callbacks callbacks = no_callbacks();
    halvane_app_t app = halvane_app_new(&callbacks, config);
    if (!app) return 13;
    halvane_config_free(config);  // the application must not use it again
    auto* embedded = apprt::embedded::App::from(app);
    if (embedded->config().font_size != 17.0f) return 14;
    if (embedded->config().title != "fixed") return 15;
    halvane_app_tick(app);
    halvane_app_set_focus(app, false);
    if (embedded->core().focused) return 16;
    halvane_app_free(app);
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(EmbeddingInterface, AnUnusableKeyboardLayoutFailsTheApplication) {
  ScratchDir home;
  auto run = run_in_child([&] {
    use_home(home);
    // Must be set before the application is created: App::create() builds the keyboard from the
    // default rules, which follow this variable.
    set_env("XKB_DEFAULT_LAYOUT", "no-such-layout");
    if (start() != 0) return 10;
    halvane_config_t config = halvane_config_new();
    const halvane_host_callbacks callbacks = no_callbacks();
    halvane_app_t app = halvane_app_new(&callbacks, config);
    halvane_config_free(config);
    return app == nullptr ? 0 : 11;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("error(embedded_window): error initializing app err=error.GetInputSourceFailed\n"),
            std::string::npos)
      << run.err;
}

TEST(EmbeddingInterface, ABadConfigurationLineIsADiagnosticNotAFailure) {
  ScratchDir home;
  home.write("config/halvane/config", "font-size = big\nno-such-key = 1\n");
  auto run = run_in_child([&] {
    use_home(home);
    if (start() != 0) return 10;
    halvane_config_t config = halvane_config_new();
    halvane_config_load_default_files(config);
    halvane_config_finalize(config);
    auto* record = reinterpret_cast<config::Config*>(config);
    // Both values are read before halvane_config_free(), because record points into the
    // configuration it frees.
    const bool defaults_kept = record->font_size == 13.0f;
    const size_t diagnostics = record->_diagnostics.size();
    halvane_config_free(config);
    if (!defaults_kept) return 11;
    // One diagnostic for the size that is no number, one for the unknown key.
    return diagnostics == 2 ? 0 : 12;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace halvane
