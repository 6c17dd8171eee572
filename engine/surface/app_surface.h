// What the application needs of a live surface. A surface registers itself
// with the application when it is created and leaves when it is freed; engine
// threads address it by the id it got, never by its address, so a message for
// a surface freed in the meantime finds nothing and is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvane.h"
#include "platform/error.h"
#include "surface/message.h"

namespace halvane::config {
struct Action;
}

namespace halvane {

// 0 is no surface; the application never hands out an id twice.
using SurfaceId = uint64_t;

class AppSurface {
 public:
  virtual ~AppSurface() = default;

  // The handle the host got from halvane_surface_new; actions name it.
  virtual halvane_surface_t handle() = 0;
  // A message posted for this surface, on the main thread. Owned bytes in
  // the message are the handler's to release.
  virtual Status handle_message(apprt::surface::MailboxMessage& message) = 0;
  // Closes the surface as the close message asks.
  virtual void close() = 0;
  // A binding action that applies to every surface; true when it was performed.
  virtual Result<bool> perform_binding_action(const config::Action& action) = 0;
  // Releases the surface when the application itself goes away.
  virtual void destroy() = 0;

  // Given by App::add_surface.
  SurfaceId id = 0;
  // The last title the engine sent the host, answered to title reports.
  std::optional<std::string> title;
};

}  // namespace halvane
