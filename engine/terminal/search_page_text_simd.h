#pragma once
// The vector step of building a page's search text: sizing up a row and
// turning its plain ASCII cells into bytes, a vector of cells at a time.

#include <cstddef>
#include <cstdint>

#include "terminal/page.h"

namespace halvane::terminal::search {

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
RowExtent scanRowToText(const Cell* cells, uint16_t count, char* out);

}  // namespace halvane::terminal::search
