#include "terminal/search_page_text.h"

#include <algorithm>

#include "platform/utf8_append.h"
#include "terminal/search_page_text_simd.h"

namespace halvane::terminal::search {
namespace {

bool ascii_cell(const Cell& c) { return cell_bits::ascii(c.raw); }
char ascii_of(const Cell& c) { return cell_bits::ascii_byte(c.raw); }
bool spacer(const Cell& c) { return c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head; }
bool empty_cell(const Cell& c) { return !c.holds_codepoint() || c.codepoint() == 0; }
// Spaces count as blank too, so printed trailing spaces vanish like empty cells.
bool blank_cell(const Cell& c) { return empty_cell(c) || c.codepoint() == ' '; }

// Blank cells of one row, not yet written: they become spaces only when text
// follows them, on this row or on the soft-wrapped rows after it.
struct PendingBlanks {
  uint16_t y = 0;
  uint16_t begin = 0;
  uint16_t end = 0;
};

// Writes text into the string in bulk and notes a run wherever the byte to
// cell rule changes.
class Writer {
 public:
  Writer(PageText& out, size_t likely, size_t rows) : out_(out) {
    out_.clear();
    out_.text.resize(likely);
    out_.runs.reserve(2 * rows + 1);  // plain text and a line break a row
  }
  void finish() { out_.text.resize(pos_); }

  // Sizes up a row and writes its cells as bytes `lead` bytes ahead, where
  // its text will stand once what comes before it is written; cells that
  // are not plain ASCII are written again by row().
  RowExtent scan(const Cell* cells, uint16_t cols, size_t lead) {
    room(lead + cols);
    return scan_row_to_text(cells, cols, out_.text.data() + pos_ + lead);
  }

  // Row y's text up to `extent.text_end`, right after scan() and what came
  // before it: the plain ASCII before the first special cell is in place
  // already; the rest is plain text in one sweep per run and everything
  // else a cell at a time.
  void row(const Page& page, const Cell* cells, const RowExtent& extent, uint16_t y) {
    const uint16_t end = extent.text_end;
    uint16_t x = std::min(extent.first_special, end);
    if (x > 0) {
      continue_plain(0, y);
      pos_ += x;
      next_x_ = x;
    }
    while (x < end) {
      if (ascii_cell(cells[x])) {
        continue_plain(x, y);
        room(end - x);
        char* p = out_.text.data() + pos_;
        const uint16_t from = x;
        do {
          *p++ = ascii_of(cells[x]);
          ++x;
        } while (x < end && ascii_cell(cells[x]));
        pos_ += x - from;
        next_x_ = x;
      } else if (spacer(cells[x])) {
        ++x;
      } else if (blank_cell(cells[x])) {
        space(x, y);
        ++x;
      } else {
        cell(page, cells[x], x, y);
        ++x;
      }
    }
  }

  void blanks(const Page& page, const PendingBlanks& b) {
    const Cell* cells = page.get_cells(page.get_row(b.y));
    for (uint16_t x = b.begin; x < b.end; ++x) {
      if (!spacer(cells[x])) space(x, b.y);
    }
  }

  // A byte that belongs to one cell alone (a line break).
  void byte_at(char byte, Point::Coordinate at) {
    one_cell(static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y));
    room(1);
    out_.text[pos_++] = byte;
  }

  bool empty() const { return pos_ == 0; }
  // The cell of the last byte written.
  Point::Coordinate last_cell() const {
    const PageText::Run& r = out_.runs.back();
    const uint32_t k = r.per_byte ? static_cast<uint32_t>(pos_ - 1 - r.offset) : 0;
    return Point::Coordinate{static_cast<uint16_t>(r.x + k), r.y};
  }

 private:
  void cell(const Page& page, const Cell& c, uint16_t x, uint16_t y) {
    one_cell(x, y);
    put(c.codepoint());
    if (c.has_grapheme()) {
      if (const auto extra = page.lookup_grapheme(c)) {
        for (const uint32_t cp : *extra) put(cp);
      }
    }
  }

  void space(uint16_t x, uint16_t y) {
    continue_plain(x, y);
    room(1);
    out_.text[pos_++] = ' ';
    next_x_ = static_cast<uint16_t>(x + 1);
  }

  void put(uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    room(4);
    pos_ += write_utf8(cp, out_.text.data() + pos_);
  }

