#include "tmux/control_mode.h"

#include <cstring>
#include <new>

#include "platform/log.h"

namespace halvane::vt::tmux {
namespace {
using Tag = control::Notification::Tag;
}

ControlMode::ControlMode(Allocator& allocator, terminal::PageAllocator& page_allocator, Writer write)
    : allocator_(&allocator), page_allocator_(&page_allocator), write_(std::move(write)) {}

bool ControlMode::is_hook(const DcsRecord& dcs) {
  return dcs.intermediates.empty() && dcs.final == 'p' && dcs.params.size() == 1 && dcs.params[0] == 1000;
}

void ControlMode::enter() {
  parser_.emplace(control::Parser::kDefaultLimit);
  active_ = true;
  at_line_start_ = true;
  pending_esc_ = pending_cr_ = false;
  log::info("io_handler", "tmux control mode event cmd=enter");
  // If allocation or init fails, the session stays active without a viewer: feed still consumes
  // the lines, and handle logs and drops their notifications.
  viewer_.reset(new (std::nothrow) viewer::Viewer(*allocator_, *page_allocator_));
  if (viewer_ && !viewer_->init()) viewer_.reset();
}

void ControlMode::leave() {
  // A repeated call does nothing, so one session does not log its exit twice.
  if (!active_ && !viewer_) return;
  active_ = false;
  parser_.reset();
  handle(control::Notification::of(Tag::exit));
}

RawDcs ControlMode::feed(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (!pending_esc_ && !pending_cr_ && !(at_line_start_ && b == 0x1B) && b != '\r' && b != '\n') {
      // The rest of the line up to its CR or LF, at once.
      const uint8_t* from = bytes.data() + i;
      const size_t left = bytes.size() - i;
      const void* lf = std::memchr(from, '\n', left);
      const size_t line = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - from) : left;
      const void* cr = std::memchr(from, '\r', line);
      // With "abc\r\nde" and i at 0, line is 4 and the CR is at 3, so the run is "abc"; i becomes
      // 2 and the loop's increment lands on the CR. Since b is neither CR nor LF, the run has at
      // least one byte.
      const size_t end = i + (cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - from) : line);
      at_line_start_ = false;
      bool gave_up = false;
      const size_t used = put_run(bytes.subspan(i, end - i), gave_up);
      if (gave_up) return {i + used, false};
      i = end - 1;
      continue;
    }
    // Only the byte after the ESC tells an end from content. A held ESC that is content goes to
    // the reader before b does; if that fails, i is returned because b is still unused.
    if (pending_esc_) {
      pending_esc_ = false;
      if (b == '\\') {
        leave();
        return {i + 1, true};
      }
      // An ESC that starts a line of a block, not the string's end.
      if (!put(0x1B)) return {i, false};
    } else if (at_line_start_ && b == 0x1B) {
      pending_esc_ = true;
      continue;
    }
    // In "\r\r\n" the second CR releases the first and is held in its place, then the LF drops it:
    // one CR stays in the line.
    if (pending_cr_) {
      pending_cr_ = false;
      // The pty's CR before each LF is not part of the line.
      if (b != '\n' && !put('\r')) return {i, false};
    }
    at_line_start_ = b == '\n';
    if (b == '\r') {
      pending_cr_ = true;
      continue;
    }
    if (!put(b)) return {i + 1, false};
  }
  return {bytes.size(), false};
}

bool ControlMode::put(uint8_t byte) { return handled(parser_->put(byte)); }

size_t ControlMode::put_run(std::span<const uint8_t> bytes, bool& gave_up) {
  const control::Parser::Run run = parser_->put_line_bytes(bytes);
  gave_up = !handled(run.result);
  return run.used;
}

// False means parser_ is now empty, so feed has to return without another put.
bool ControlMode::handled(Result<std::optional<control::Notification>> result) {
  if (!result) {
    log::info("terminal_dcs", "error putting byte into DCS handler err=error.%s", error_name(result.error()));
    leave();
    return false;
  }
  if (*result) {
    handle(**result);
    // A byte that cannot start a line broke the reader: what follows is not tmux's.
    if ((*result)->tag == Tag::exit) {
      active_ = false;
      parser_.reset();
      return false;
    }
  }
  return true;
}

void ControlMode::handle(const control::Notification& n) {
  // Pane output is the program's output itself, line by line: a log line
  // for each would turn it into a flood of the system log.
  if (n.tag != Tag::output) log::info("io_handler", "tmux control mode event cmd=%s", control::tag_name(n.tag));
  if (n.tag == Tag::exit) {
    viewer_.reset();
    return;
  }
  if (!viewer_) {
    log::info("io_handler", "received tmux control mode command without viewer: %s", control::tag_name(n.tag));
    return;
  }
  carry_out(viewer_->next_tmux(n));
}

bool ControlMode::command(std::string text, std::function<void(std::string_view, bool)> on_answer) {
  if (!viewer_ || viewer_->state != viewer::Viewer::State::running) return false;
  carry_out(viewer_->queue_user(std::move(text), std::move(on_answer)));
  return true;
}

void ControlMode::carry_out(std::span<const viewer::Viewer::Action> actions) {
  for (const auto& action : actions) {
    if (action.kind != viewer::Viewer::Action::Kind::command) continue;
    log::info("io_handler", "tmux viewer action=command %.*s", static_cast<int>(action.command.size()),
              action.command.data());
    if (write_) write_(action.command);
  }
}

}  // namespace halvane::vt::tmux
