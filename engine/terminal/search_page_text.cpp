#include "terminal/search_page_text.h"

#include "platform/utf8_append.h"

namespace halvane::terminal::search {
namespace {

bool emptyCell(const Cell& c) { return !c.holdsCodepoint() || c.codepoint() == 0; }

// Spaces count as blank too, so printed trailing spaces vanish like empty cells.
bool blankCell(const Cell& c) { return emptyCell(c) || c.codepoint() == ' '; }

void put(PageText& out, uint32_t cp, Point::Coordinate at) {
  if (cp < 0x80) {
    out.text.push_back(static_cast<char>(cp));
    out.cells.push_back(at);
    return;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  const size_t before = out.text.size();
  append_utf8(out.text, cp);
  out.cells.insert(out.cells.end(), out.text.size() - before, at);
}

}  // namespace

void formatPageText(const Page& page, PageText& out) {
  out.clear();
  // Room for one byte per cell and a newline per row: no growth for ASCII.
  const size_t likely = static_cast<size_t>(page.size.rows) * (page.size.cols + 1) + 1;
  out.text.reserve(likely);
  out.cells.reserve(likely);
  uint32_t pending_breaks = 0;
  std::vector<Point::Coordinate> pending_blanks;
  for (uint16_t y = 0; y < page.size.rows; ++y) {
    const Row& row = page.getRow(y);
    const Cell* cells = page.getCells(row);
    bool empty = true;
    for (uint16_t x = 0; x < page.size.cols && empty; ++x) empty = emptyCell(cells[x]);
    if (empty) {
      pending_breaks += 1;
      continue;
    }
    if (pending_breaks > 0) {
      Point::Coordinate at = out.cells.empty() ? Point::Coordinate{} : out.cells.back();
      for (uint32_t i = 0; i < pending_breaks; ++i) {
        if (i > 0) at = Point::Coordinate{0, at.y + 1};
        out.text.push_back('\n');
        out.cells.push_back(at);
      }
    }
    pending_breaks = row.wrap() ? 0 : 1;
    if (!row.wrapContinuation()) pending_blanks.clear();
    for (uint16_t x = 0; x < page.size.cols; ++x) {
      const Cell& c = cells[x];
      if (c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head) continue;
      const Point::Coordinate at{x, y};
      if (blankCell(c)) {
        pending_blanks.push_back(at);
        continue;
      }
      for (const Point::Coordinate& blank : pending_blanks) {
        out.text.push_back(' ');
        out.cells.push_back(blank);
      }
      pending_blanks.clear();
      put(out, c.codepoint(), at);
      if (c.hasGrapheme()) {
        if (const auto extra = page.lookupGrapheme(c)) {
          for (const uint32_t cp : *extra) put(out, cp, at);
        }
      }
    }
  }
  const uint16_t last = page.size.rows == 0 ? 0 : page.size.rows - 1;
  if (page.size.rows == 0 || !page.getRow(last).wrap()) {
    out.text.push_back('\n');
    out.cells.push_back(out.cells.empty() ? Point::Coordinate{} : out.cells.back());
  }
}

}  // namespace halvane::terminal::search
