#pragma once
// A client's side of the terminal for tests: bytes go through the VT parser
// into the APC handler and the executor, on a real terminal; responses are
// collected as the child would read them.

#include <string>
#include <string_view>

#include "kitty/apc.h"
#include "kitty/graphics_exec.h"
#include "terminal/terminal.h"
#include "vt/parser.h"

namespace halvane::kitty::testing {

struct Client {
  terminal::Terminal t;
  vt::Parser parser;
  apc::Handler handler;
  Graphics graphics;
  RunUnlocked unlocked;  // as the I/O side lets go of the terminal mutex
  std::string replies;

  explicit Client(uint16_t cols = 20, uint16_t rows = 10, uint64_t limit = ImageStorage::kDefaultLimit,
                  uint8_t loading = 7) {
    terminal::Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.image_storage_limit = limit;
    o.image_loading_limits = loading;
    (void)t.init(heap_allocator(), terminal::mmap_page_allocator(), o);
    t.width_px = cols * 8u;
    t.height_px = rows * 16u;
  }
  ~Client() { graphics.deinit(t); }

  // Returns what was answered to these bytes.
  std::string write(std::string_view bytes) {
    const size_t before = replies.size();
    for (const char c : bytes) {
      const vt::ParserStep step = parser.next(static_cast<uint8_t>(c));
      for (size_t i = 0; i < step.actions.size(); ++i) {
        if (!step.present[i]) continue;
        const vt::ParserAction& a = step.actions[i];
        using Tag = vt::ParserAction::Tag;
        if (a.tag == Tag::apc_start) handler.start();
        else if (a.tag == Tag::apc_put) handler.feed(static_cast<uint8_t>(a.value));
        else if (a.tag == Tag::apc_end) {
          if (auto cmd = handler.end(); cmd && cmd->kind == apc::Command::Kind::kitty) {
            if (auto r = graphics.execute(t, cmd->kitty, unlocked)) r->encode(replies);
          }
        } else if (a.tag == Tag::print) {
          (void)t.print(a.value);
        }
      }
    }
    return replies.substr(before);
  }

  ImageStorage& storage() { return graphics.active(t); }
};

}  // namespace halvane::kitty::testing
