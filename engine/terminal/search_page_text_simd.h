#pragma once
// The vector step of building a page's search text: sizing up a row and
// turning its plain ASCII cells into bytes, a vector of cells at a time.

#include <cstddef>
#include <cstdint>

#include "terminal/page.h"

namespace halvane::terminal::search {

// The bits of a cell word (see Cell) that decide its text.
namespace cell_bits {
inline constexpr uint64_t kCodepoint = uint64_t{0x1fffff} << 2;
inline constexpr uint64_t kSpace = uint64_t{' '} << 2;
// Tags 2 and 3 (a background colour, no codepoint), or the second half of a
// wide character (spacer tail or head).
inline constexpr uint64_t kNoText = uint64_t{2} | uint64_t{1} << 43;
// Anything but a narrow cell of tag 0 with a codepoint below 0x80.
inline constexpr uint64_t kNotAscii = uint64_t{3} | uint64_t{0x1fff80} << 2 | uint64_t{3} << 42;

// Neither blank (empty, a background colour only, or a space) nor the second
// half of a wide character.
inline bool has_text(uint64_t raw) {
  const uint64_t cp = raw & kCodepoint;
  return (raw & kNoText) == 0 && cp != 0 && cp != kSpace;
}
// A narrow cell of plain content with a codepoint below 0x80 (0 included):
// one byte of text, read straight from the word.
inline bool ascii(uint64_t raw) { return (raw & kNotAscii) == 0; }
inline char ascii_byte(uint64_t raw) {
  const auto b = static_cast<char>(raw >> 2);
  return b == 0 ? ' ' : b;
}
}  // namespace cell_bits

struct RowExtent {
  // One past the last cell with text: neither blank (empty, a background
  // colour only, or a space) nor the second half of a wide character.
  uint16_t text_end = 0;
  // The first cell that is not a narrow cell of a codepoint below 0x80; the
  // row's length when there is none.
  uint16_t first_special = 0;
};

// Sizes up a row and writes one byte per cell to `out` (room for `count`):
// cells before `first_special` as their text, an empty cell (codepoint 0) as
// a space; the bytes of the other cells are left to the caller.
RowExtent scan_row_to_text(const Cell* cells, uint16_t count, char* out);

}  // namespace halvane::terminal::search
