#include "renderer/gl/display_link.h"

#include "platform/log.h"
#include "platform/watcher/async.h"

namespace halvane::renderer::gl {

int DisplayLink::refresh() {
  if (!running_.load()) return 0;
  const watcher::Async* draw_now = draw_now_.load();
  if (draw_now == nullptr) return 0;
  if (Status s = draw_now->notify(); !s) {
    log::err("generic_renderer", "error notifying draw_now err=error.%s", error_name(s.error()));
  }
  return 0;
}

}  // namespace halvane::renderer::gl
