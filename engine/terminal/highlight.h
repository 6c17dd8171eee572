#pragma once
// A highlighted range (a search match) as one chunk per page, with the
// columns of its first and last cell.

#include <cstdint>
#include <vector>

#include "terminal/page_list.h"

namespace halvane::terminal::highlight {

struct Chunk {
  PageList::Node* node = nullptr;
  uint64_t serial = 0;
  uint16_t start = 0;  // first row
  uint16_t end = 0;    // one past the last row
};

struct Flattened {
  std::vector<Chunk> chunks;
  uint16_t top_x = 0;
  uint16_t bot_x = 0;
};

}  // namespace halvane::terminal::highlight
