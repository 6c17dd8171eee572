// What the read thread feeds the child's output into: a VT stream with a
// handler. The handler is chosen by whoever creates the Termio.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "vt/stream.h"

namespace halvane::termio {

class OutputParser {
 public:
  virtual ~OutputParser() = default;
  // Called with the terminal mutex held, at most one read at a time.
  virtual void feed(std::span<const uint8_t> bytes) = 0;
  // The derived configuration was replaced; called with the mutex held.
  virtual void config_changed() {}
};

template <typename Handler>
class StreamParser final : public OutputParser {
 public:
  explicit StreamParser(Handler handler) : stream(std::move(handler)) {}
  void feed(std::span<const uint8_t> bytes) override { stream.next_bytes(bytes); }
  void config_changed() override {
    if constexpr (requires(Handler& h) { h.config_changed(); }) stream.handler.config_changed();
  }

  vt::Stream<Handler> stream;
};

}  // namespace halvane::termio
