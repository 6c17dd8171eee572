#pragma once
// A page as the plain text that search matches against: soft-wrapped rows
// joined, blanks at the end of rows and trailing empty rows left out, and the
// cell that every output byte came from.
//
// Cells are kept per run of bytes rather than per byte: a run of plain text
// takes one cell per byte, left to right along its row; the bytes of one
// cell's UTF-8 (a wide character, a grapheme cluster, a line break) all take
// that cell. A byte's cell is looked up when a match needs it.

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/page.h"
#include "terminal/page_list.h"

namespace halvane::terminal::search {

struct PageText {
  struct Run {
    uint32_t offset = 0;   // first byte of the run in `text`
    uint16_t x = 0;        // the first byte's cell
    uint16_t y = 0;
    bool per_byte = true;  // byte k of the run is column x + k; else every byte is column x
  };

  std::string text;
  std::vector<Run> runs;  // in text order; the first starts at byte 0

  void clear() {
    text.clear();
    runs.clear();
  }
  // The cell behind byte `i` of the text.
  Point::Coordinate cell_at(size_t i) const { return cell_at(runs, i); }
  static Point::Coordinate cell_at(const std::vector<Run>& runs, size_t i);
};

// Replaces `out` with the text of `page`. Without a soft wrap on the page's
// last row a newline ends it, so text never runs across a hard line end.
void format_page_text(const Page& page, PageText& out);

}  // namespace halvane::terminal::search
