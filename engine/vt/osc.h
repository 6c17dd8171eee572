// OSC string collector. For now it keeps the raw string (up to a fixed size)
// and hands it over whole; command parsing sits on top of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvane::vt::osc {

enum class Terminator : uint8_t { st, bel };

struct Command {
  std::string_view data;  // the string as received, cut at kMaxLength
  bool truncated = false;
  Terminator terminator = Terminator::st;
};

class Parser {
 public:
  static constexpr size_t kMaxLength = 4096;

  void reset() {
    length_ = 0;
    truncated_ = false;
  }
  void next(uint8_t byte) {
    if (length_ < kMaxLength) {
      buffer_[length_++] = static_cast<char>(byte);
    } else {
      truncated_ = true;
    }
  }
  // Ends the string; `terminator` is the byte that ended it.
  const Command* end(uint8_t terminator) {
    command_ = Command{std::string_view(buffer_.data(), length_), truncated_,
                       terminator == 0x07 ? Terminator::bel : Terminator::st};
    return &command_;
  }

 private:
  std::array<char, kMaxLength> buffer_;
  size_t length_ = 0;
  bool truncated_ = false;
  Command command_;
};

}  // namespace halvane::vt::osc
