// The main-thread side of the surface messages that only ask the host for
// something: titles, the pointer shape, bells, notifications, colours,
// progress, command timing, the scrollbar and search counts. The kinds that
// touch the terminal, the child or the clipboard stay with the surface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "surface/app_surface.h"
#include "surface/message.h"

namespace halvane::apprt::embedded {
class App;
}

namespace halvane::apprt::surface {

// The settings these kinds consult, from the surface's configuration.
struct MessageSettings {
  bool title_fixed = false;  // the `title` setting is set
  bool desktop_notifications = true;
};

// Nanoseconds of the monotonic clock.
uint64_t monotonic_ns();

class MessageHandler {
 public:
  using Clock = std::function<uint64_t()>;
  explicit MessageHandler(Clock clock = monotonic_ns) : clock_(std::move(clock)) {}

  // Handles the message when it is one of these kinds (releasing what it
  // owns) and says so; false leaves it to the caller untouched.
  bool handle(embedded::App& rt, AppSurface& surface, const MessageSettings& settings, MailboxMessage& message);

 private:
  void notify(embedded::App& rt, AppSurface& surface, const MessageSettings& settings,
              const DesktopNotification& message);

  Clock clock_;
  std::optional<uint64_t> last_bell_ns_;
  std::optional<uint64_t> command_started_ns_;
};

}  // namespace halvane::apprt::surface
