// How often one key event takes the terminal mutex. The binary is linked
// with the linker wrapping pthread_mutex_lock, so every std::mutex lock
// compiled into it passes through the counter below; only the test thread's
// acquisitions of the surface's terminal mutex are counted.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <ostream>
#include <string>

#include "config/xkb_keyboard.h"
#include "halvane.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"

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

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyLock : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLock, OneKeyTakesTheTerminalMutexOnce) {
  const KeyCase& c = GetParam();
  testing::PtySurface s((std::string("stty -icanon -echo; ") + c.before_cat + "echo READY; exec cat -v").c_str());
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  Surface& core = s.core();
  core.config.vt_kam_allowed = true;
  core.config.mouse_hide_while_typing = true;
  halvane_key_event event{};
  event.action = c.action;
  event.mods = c.mods;
  event.native_keycode = config::evdev_from_key(c.key).value();
  event.text = c.text;
  acquisitions = 0;
  watching_thread = pthread_self();
  watched_mutex = core.mutex->native_handle();
  halvane_surface_key(s.surface, event);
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
