/*
 * Keeps the registry of surfaces and turns queued messages and key bindings into requests to the
 * host or calls on surfaces. Other code refers to surfaces by id, and the id is looked up at the
 * moment of use, so a surface that has gone is skipped or replaced by the application as target.
 * Messages come in through the mailbox and are handled by tick; bindings come in through
 * perform_all_chained_action, which sorts them with app_scoped.
 */
#include "surface/app.h"

#include <cinttypes>

#include "platform/log.h"
#include "raster/sprite/grid_face.h"
#include "surface/action.h"
#include "surface/embedded_app.h"

namespace halvane {

App::App() : font_grid_set(font::sprite::grid_face()) {}

// An empty result means the action belongs to surfaces, and perform_all_chained_action then runs
// it on each of them. A new application action needs a case here and in host_kind.
std::optional<AppScopedAction> app_scoped(config::ActionTag tag) {
  using T = config::ActionTag;
  switch (tag) {
    case T::ignore: return AppScopedAction::ignore;
    case T::unbind: return AppScopedAction::unbind;
    case T::new_window: return AppScopedAction::new_window;
    case T::show_gtk_inspector: return AppScopedAction::show_gtk_inspector;
    case T::open_config: return AppScopedAction::open_config;
    case T::reload_config: return AppScopedAction::reload_config;
    case T::close_all_windows: return AppScopedAction::close_all_windows;
    case T::toggle_quick_terminal: return AppScopedAction::toggle_quick_terminal;
    case T::toggle_visibility: return AppScopedAction::toggle_visibility;
    case T::check_for_updates: return AppScopedAction::check_for_updates;
    case T::undo: return AppScopedAction::undo;
    case T::redo: return AppScopedAction::redo;
    case T::quit: return AppScopedAction::quit;
    default: return std::nullopt;
  }
}

App::~App() {
  // Destroying a surface may unregister it; work on a copy of the list.
  std::vector<AppSurface*> live = surfaces_;
  // Emptied first, so a surface that unregisters itself during destroy alters this list and not
  // the copy being walked. The mailbox is drained last, which also catches messages posted during
  // destroy.
  surfaces_.clear();
  for (AppSurface* surface : live) surface->destroy();
  while (auto entry = mailbox.pop()) apprt::surface::release(entry->message);
}

SurfaceId App::add_surface(AppSurface& surface) {
  // Ids start at 1 and count up, which leaves 0 free to mean no surface and keeps a late message
  // for a removed surface from reaching a newer one.
  surface.id = next_id_++;
  surfaces_.push_back(&surface);
  return surface.id;
}

AppSurface* App::find_surface(SurfaceId id) const {
  if (id == 0) return nullptr;
  for (AppSurface* surface : surfaces_) {
    if (surface->id == id) return surface;
  }
  return nullptr;
}

void App::delete_surface(apprt::embedded::App& rt, SurfaceId id) {
  if (focused_surface_ == id) focused_surface_ = 0;
  for (size_t i = 0; i < surfaces_.size();) {
    if (surfaces_[i]->id == id) {
      // The last entry fills the gap and i stays put, so the moved entry is checked too: removing
      // 1 from 1, 2, 3 leaves 3, 2.
      surfaces_[i] = surfaces_.back();
      surfaces_.pop_back();
    } else {
      i += 1;
    }
  }
  if (surfaces_.empty()) rt.perform_action(nullptr, apprt::action::surfaces_present(false));
}

void App::tick(apprt::embedded::App& rt) {
  using Tag = MailboxMessage::Tag;
  while (auto entry = mailbox.pop()) {
    switch (entry->tag) {
      case Tag::open_config: rt.perform_action(nullptr, apprt::action::make(HALVANE_ACTION_OPEN_CONFIG)); break;
      case Tag::new_window: new_window(rt, entry->surface); break;
      case Tag::close:
        if (AppSurface* surface = find_surface(entry->surface)) surface->close();
        break;
      case Tag::quit:
        log::info("app", "quit message received, short circuiting mailbox drain");
        rt.perform_action(nullptr, apprt::action::make(HALVANE_ACTION_QUIT));
        // Entries behind the quit stay queued, for a later tick or for the destructor to release.
        return;
      case Tag::surface_message: {
        AppSurface* surface = find_surface(entry->surface);
        if (!surface) {
          // Its surface is gone: drop it, but not the bytes it owns.
          apprt::surface::release(entry->message);
          break;
        }
        if (Status handled = surface->handle_message(entry->message); !handled) {
          log::err("embedded_window", "error app tick err=error.%s", error_name(handled.error()));
          // An error ends this tick; later messages wait in the mailbox for the next one.
          return;
        }
        break;
      }
      case Tag::redraw_surface:
        // The check matters because a null surface would address the render request to the
        // application.
        if (AppSurface* surface = find_surface(entry->surface)) {
          rt.perform_action(surface, apprt::action::make(HALVANE_ACTION_RENDER));
        }
        break;
    }
  }
}

void App::new_window(apprt::embedded::App& rt, SurfaceId parent) {
  // A parent of 0, or one already gone, gives null, and the request then goes to the application.
  rt.perform_action(find_surface(parent), apprt::action::make(HALVANE_ACTION_NEW_WINDOW));
}

std::optional<halvane_action_e> host_kind(AppScopedAction action) {
  using A = AppScopedAction;
  switch (action) {
    case A::ignore:
    case A::unbind:  // parsing removes such bindings; nothing performs one
      return std::nullopt;
    case A::new_window: return HALVANE_ACTION_NEW_WINDOW;
    case A::show_gtk_inspector: return HALVANE_ACTION_SHOW_GTK_INSPECTOR;
    case A::open_config: return HALVANE_ACTION_OPEN_CONFIG;
    case A::reload_config: return HALVANE_ACTION_RELOAD_CONFIG;
    case A::close_all_windows: return HALVANE_ACTION_CLOSE_ALL_WINDOWS;
    case A::toggle_quick_terminal: return HALVANE_ACTION_TOGGLE_QUICK_TERMINAL;
    case A::toggle_visibility: return HALVANE_ACTION_TOGGLE_VISIBILITY;
    case A::check_for_updates: return HALVANE_ACTION_CHECK_FOR_UPDATES;
    case A::undo: return HALVANE_ACTION_UNDO;
    case A::redo: return HALVANE_ACTION_REDO;
    case A::quit: return HALVANE_ACTION_QUIT;
  }
  // The switch has no default, so compilers can warn about an enumerator without a case; this line
  // covers values outside the enumeration.
  return std::nullopt;
}

void App::perform_action(apprt::embedded::App& rt, AppScopedAction action) {
  switch (action) {
    case AppScopedAction::new_window: new_window(rt, 0); break;
    // This kind has a payload, so it goes through its own constructor, asking for a reload that is
    // not soft.
    case AppScopedAction::reload_config: rt.perform_action(nullptr, apprt::action::reload_config(false)); break;
    default:
      // ignore and unbind have no host kind, so nothing is sent for them.
      if (auto kind = host_kind(action)) rt.perform_action(nullptr, apprt::action::make(*kind));
      break;
  }
}

// Finishes one action on all its targets before starting the next. The ids are gathered anew for
// each action, so a surface added by an earlier action takes part in later ones.
void App::perform_all_chained_action(apprt::embedded::App& rt, std::span<const config::Action> actions) {
  for (const config::Action& action : actions) {
    if (auto scoped = app_scoped(action.tag)) {
      perform_action(rt, *scoped);
      continue;
    }
    // A surface may leave the list while another performs: walk the ids.
    std::vector<SurfaceId> targets;
    for (AppSurface* surface : surfaces_) targets.push_back(surface->id);
    for (SurfaceId id : targets) {
      AppSurface* surface = find_surface(id);
      if (!surface) continue;
      // A failure is logged and the remaining surfaces still get the action.
      if (auto done = surface->perform_binding_action(action); !done) {
        log::warn("app", "error performing binding action on surface ptr=%" PRIXPTR " err=error.%s",
                  reinterpret_cast<uintptr_t>(surface), error_name(done.error()));
      }
    }
  }
}

}  // namespace halvane
