#pragma once
// The terminal host of desktop mode: each window's GtkOverlay is the parent
// its terminal views are laid over; requests reach the bridge on the main loop.

#include <gtk/gtk.h>

#include <functional>

#include "commands/terminal/terminal_host.h"
#include "common/event_sink.h"

namespace kavel::host {

// The page hears of a project's shell ending ("embedded-terminal-exited"
// {projectId, exitCode, closed: the user closed it, atOnce: before taking a
// key}) and of the new one that took its place
// ("embedded-terminal-restarted" {projectId}).
inline constexpr const char* kShellExitedEvent = "embedded-terminal-exited";
inline constexpr const char* kShellRestartedEvent = "embedded-terminal-restarted";

class HostTerminals final : public terminal::TerminalHost {
 public:
  // `overlay_of` names a window's overlay, null when there is no such window;
  // `events` reaches the pages.
  HostTerminals(std::function<GtkOverlay*(const std::string&)> overlay_of, EventSink& events);
  ~HostTerminals() override;

  std::variant<void*, std::string> parent_view(const std::string& window) override;
  std::optional<std::string> post(std::function<void()> task) override;
  bool show(void* parent, int64_t project_id, const char* working_directory, double x, double y, double width,
            double height) override;
  void hide(int64_t project_id) override;
  std::string last_frame(int64_t project_id) override;
  std::string screen_text(int64_t project_id) override;
  void destroy(int64_t project_id) override;
  void page_frame_drawn(void* parent, int64_t wait) override;

 private:
  std::function<GtkOverlay*(const std::string&)> overlay_of_;
};

}  // namespace kavel::host
