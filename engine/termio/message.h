// The fixed-size message of the I/O mailbox: one request to the I/O thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/datastruct/message_data.h"
#include "platform/error.h"
#include "terminal/page_list.h"
#include "termio/size.h"

namespace halvane::termio {

struct DerivedConfig;

// Bytes for the child: inline up to 38, borrowed static text, or a heap copy.
using WriteData = datastruct::MessageData<uint8_t, 38>;

struct Message {
  enum class Tag : uint8_t {
    color_scheme_report,
    crash,
    change_config,
    inspector,
    resize,
    size_report,
    clear_screen,
    scroll_viewport,
    selection_scroll,
    jump_to_prompt,
    synchronized_output_started,
    linefeed_mode,
    focused,
    write_small,
    write_stable,
    write_alloc,
    hang_up,
  };

  Tag tag = Tag::crash;
  // color_scheme_report (force), inspector, clear_screen (history),
  // selection_scroll, linefeed_mode, focused.
  bool flag = false;
  uint8_t size_report_style = 0;  // 0 in-band, 1 CSI 14 t, 2 CSI 16 t, 3 CSI 18 t
  int64_t prompt_delta = 0;       // jump_to_prompt
  Size size;                      // resize
  terminal::PageList::Scroll scroll;  // scroll_viewport
  DerivedConfig* config = nullptr;    // change_config: owned, the receiver deletes it
  WriteData write;                    // write_small, write_stable, write_alloc

  static Message make(Tag tag, bool flag = false) {
    Message m;
    m.tag = tag;
    m.flag = flag;
    return m;
  }
  static Message stable(std::string_view text);
};

// A write of `bytes`: inline up to 38 bytes, else one heap copy of exactly
// their length.
Result<Message> write_req(std::span<const uint8_t> bytes);
inline Result<Message> write_req(std::string_view text) {
  return write_req(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Frees what a message owns (heap bytes, a configuration) when it is dropped
// unhandled.
void release(Message& message);

}  // namespace halvane::termio
