// How often one key event takes the terminal mutex. The binary is linked
// with the linker wrapping pthread_mutex_lock, so every std::mutex lock
// compiled into it passes through the counter below; only the test thread's
// acquisitions of the surface's terminal mutex are counted.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "config/xkb_keyboard.h"
#include "halvane.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "surface/testing/recording_host.h"
#include "termio/termio.h"
#include "vt/plain_text.h"
#include "test_wait.h"

namespace {

std::atomic<const void*> watched_mutex{nullptr};
std::atomic<pthread_t> watching_thread{};
std::atomic<int> acquisitions{0};

}  // namespace

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (mutex == watched_mutex.load() && pthread_equal(pthread_self(), watching_thread.load())) ++acquisitions;
  return __real_pthread_mutex_lock(mutex);
}

namespace halvane {
namespace {

using config::Key;

struct KeyCase {
  const char* name;
  const char* before_cat;  // what the child prints before it echoes keys
  Key key;
  uint32_t mods;
  const char* text;
  uint32_t action;
};

// Every branch of the key path that reads or changes the terminal: the
// keyboard-action check, a change of modifiers (links, the program's mouse
// tracking with and without shift), a shape key, the encoder, the selection
// clear and the scroll to the bottom.
const KeyCase kCases[] = {
    {"letter", "", Key::key_a, 0, "a", HALVANE_ACTION_PRESS},
    {"letter release", "", Key::key_a, 0, nullptr, HALVANE_ACTION_RELEASE},
    {"escape", "", Key::escape, 0, nullptr, HALVANE_ACTION_PRESS},
    {"shift press", "", Key::shift_left, HALVANE_MODS_SHIFT, nullptr, HALVANE_ACTION_PRESS},
    {"shift press, mouse tracked", "printf '\\033[?1000h'; ", Key::shift_left, HALVANE_MODS_SHIFT, nullptr,
     HALVANE_ACTION_PRESS},
    {"ctrl+c, mouse tracked", "printf '\\033[?1000h'; ", Key::key_c, HALVANE_MODS_CTRL, nullptr,
     HALVANE_ACTION_PRESS},
    {"alt press", "", Key::alt_left, HALVANE_MODS_ALT, nullptr, HALVANE_ACTION_PRESS},
};

class KeyLock : public ::testing::TestWithParam<KeyCase> {
 protected:
  void TearDown() override {
    watched_mutex = nullptr;
    if (handle) halvane_surface_free(handle);
  }
  void start(const char* before_cat) {
    config::Config config = config::default_config();
    const std::pair<const char*, const char*> settings[] = {{"vt-kam-allowed", "true"},
                                                             {"mouse-hide-while-typing", "true"}};
    for (const auto& [key, value] : settings)
      ASSERT_EQ(config::parse_into_field(config, key, value), config::Err::None);
    command = std::string("sh -c 'stty -icanon -echo; ") + before_cat + "echo READY; exec cat -v'";
    auto made = apprt::embedded::App::create(host.callbacks, config);
    ASSERT_TRUE(made) << error_name(made.error());
    app = std::move(made.value());
    halvane_surface_options options = halvane_surface_config_new();
    options.platform = HALVANE_PLATFORM_GTK;
    options.view = &view;
    options.command = command.c_str();
    handle = halvane_surface_new(app->handle(), &options);
    ASSERT_TRUE(handle);
    surface = &apprt::embedded::Surface::from(handle)->core;
    ASSERT_TRUE(test_wait::until([&] {
      std::lock_guard lock(*surface->mutex);
      return vt::plain_text(surface->io->terminal, false).find("READY") != std::string::npos;
    }));
  }

  testing::RecordingHost host;
  std::string command;
  std::unique_ptr<apprt::embedded::App> app;
  halvane_gtk_view view{};
  halvane_surface_t handle = nullptr;
  Surface* surface = nullptr;
};

TEST_P(KeyLock, OneKeyTakesTheTerminalMutexOnce) {
  const KeyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.before_cat));
  halvane_key_event event{};
  event.action = c.action;
  event.mods = c.mods;
  event.native_keycode = config::evdev_from_key(c.key).value();
  event.text = c.text;
  acquisitions = 0;
  watching_thread = pthread_self();
  watched_mutex = surface->mutex->native_handle();
  halvane_surface_key(handle, event);
  watched_mutex = nullptr;
  EXPECT_EQ(acquisitions.load(), 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyLock, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

}  // namespace
}  // namespace halvane
