// The hovered link of a surface and the host's opener for links.
#include "surface/link_control.h"

#include <mutex>

#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/link_hover.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::surface {

namespace {

// The left button in MouseState::pressed.
constexpr uint8_t kLeft = 1;

// The left button holds a click series whose pressed cell is not the one
// under the pointer: a drag is under way, from the first move off that cell
// on (the selection's own drag comes after the link check).
bool dragged_off(const Surface& s, GridCell cell) {
  const ClickSeries& click = s.mouse.click;
  const terminal::ScreenSet& screens = s.io->terminal.screens;
  // Without an active click series on this screen there is no pressed cell to compare with, and
  // `anchor` has to be tested before it is dereferenced below.
  if (s.mouse.pressed[kLeft] != 1 || !click.active() || click.gesture.anchor == nullptr ||
      !click.on_active_screen(screens)) {
    return false;
  }
  const auto pressed = s.io->terminal.screen().page_list.point_from_pin(terminal::Point::Tag::viewport,
                                                                       *click.gesture.anchor);
  // An anchor with no viewport position counts as dragged off, since the pointer can't be on its
  // cell. After a press at column 5, row 0, a pointer at column 6 gives true and one back at
  // column 5 gives false.
  return !pressed || pressed->coord.x != cell.column || pressed->coord.y != cell.row;
}

}  // namespace

// refresh_link_hover decides what changed; here that outcome is stored and passed on to the host
// and the renderer. The terminal mutex is held throughout, host actions included, so `mouse_shape`
// is read without locking.
Status LinkControl::refresh(const renderer::size::Coordinate& pos, const renderer::size::Coordinate& grid,
                            bool was_over_link) {
  auto& mouse = s_.mouse;
  terminal::Screen& screen = s_.io->terminal.screen();
  const GridCell cell{grid.column, grid.row};
  LinkHoverInput input;
  input.x = static_cast<float>(pos.x);
  input.y = static_cast<float>(pos.y);
  input.cell = cell;
  input.mods = mouse.mods;
  input.was_over_link = was_over_link;
  input.dragging = dragged_off(s_, cell);
  input.previews = s_.config.link_previews;
  auto hover = refresh_link_hover(screen, s_.config.links, input);
  if (!hover) return hover.error();
  // A position off the surface leaves the stored cell as it was.
  if (hover->checked) mouse.last_link_cell = hover->cell;
  switch (hover->change) {
    case LinkHover::Change::none:
      break;
    case LinkHover::Change::left_link:
      mouse.over_link = false;
      s_.rt_app->perform_action(&s_, apprt::action::mouse_shape(static_cast<uint32_t>(s_.io->terminal.mouse_shape)));
      s_.rt_app->perform_action(&s_, apprt::action::mouse_over_link(""));
      s_.wake_renderer_or_log();
      break;
    case LinkHover::Change::over_link:
      mouse.over_link = true;
      // Stored before the wake below, so that the woken renderer finds the new cell.
      s_.renderer_state.mouse.point = terminal::Point::Coordinate{cell.column, cell.row};
      s_.rt_app->perform_action(&s_, apprt::action::mouse_shape(HALVANE_MOUSE_SHAPE_POINTER));
      if (hover->preview) s_.rt_app->perform_action(&s_, apprt::action::mouse_over_link(*hover->preview));
      s_.wake_renderer_or_log();
      break;
  }
  return {};
}

// Takes the terminal mutex itself, so the caller must not hold it.
void LinkControl::pointer_left() {
  auto& mouse = s_.mouse;
  mouse.last_link_cell.reset();
  if (mouse.over_link) {
    mouse.over_link = false;
    uint32_t shape;
    {
      // The shape is copied out under the lock, which is released before the host is called.
      std::lock_guard lock(*s_.mutex);
      shape = static_cast<uint32_t>(s_.io->terminal.mouse_shape);
    }
    s_.rt_app->perform_action(&s_, apprt::action::mouse_shape(shape));
    s_.rt_app->perform_action(&s_, apprt::action::mouse_over_link(""));
    s_.wake_renderer_or_log();
  }
  // Runs even when no link was hovered: the pointer's cell is cleared and the hovered-link state
  // marked dirty under one hold.
  std::lock_guard lock(*s_.mutex);
  s_.renderer_state.mouse.point.reset();
  s_.io->terminal.screen().dirty |= terminal::Screen::kDirtyHoveredLink;
}

// The returned function captures `this`, so it must not outlive this object.
HostOpenUrl LinkControl::host_opener() {
  if (s_.rt_app->callbacks().action == nullptr) return {};
  return [this](const OpenUrlRequest& request) {
    // A kind above 2 is sent as 0: 2 stays 2, 3 becomes 0.
    const auto kind = static_cast<halvane_action_open_url_kind_e>(request.kind <= 2 ? request.kind : 0);
    return s_.rt_app->perform_action(&s_, apprt::action::open_url(kind, request.url));
  };
}

}  // namespace halvane::surface
