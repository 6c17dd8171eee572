// What the I/O side needs of the renderer and the surface, which are built
// after it: each implements its interface and hands it to the Termio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "termio/asker.h"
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
  // The pty read thread: output arrives (true, with every read) or the pty
  // has nothing more for now (false). Any thread, any lock held.
  virtual void output(bool /*arriving*/) {}
  // The pty read thread changed the terminal: wakes the renderer, unless a
  // frame it holds back will take the change anyway.
  virtual void output_changed() { wakeup(); }
};

// What the stream handler tells the main thread about its surface. Until
// the surface's own mailbox exists these travel through SurfaceLink.
struct SurfaceMessage {
  enum class Tag : uint8_t {
    set_title,
    set_mouse_shape,
    clipboard_read_request,
    clipboard_write_request,
    desktop_notification,
    color_change,
    pwd_change,
    ring_bell,
    progress_report,
    start_command,
    stop_command,
    report_title,
  };
  enum class Clipboard : uint8_t { standard = 0, selection = 1, primary = 2 };
  enum class ColorKind : uint8_t { palette = 0, dynamic = 2 };
  enum class Progress : uint8_t { remove, set, error, indeterminate, pause };

  Tag tag = Tag::ring_bell;
  // set_title: the title; pwd_change: the path; clipboard_write_request: the
  // Base64 data as the program sent it; desktop_notification: the title.
  std::string text;
  std::string body;  // desktop_notification
  Clipboard clipboard = Clipboard::standard;
  Asker asker;               // clipboard_read_request: who asked
  uint32_t mouse_shape = 0;  // a terminal::Terminal::MouseShape value
  uint8_t red = 0, green = 0, blue = 0;  // color_change
  ColorKind color_kind = ColorKind::palette;
  uint8_t color_target = 0;  // palette index or dynamic colour number (10, 11, 12)
  Progress progress = Progress::remove;
  std::optional<uint8_t> percent;      // progress_report
  std::optional<uint8_t> exit_code;    // stop_command

  static SurfaceMessage of(Tag tag) {
    SurfaceMessage m;
    m.tag = tag;
    return m;
  }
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
  // A message from the stream handler, offered without waiting (the
  // terminal mutex is held): false when the application mailbox is full.
  virtual bool try_push(const SurfaceMessage&) { return true; }
  // The same once more after a full mailbox, waiting for room; called with
  // the terminal mutex released.
  virtual void push(const SurfaceMessage&) {}
};

}  // namespace halvane::termio
