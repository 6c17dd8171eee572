#include "vt/plain_text.h"

#include "terminal/formatter.h"
#include "terminal/terminal.h"

namespace halvane::vt {

std::string plain_text(const terminal::Terminal& t, bool scrollback) {
  using terminal::PageList;
  using terminal::Point;
  namespace formatter = terminal::formatter;
  formatter::Options options;
  options.trim = true;
  formatter::StringWriter out;
  const Point::Tag tag = scrollback ? Point::Tag::screen : Point::Tag::active;
  auto it = t.screen().page_list.row_iterator(PageList::Direction::down, Point{tag, {0, 0}}, std::nullopt);
  // Row by row, so that every row, empty ones too, ends in its own line feed.
  while (const auto row = it.next()) {
    formatter::PageFormatter f(row->node->page, options);
    f.start_y = row->y;
    f.end_y = row->y;
    (void)f.format_with_state(out);
    out.out += '\n';
  }
  return std::move(out.out);
}

}  // namespace halvane::vt
