/*
 * Three flags under one mutex pace the frames: frame_handed() raises waiting_, request_frame()
 * then records requests in wanted_ instead of granting them, and refresh() lowers both and wakes
 * the renderer.
 */
#include "renderer/gl/display_link.h"

#include "platform/log.h"
#include "platform/watcher/async.h"

namespace halvane::renderer::gl {

Status DisplayLink::set_output_callback(const watcher::Async* draw_now) {
  std::lock_guard lock(mutex_);
  draw_now_ = draw_now;
  return {};
}

void DisplayLink::start() {
  std::lock_guard lock(mutex_);
  running_ = true;
  waiting_ = false;
  wanted_ = false;
}

void DisplayLink::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  wanted_ = false;
}

bool DisplayLink::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool DisplayLink::request_frame() {
  std::lock_guard lock(mutex_);
  if (!running_ || !waiting_) return true;
  wanted_ = true;
  return false;
}

void DisplayLink::frame_handed() {
  std::lock_guard lock(mutex_);
  // A frame handed over while stopped leaves nothing to wait for.
  waiting_ = running_;
}

int DisplayLink::refresh() {
  const watcher::Async* draw_now = nullptr;
  {
    std::lock_guard lock(mutex_);
    waiting_ = false;
    if (!wanted_ || !running_) return 0;
    // Three requests during one wait set the same flag, so they end in one wake-up.
    wanted_ = false;
    draw_now = draw_now_;
  }
  // Works on the copy taken under the lock, so notify() runs without holding mutex_.
  if (draw_now == nullptr) return 0;
  if (Status s = draw_now->notify(); !s) {
    log::err("generic_renderer", "error notifying draw_now err=error.%s", error_name(s.error()));
  }
  return 0;
}

}  // namespace halvane::renderer::gl
