// The engine application: one per process, on the host's main thread. It
// keeps the registry of live surfaces, the mailbox through which every
// engine thread reaches the main thread, and the shared font grids.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "config/action.h"
#include "config/config.h"
#include "font/shared_grid_set.h"
#include "platform/datastruct/blocking_queue.h"
#include "surface/app_surface.h"
#include "surface/message.h"

namespace halvane {

namespace apprt::embedded {
class App;
}

// The binding actions that apply to the application, in declaration order.
enum class AppScopedAction : uint8_t {
  ignore, unbind, new_window, show_gtk_inspector, open_config, reload_config, close_all_windows,
  toggle_quick_terminal, toggle_visibility, check_for_updates, undo, redo, quit,
};
// The application-scoped action a binding action is, if it is one.
std::optional<AppScopedAction> app_scoped(config::ActionTag tag);
// The host action an application-scoped action asks for, if any.
std::optional<halvane_action_e> host_kind(AppScopedAction action);

class App {
 public:
  struct MailboxMessage {
    enum class Tag : uint8_t { open_config, new_window, close, quit, surface_message, redraw_surface };
    Tag tag = Tag::open_config;
    // new_window: the parent (0 for none); close, surface_message, redraw_surface.
    SurfaceId surface = 0;
    apprt::surface::MailboxMessage message;  // surface_message
  };
  using Mailbox = datastruct::BlockingQueue<MailboxMessage, 64>;

  // The grid set draws its sprites with the engine's sprite face.
  App();
  // Releases every surface still registered and every message still queued.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Registers a surface and gives it its id.
  SurfaceId add_surface(AppSurface& surface);
  AppSurface* find_surface(SurfaceId id) const;
  size_t surface_count() const { return surfaces_.size(); }
  // Removes the surface; when none is left the host hears surfaces_present 0.
  void delete_surface(apprt::embedded::App& rt, SurfaceId id);

  void set_focused_surface(SurfaceId id) { focused_surface_ = id; }
  SurfaceId focused_surface() const { return focused_surface_; }

  // Handles what engine threads posted, in order, on the main thread.
  void tick(apprt::embedded::App& rt);

  // Asks the host for a new window, beside the parent when it is still alive.
  void new_window(apprt::embedded::App& rt, SurfaceId parent);
  void perform_action(apprt::embedded::App& rt, AppScopedAction action);
  // Application actions go to the host; the others to every surface in turn.
  void perform_all_chained_action(apprt::embedded::App& rt, std::span<const config::Action> actions);

  Mailbox mailbox;
  // Every surface's grid comes from here, drawing its sprites in code.
  font::SharedGridSet font_grid_set;

  // The last desktop notification shown, to drop repeats.
  struct LastNotification {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool valid = false;
    uint64_t hash = 0;
  } last_notification;

  // Whether the host application is active; nothing depends on it yet.
  bool focused = true;
  // What conditional configuration values are chosen against.
  config::ConditionalState conditional_state{config::ConditionalState::Theme::light,
                                             config::ConditionalState::Os::linux_};
  // Cleared while the first surface is created.
  bool first_surface_pending = true;

 private:
  // In creation order until a removal swaps the last entry into the gap.
  std::vector<AppSurface*> surfaces_;
  SurfaceId focused_surface_ = 0;
  SurfaceId next_id_ = 1;
};

}  // namespace halvane
