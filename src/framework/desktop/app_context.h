#pragma once
// The fixed description of the desktop windows, built once at start on a
// thread of its own with an 8 MiB stack.

#include <string>
#include <vector>

namespace kavel::desktop {

struct WindowDefinition {
  std::string label;     // "main", "launcher"
  std::string title;
  int width, height;
  int min_width, min_height;
  bool resizable;
  bool visible;          // shown at start
  bool centred;
  bool decorated;
  bool always_on_top;
  bool skip_taskbar;     // no task-switcher entry
};

struct AppContext {
  std::vector<WindowDefinition> windows;  // in creation order
};

// "main" (1280x820, at least 640x480, shown) and "launcher" (720x520, hidden,
// centred, undecorated, always on top).
AppContext build_app_context();

inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
// A thread that cannot be created ends the process with status 1; a build
// that fails ends it with status 101.
AppContext app_context_on_own_thread();

}  // namespace kavel::desktop
