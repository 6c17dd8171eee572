// The OSC string parser: reads the command number with a small prefix
// automaton while the string arrives, collects the rest, and builds the
// command once, when the string ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "vt/osc_command.h"

namespace halvane::vt::osc {

namespace rules {
class Payload;
}

class Parser {
 public:
  // The number read so far; the names are the digits ("10", "1337").
  enum class State : uint8_t {
    start, invalid,
    n0, n1, n2, n3, n4, n5, n6, n7, n8, n9,
    n30, n300, n3008,
    n10, n11, n12, n13, n14, n15, n16, n17, n18, n19,
    n21, n22, n52, n55, n66, n77, n104,
    n110, n111, n112, n113, n114, n115, n116, n117, n118, n119,
    n133, n552, n777, n1337, n5522,
    n105,
  };
  static const char* state_name(State state);

  static constexpr size_t kBufferSize = 2048;
  // Where the growable buffers of the large-payload commands stop: past it
  // the string is dropped, so an endless OSC never grows memory further.
  // While a buffer grows its old block is held too: at most 1.5 times this.
  static constexpr size_t kClipboardLimit = 8 << 20;   // OSC 52, 5522
  static constexpr size_t kTextSizingLimit = 64 << 10;  // OSC 66

  // `alloc` null: no colour commands, and no payload beyond the inline buffer.
  explicit Parser(std::pmr::memory_resource* alloc = std::pmr::get_default_resource());
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  void reset();

  void next(uint8_t byte) {
    if (state_ == State::invalid) return;
    if (sink_ == Sink::none) return prefix(byte);
    if (length_ == capacity_ && !grow()) return overflow();
    data_[length_++] = static_cast<char>(byte);
  }

  // The same as next for each byte in turn, for a run of string data (bytes
  // from 0x20): the payload is copied at once, and a string already dropped
  // costs nothing.
  void next_run(const uint8_t* bytes, size_t count);

  // `terminator` is the byte that ended the string; CAN and SUB cancel it.
  const Command* end(uint8_t terminator);
  // The string ended without a terminating byte.
  const Command* end();

  State state() const { return state_; }

 private:
  friend class rules::Payload;
  enum class Sink : uint8_t { none, fixed, growable };

  void prefix(uint8_t byte);
  void open_fixed();
  void open_growable(size_t limit);
  bool push(uint8_t byte);
  bool grow();
  void overflow();
  void release_block();
  const Command* finish(Terminator terminator);
  bool build(Terminator terminator);

  std::pmr::memory_resource* alloc_;
  Sink sink_ = Sink::none;
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t limit_ = 0;  // growable: the most the block may hold
  Command command_;
  State state_ = State::start;
  std::array<char, kBufferSize> buffer_;
};

}  // namespace halvane::vt::osc
