#include "vt/plain_text.h"

#include "platform/utf8_append.h"

namespace halvane::vt {
namespace {

using terminal::Cell;

void row_text(std::string& out, const terminal::Page& page, const terminal::Row& row) {
  const size_t start = out.size();
  const Cell* cells = page.getCells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    const Cell& c = cells[x];
    if (c.wide() == Cell::Wide::spacer_tail) continue;
    const uint32_t cp = c.holdsCodepoint() ? c.codepoint() : 0;
    if (cp == 0) {
      out += ' ';
      continue;
    }
    append_utf8(out, cp);
    if (c.hasGrapheme()) {
      if (const auto extra = page.lookupGrapheme(c)) {
        for (const uint32_t e : *extra) append_utf8(out, e);
      }
    }
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += '\n';
}

}  // namespace

std::string plain_text(const terminal::Terminal& t, bool scrollback) {
  using terminal::Point;
  using terminal::PageList;
  std::string out;
  const Point::Tag tag = scrollback ? Point::Tag::screen : Point::Tag::active;
  auto it = t.screen().page_list.rowIterator(PageList::Direction::down, Point{tag, {0, 0}}, std::nullopt);
  while (const auto row = it.next()) row_text(out, row->node->page, row->row());
  return out;
}

}  // namespace halvane::vt
