// The handle an engine thread posts surface messages with: the surface's id
// and the application whose mailbox the main thread drains.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/datastruct/blocking_queue.h"
#include "surface/app_surface.h"
#include "surface/message.h"

namespace halvane::apprt::embedded {
class App;
}

namespace halvane::apprt::surface {

class Mailbox {
 public:
  Mailbox(embedded::App& app, SurfaceId surface) : app_(&app), surface_(surface) {}

  // Queues the message for the main thread and wakes the host, whether or
  // not it was queued. The queue length after the push, or 0 when the queue
  // stayed full; a message that was not queued is released here.
  uint32_t push(MailboxMessage message, datastruct::PushTimeout timeout) const;

  // For a sender that holds the terminal mutex, which main-thread handlers
  // take too: it never waits for room while holding it. An instant push
  // first; only when that fails is the mutex released for a waiting push and
  // taken again afterwards.
  uint32_t push_releasing(MailboxMessage message, std::mutex& terminal_mutex) const;

  // Waits for room in slices until the message is queued or `stop` is set
  // (then it is released and 0 returned), so a sender never outwaits a
  // main thread that stopped draining.
  uint32_t push_until(MailboxMessage message, const std::atomic<bool>& stop) const;

  SurfaceId surface() const { return surface_; }

 private:
  embedded::App* app_;
  SurfaceId surface_;
};

}  // namespace halvane::apprt::surface
