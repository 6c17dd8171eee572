#pragma once
// The APC string handler of a VT stream: picks the protocol from the first
// bytes of each string, collects its body under a cap and, at the end, hands
// back the parsed command. It never touches the terminal.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kitty/glyph_protocol.h"
#include "kitty/graphics_command.h"

namespace halvane::kitty::apc {

struct Command {
  enum class Kind : uint8_t { kitty, glyph };
  Kind kind = Kind::kitty;
  kitty::Command kitty;
  glyph::Request glyph;
};

class Handler {
 public:
  static constexpr size_t kKittyMaxBytes = 68'157'440;
  static constexpr size_t kGlyphMaxBytes = 1'048'576;

  struct Options {
    bool kitty_enabled = true;
    bool glyph_enabled = true;
    std::optional<size_t> kitty_max_bytes;
    std::optional<size_t> glyph_max_bytes;
  };

  // What every stream uses: both protocols, both caps set.
  static Options stream_options() { return Options{true, true, kKittyMaxBytes, kGlyphMaxBytes}; }

  explicit Handler(Options options = stream_options()) : options_(options) {}

  // At the APC introducer; drops a string still being collected.
  void start();
  void feed(uint8_t byte);
  void feed(std::span<const uint8_t> bytes);
  // At the string terminator; the handler is inactive afterwards.
  std::optional<Command> end();

  enum class State : uint8_t { inactive, ignore, identify, kitty, glyph };
  State state() const { return state_; }

 private:
  void reset();
  void identify(uint8_t byte);

  Options options_;
  State state_ = State::inactive;
  std::array<uint8_t, 4> id_{};
  uint8_t id_len_ = 0;
  std::optional<Parser> parser_;
  std::vector<uint8_t> glyph_;
};

}  // namespace halvane::kitty::apc
