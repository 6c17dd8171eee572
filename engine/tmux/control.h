// tmux control-mode output, one byte at a time: notification lines that
// start with "%" and command-output blocks between "%begin" and "%end" or
// "%error". Pure: no viewer, no terminal; problems show only in its log
// lines (scope terminal_tmux) and its results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace halvane::vt::tmux::control {

// One parsed line. Which fields a kind fills:
//   block_end, block_err     text = the block's content
//   output                   id = pane id, text = data as tmux sent it (escapes kept)
//   session_changed          id = session id, text = name
//   layout_change            id = window id, text = layout, text2 = visible layout, text3 = raw flags
//   window_add               id = window id
//   window_renamed           id = window id, text = name
//   window_pane_changed      id = window id, id2 = pane id
//   client_detached          text = client
//   client_session_changed   text = client, id2 = session id, text2 = name
// The texts point into the parser's buffer: valid until the next byte is fed.
struct Notification {
  enum class Tag : uint8_t {
    enter,
    exit,
    block_end,
    block_err,
    output,
    session_changed,
    sessions_changed,
    layout_change,
    window_add,
    window_renamed,
    window_pane_changed,
    client_detached,
    client_session_changed,
  };
  static Notification of(Tag tag, std::string_view text = {}) {
    Notification n;
    n.tag = tag;
    n.text = text;
    return n;
  }

  Tag tag = Tag::enter;
  uint64_t id = 0;
  uint64_t id2 = 0;
  std::string_view text;
  std::string_view text2;
  std::string_view text3;
};

const char* tag_name(Notification::Tag tag);

class Parser {
 public:
  static constexpr uint64_t kDefaultLimit = 1'048'576;
  enum class State : uint8_t { idle = 0, broken = 1, notification = 2, block = 3 };

  explicit Parser(uint64_t limit = kDefaultLimit) : limit(limit) { buffer.reserve(128); }

  // Nothing, one notification, or OutOfMemory when a line or a block
  // outgrows the limit (the parser is broken from then on).
  Result<std::optional<Notification>> put(uint8_t byte);
  // The same as put for each byte in turn, for bytes of one line (no LF):
  // stops after the byte that gave a notification or an error, and says how
  // many it used.
  struct Run {
    size_t used = 0;
    Result<std::optional<Notification>> result = std::optional<Notification>();
  };
  Run put_line_bytes(std::span<const uint8_t> bytes);

  std::string buffer;
  uint64_t limit;
  State state = State::idle;

 private:
  void release_buffer();
  std::optional<Notification> complete_line();
  std::optional<Notification> check_block_end();
};

}  // namespace halvane::vt::tmux::control
