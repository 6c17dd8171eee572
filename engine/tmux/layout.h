// tmux window layout strings: a checksum, then a tree of cells, each one pane
// or a split into cells side by side ("{...}") or stacked ("[...]").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace halvane::vt::tmux::layout {

struct Layout {
  enum class Kind : uint8_t { pane, horizontal, vertical };

  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t x = 0;
  uint64_t y = 0;
  Kind kind = Kind::pane;
  uint64_t pane_id = 0;           // pane
  std::vector<Layout> children;   // horizontal (left to right), vertical (top to bottom)

  // Splits deeper than this fail: the parse recurses once per level.
  static constexpr size_t kMaxDepth = 32;

  // The whole string as tmux sends it: SyntaxError, ChecksumMismatch or
  // OutOfMemory on failure.
  static Result<Layout> parse_with_checksum(std::string_view text);
  // One cell starting at `offset` of the body; advances it.
  static Result<Layout> parse_next(std::string_view body, size_t& offset, size_t depth = 0);
};

// The checksum tmux writes before a layout body.
uint16_t checksum(std::string_view body);

}  // namespace halvane::vt::tmux::layout
