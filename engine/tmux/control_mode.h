// One tmux control-mode session, for the handler of a program's output: from
// DCS 1000 p on, tmux writes raw lines (with ESC and UTF-8 bytes such as 0x9C
// that the DCS states would misread), so the handler hands the bytes here
// until ESC \ at the start of a line ends control mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "vt/parser.h"
#include "vt/stream.h"
#include "tmux/control.h"
#include "tmux/viewer.h"

namespace halvane::vt::tmux {

class ControlMode {
 public:
  // Receives each command text for tmux, in order.
  using Writer = std::function<void(std::string_view)>;

  ControlMode(Allocator& allocator, terminal::PageAllocator& page_allocator, Writer write);
  ControlMode(const ControlMode&) = delete;
  ControlMode& operator=(const ControlMode&) = delete;

  // DCS 1000 p: no intermediate, final "p", exactly the one parameter 1000.
  static bool is_hook(const DcsRecord& dcs);

  // At the hook: a fresh line reader and viewer.
  void enter();
  // Ends the session (the string ended some other way, or teardown).
  void leave();
  // True while the bytes are control-mode lines.
  bool active() const { return active_; }

  // Reads raw bytes; stops early when control mode ends (string_ended: the
  // ESC \ was used) or gives up on the string (the rest is left to the
  // ordinary DCS path, which discards it).
  RawDcs feed(std::span<const uint8_t> bytes);

  // Sends a command of the host's own to tmux (in order after those queued);
  // `on_answer` gets its output block. False when no viewer is running.
  bool command(std::string text, std::function<void(std::string_view, bool)> on_answer);

  // Null outside control mode, and after the viewer was released.
  viewer::Viewer* viewer() { return viewer_.get(); }

 private:
  // False when the reader gave up.
  bool put(uint8_t byte);
  // put for each byte of a run within one line; the bytes used, through the
  // one at which the reader gave up, if it did.
  size_t put_run(std::span<const uint8_t> bytes, bool& gave_up);
  bool handled(Result<std::optional<control::Notification>> result);
  void handle(const control::Notification& n);
  void carry_out(std::span<const viewer::Viewer::Action> actions);

  Allocator* allocator_;
  terminal::PageAllocator* page_allocator_;
  Writer write_;
  std::optional<control::Parser> parser_;
  std::unique_ptr<viewer::Viewer> viewer_;
  bool active_ = false;
  bool at_line_start_ = true;
  bool pending_esc_ = false;
  bool pending_cr_ = false;
};

}  // namespace halvane::vt::tmux
