// A Termio whose child never starts: the stream handler is fed bytes as the
// read thread would feed them, and the test reads what it queued on the I/O
// mailbox and what it told the surface.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::termio::testing {

// The messages a surface was sent, in order.
class MessageSurface : public SurfaceLink {
 public:
  bool try_push(const SurfaceMessage& m) override;
  void push(const SurfaceMessage& m) override;

  std::vector<SurfaceMessage> messages;
  int full_pushes = 0;  // offers to refuse, as a full mailbox does
  std::mutex* terminal_mutex = nullptr;
  bool mutex_was_free = false;  // during the waiting push
};

class CountingRenderer : public RendererLink {
 public:
  void wakeup() override { ++wakeups; }
  int wakeups = 0;
};

class HandlerFixture {
 public:
  explicit HandlerFixture(std::function<void(config::Config&)> configure = {}, uint16_t cols = 80,
                          uint16_t rows = 24);

  void feed(std::string_view bytes);
  // Pops everything queued: the writes joined, in order; other messages in `io`.
  std::string replies();
  // The surface messages of one kind.
  std::vector<SurfaceMessage> sent(SurfaceMessage::Tag tag) const;
  terminal::Terminal& terminal() { return termio->terminal; }
  // The working directory the terminal holds (OSC 7), without its padding.
  std::string pwd() {
    const auto& p = terminal().pwd;
    std::string s(p.data(), p.size());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

  std::mutex mutex;
  MessageSurface surface;
  CountingRenderer renderer;
  std::vector<Message> io;  // the non-write messages popped by replies()
  std::unique_ptr<Termio> termio;
};

}  // namespace halvane::termio::testing
