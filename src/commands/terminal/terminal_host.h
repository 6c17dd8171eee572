#pragma once
// What the terminal commands need of desktop mode. The framework's half: the
// native view a window's terminals are laid over, and the main loop's queue.
// The bridge's half: showing, hiding and ending a project's terminal view,
// on the main loop only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kavel::terminal {

class TerminalHost {
 public:
  virtual ~TerminalHost() = default;

  // The native parent view of `window` ("main", "launcher"), or the
  // framework's error text when it has none.
  virtual std::variant<void*, std::string> parent_view(const std::string& window) = 0;
  // Queues `task` on the main loop behind the tasks posted before it; on the
  // main loop itself it runs at once, before post returns. A task that is
  // dropped unrun is destroyed. An error text when it cannot be queued.
  virtual std::optional<std::string> post(std::function<void()> task) = 0;

  // Main loop only. Whether the view is shown.
  virtual bool show(void* parent, int64_t project_id, const char* working_directory, double x, double y,
                    double width, double height) = 0;
  virtual void hide(int64_t project_id) = 0;
  // The last frame of the project's terminal as a PNG data URL; "" when it
  // has none.
  virtual std::string last_frame(int64_t project_id) = 0;
  // The text the project's terminal shows; "" when it has none.
  virtual std::string screen_text(int64_t project_id) = 0;
  virtual void destroy(int64_t project_id) = 0;
  // The page laid over `parent` drew the frames its host waited for.
  virtual void page_frame_drawn(void* parent, int64_t wait) = 0;
};

}  // namespace kavel::terminal
