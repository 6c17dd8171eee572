#pragma once
// Connects a terminal stream handler's APC strings to the kitty graphics and
// glyph protocols: collects each string, executes its command on the
// terminal and gives back the response to write to the program.

#include <optional>
#include <string>
#include <utility>

#include "kitty/apc.h"
#include "kitty/graphics_exec.h"
#include "vt/stream_terminal.h"

namespace halvane::kitty {

class TerminalApc final : public vt::TerminalHandler::ApcSink {
 public:
  // The largest response written back; a longer one is dropped.
  static constexpr size_t kMaxResponse = 1023;

  // `unlocked` lets go of the terminal mutex for decoding (see RunUnlocked).
  explicit TerminalApc(Graphics& graphics, RunUnlocked unlocked = {})
      : graphics_(graphics), unlocked_(std::move(unlocked)) {}

  void start() override { collector_.start(); }
  void put(uint8_t byte) override { collector_.feed(byte); }
  void put(std::span<const uint8_t> bytes) override { collector_.feed(bytes); }
  std::optional<std::string> end(terminal::Terminal& terminal) override;

  // Whether the last string registered or cleared glyphs, which the
  // renderer must learn of.
  bool glyphs_changed() const { return glyphs_changed_; }

 private:
  bool glyphs_changed_ = false;
  apc::Handler collector_;
  Graphics& graphics_;
  RunUnlocked unlocked_;
};

}  // namespace halvane::kitty
