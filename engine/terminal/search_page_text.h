#pragma once
// A page as the plain text that search matches against: soft-wrapped rows
// joined, blanks at the end of rows and trailing empty rows left out, and for
// every output byte the cell it came from.

#include <string>
#include <vector>

#include "terminal/page.h"
#include "terminal/page_list.h"

namespace halvane::terminal::search {

struct PageText {
  std::string text;
  std::vector<Point::Coordinate> cells;  // one per byte of text

  void clear() {
    text.clear();
    cells.clear();
  }
};

// Replaces `out` with the text of `page`. Without a soft wrap on the page's
// last row a newline ends it, so text never runs across a hard line end.
void formatPageText(const Page& page, PageText& out);

}  // namespace halvane::terminal::search
