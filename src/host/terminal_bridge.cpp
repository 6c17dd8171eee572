#include "host/terminal_bridge.h"

#include <algorithm>
#include <cmath>

namespace kavel::host {

namespace {
// The bound of a parent that has no size yet: an 8K screen's width.
constexpr int kNoParentLimit = 8192;

int clamp_coordinate(double v, int limit) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -double(limit), double(limit))));
}

int clamp_extent(double v, int limit) {
  if (std::isnan(v) || v < 1) return 1;
  return static_cast<int>(std::lround(std::min(v, double(limit))));
}

int limit_of(int parent_extent) { return parent_extent > 1 ? parent_extent : kNoParentLimit; }
}  // namespace

ViewFrame view_frame(double x, double y, double width, double height, ParentSize parent) {
  const int w = limit_of(parent.width), h = limit_of(parent.height);
  const double zoom = std::isfinite(parent.page_zoom) && parent.page_zoom > 0 ? parent.page_zoom : 1;
  // Both edges at their nearest pixel, so that boxes side by side stay so.
  const int left = clamp_coordinate(x * zoom, w), top = clamp_coordinate(y * zoom, h);
  const auto extent = [zoom](double start, double length, int edge, int limit) {
    // A start out of range keeps the box's length from where it was put.
    const double end = std::isfinite(start) ? (start + length) * zoom : edge + length * zoom;
    return clamp_extent(std::round(end) - edge, limit);
  };
  ViewFrame frame{left, top, extent(x, width, left, w), extent(y, height, top, h)};
  // Unrounded, where the box is a number; its rounded edges are never more than half a pixel away.
  const auto unrounded = [zoom](double start, double length, int edge, int extent, double& at, double& size) {
    const double from = start * zoom, to = (start + length) * zoom;
    const bool near = std::isfinite(from) && std::isfinite(to) && std::fabs(from - edge) <= 0.5 &&
                      std::fabs(to - (edge + extent)) <= 0.5 && to - from >= 1;
    at = near ? from : edge;
    size = near ? to - from : extent;
  };
  unrounded(x, width, frame.x, frame.width, frame.box_x, frame.box_width);
  unrounded(y, height, frame.y, frame.height, frame.box_y, frame.box_height);
  return frame;
}

BridgeView* TerminalBridge::view(int64_t project_id) const {
  auto it = views_.find(project_id);
  return it == views_.end() ? nullptr : it->second.get();
}

bool TerminalBridge::show(void* parent, int64_t project_id, const char* working_directory, double x, double y,
                          double width, double height) {
  if (working_directory == nullptr || parent == nullptr || !engine_.on_main_thread()) return false;
  if (!started_) {
    // A failed start keeps nothing, so the next show runs it all again.
    if (!engine_.start()) return false;
    started_ = true;
  }
  ViewFrame frame = view_frame(x, y, width, height, engine_.parent_size(parent));
  BridgeView* shown = view(project_id);
  if (shown != nullptr) {
    // A later working directory is not used: the shell keeps running where it is.
    shown->place(parent, frame);
  } else {
    auto created = engine_.create_view(parent, frame, working_directory);
    if (!created) return false;
    shown = created.get();
    views_.emplace(project_id, std::move(created));
    working_directories_[project_id] = working_directory;
  }
  present(*shown);
  return true;
}

void TerminalBridge::present(BridgeView& view) {
  view.set_hidden(false);
  engine_.update_app_focus();
  view.set_surface_visible(true);
  view.sync_surface_size();
  view.take_keyboard_focus();
}

std::optional<int64_t> TerminalBridge::project_of(const BridgeView* view) const {
  for (const auto& [id, v] : views_)
    if (v.get() == view) return id;
  return std::nullopt;
}

std::optional<ShellExit> TerminalBridge::shell_exit(int64_t project_id) const {
  auto it = exits_.find(project_id);
  if (it == exits_.end()) return std::nullopt;
  return it->second;
}

void TerminalBridge::shell_exited(BridgeView* view, uint32_t exit_status) {
  const auto project = project_of(view);
  if (!project) return;
  const bool closed = closing_.erase(*project) != 0;
  const ShellExit exit{static_cast<int>(exit_status), closed, !view->shell_ended()};
  exits_[*project] = exit;
  if (on_shell_exited) on_shell_exited(*project, exit);
}

void TerminalBridge::close_requested(BridgeView* view) {
  const auto project = project_of(view);
  if (!project) return;
  if (exits_.count(*project) != 0) {
    restart(*project);
  } else {
    closing_.insert(*project);
    view->hang_up();
  }
}

void TerminalBridge::next_shell_wanted(BridgeView* view) {
  const auto project = project_of(view);
  if (!project) return;
  auto exit = exits_.find(*project);
  if (exit != exits_.end() && !exit->second.at_once) restart(*project);
}

bool TerminalBridge::restart(int64_t project_id) {
  // In the same view, which keeps the keyboard: what is typed meanwhile
  // goes to the new shell. When it cannot start, the ended one stays.
  if (!views_.at(project_id)->start_next_shell(working_directories_[project_id].c_str())) return false;
  exits_.erase(project_id);
  if (on_shell_restarted) on_shell_restarted(project_id);
  return true;
}

void TerminalBridge::hide_view(BridgeView& view) {
  view.set_hidden(true);
  view.set_surface_focus(false);
  view.set_surface_visible(false);
}

void TerminalBridge::hide(int64_t project_id) {
  if (BridgeView* v = view(project_id)) hide_view(*v);
}

void TerminalBridge::destroy(int64_t project_id) {
  auto it = views_.find(project_id);
  if (it == views_.end()) return;
  it->second->remove_from_parent();
  views_.erase(it);  // the view's surface and shell end with it
  working_directories_.erase(project_id);
  exits_.erase(project_id);
  closing_.erase(project_id);
}

void TerminalBridge::destroy_all() {
  for (auto& [id, v] : views_) v->remove_from_parent();
  views_.clear();
  working_directories_.clear();
  exits_.clear();
  closing_.clear();
}

void TerminalBridge::hide_all() {
  for (auto& [id, v] : views_) hide_view(*v);
}

}  // namespace kavel::host
