// What the I/O side needs of the renderer and the surface, which are built
// after it: each implements its interface and hands it to the Termio.
#pragma once

#include <cstdint>

#include "termio/size.h"

namespace halvane::termio {

class RendererLink {
 public:
  virtual ~RendererLink() = default;
  // Wakes the renderer thread; any thread, any lock held.
  virtual void wakeup() {}
  // Asks the renderer to restart the cursor blink without waiting; false
  // when its mailbox was full and the request was dropped.
  virtual bool reset_cursor_blink() { return true; }
  // The new geometry; may wait for room in the renderer's mailbox.
  virtual void resize(const Size&) {}
};

class SurfaceLink {
 public:
  virtual ~SurfaceLink() = default;
  // The child ended: its wait status and how long it ran. May wait.
  virtual void child_exited(uint32_t /*status*/, uint64_t /*runtime_ms*/) {}
  // The child reads a password (canonical input without echo), or no longer.
  virtual void password_input(bool /*on*/) {}
  // One tick while a selection is dragged past the edge; without waiting.
  virtual void selection_scroll_tick(bool /*active*/) {}
};

}  // namespace halvane::termio
