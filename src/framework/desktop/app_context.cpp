#include "framework/desktop/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kavel::desktop {

AppContext build_app_context() {
  // The main window goes down to 640x480: 960x600 is more than half of a
  // 1366-pixel screen, where a tiling window manager puts it beside another.
  // The page collapses its sidebar to fit.
  return AppContext{{
      {.label = "main", .title = "Dovrin", .width = 1280, .height = 820, .min_width = 640, .min_height = 480,
       .resizable = true, .visible = true, .centred = false, .decorated = true, .always_on_top = false,
       .skip_taskbar = false},
      {.label = "launcher", .title = "Dovrin Launcher", .width = 720, .height = 520, .min_width = 620,
       .min_height = 420, .resizable = false, .visible = false, .centred = true, .decorated = false,
       .always_on_top = true, .skip_taskbar = true},
  }};
}

namespace {
void* build_on_thread(void* out) {
  try {
    *static_cast<std::optional<AppContext>*>(out) = build_app_context();
  } catch (...) {
    // Left empty: the caller reports the failure.
  }
  return nullptr;
}
}  // namespace

AppContext app_context_on_own_thread() {
  std::optional<AppContext> context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, build_on_thread, &context);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  if (!context) {
    std::fprintf(stderr, "the generated application context panicked during creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*context);
}

}  // namespace kavel::desktop