  // Plain text at (x, y): the current run goes on when it ends right there.
  void continue_plain(uint16_t x, uint16_t y) {
    if (plain_ && y == run_y_ && x == next_x_) return;
    out_.runs.push_back(PageText::Run{static_cast<uint32_t>(pos_), x, y, true});
    plain_ = true;
    run_y_ = y;
  }

  void one_cell(uint16_t x, uint16_t y) {
    if (!out_.runs.empty()) {
      const PageText::Run& r = out_.runs.back();
      if (!r.per_byte && r.x == x && r.y == y) return;
    }
    out_.runs.push_back(PageText::Run{static_cast<uint32_t>(pos_), x, y, false});
    plain_ = false;
  }

  void room(size_t n) {
    if (pos_ + n > out_.text.size()) out_.text.resize(std::max(out_.text.size() * 2, pos_ + n));
  }

  PageText& out_;
  size_t pos_ = 0;
  bool plain_ = false;  // the last run is plain text of row run_y_ that next_x_ continues
  uint16_t run_y_ = 0;
  uint16_t next_x_ = 0;
};

// The spaces that pending blanks become.
size_t spaces_of(const Page& page, const std::vector<PendingBlanks>& pending) {
  size_t n = 0;
  for (const PendingBlanks& b : pending) {
    const Cell* cells = page.get_cells(page.get_row(b.y));
    for (uint16_t x = b.begin; x < b.end; ++x) n += !spacer(cells[x]);
  }
  return n;
}

}  // namespace

Point::Coordinate PageText::cell_at(const std::vector<Run>& runs, size_t i) {
  auto after = std::upper_bound(runs.begin(), runs.end(), i,
                                [](size_t byte, const Run& r) { return byte < r.offset; });
  const Run& r = *(after - 1);
  const uint32_t k = r.per_byte ? static_cast<uint32_t>(i - r.offset) : 0;
  return Point::Coordinate{static_cast<uint16_t>(r.x + k), r.y};
}

void format_page_text(const Page& page, PageText& out) {
  // Room for one byte per cell and a newline per row: no growth for ASCII.
  Writer w(out, static_cast<size_t>(page.size.rows) * (page.size.cols + 1) + 1, page.size.rows);
  uint32_t pending_breaks = 0;
  std::vector<PendingBlanks> pending_blanks;
  const uint16_t cols = page.size.cols;
  // The row words lie apart from the cells, a cache line for every eight
  // rows: ask for all of them before the cells stream in.
  const auto* row_words = reinterpret_cast<const char*>(&page.get_row(0));
  for (size_t b = 0; b < size_t{page.size.rows} * sizeof(Row); b += 64) __builtin_prefetch(row_words + b);
  for (uint16_t y = 0; y < page.size.rows; ++y) {
    const Row& row = page.get_row(y);
    const Cell* cells = page.get_cells(row);
    // Before the row's text, should it have any: the line breaks of the rows
    // before it, and on a soft-wrapped row the blanks carried over to it.
    const size_t lead = pending_breaks + (row.wrap_continuation() ? spaces_of(page, pending_blanks) : 0);
    // What follows the last cell with text is blank (or the tail of a wide
    // character).
    const RowExtent extent = w.scan(cells, cols, lead);
    const uint16_t end = extent.text_end;
    if (end == 0) {
      bool empty = true;
      for (uint16_t x = 0; x < cols && empty; ++x) empty = empty_cell(cells[x]);
      if (empty) {
        pending_breaks += 1;
        continue;
      }
    }
    if (pending_breaks > 0) {
      Point::Coordinate at = w.empty() ? Point::Coordinate{} : w.last_cell();
      for (uint32_t i = 0; i < pending_breaks; ++i) {
        if (i > 0) at = Point::Coordinate{0, at.y + 1};
        w.byte_at('\n', at);
      }
    }
    pending_breaks = row.wrap() ? 0 : 1;
    if (!row.wrap_continuation()) pending_blanks.clear();
    if (end > 0) {
      for (const PendingBlanks& b : pending_blanks) w.blanks(page, b);
      pending_blanks.clear();
      w.row(page, cells, extent, y);
    }
    if (end < cols) pending_blanks.push_back(PendingBlanks{y, end, cols});
  }
  const uint16_t last = page.size.rows == 0 ? 0 : page.size.rows - 1;
  if (page.size.rows == 0 || !page.get_row(last).wrap()) {
    w.byte_at('\n', w.empty() ? Point::Coordinate{} : w.last_cell());
  }
  w.finish();
}

}  // namespace halvane::terminal::search
