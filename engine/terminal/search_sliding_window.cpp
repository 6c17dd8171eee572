/*
 * Searches a ring of page text for a needle and turns each byte position found into rows and
 * columns. Appending a page adds its text to one ring and a record of its length and runs to
 * another, so the record lengths add up to the bytes held and a position can be walked back to its
 * page. Each search resumes at a shared offset, which a hit moves one byte past its own start.
 * Pages leave both rings together, oldest first, and the offset is then set anew for the shorter
 * text.
 */
#include "terminal/search_sliding_window.h"

#include <algorithm>
#include <cstring>

#include "terminal/search_sliding_window_simd.h"

namespace halvane::terminal::search {
namespace {

constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

constexpr size_t npos = kNotFound;

// dst[j] = src[len - 1 - j], eight bytes at a time.
void reverse_copy(const char* src, size_t len, char* dst) {
  size_t j = 0;
  // With len 11 one pass reverses src[3..10] into dst[0..7]; the byte loop then takes src[2],
  // src[1] and src[0].
  for (; j + 8 <= len; j += 8) {
    uint64_t word;
    std::memcpy(&word, src + len - j - 8, 8);
    word = __builtin_bswap64(word);
    std::memcpy(dst + j, &word, 8);
  }
  for (; j < len; ++j) dst[j] = src[len - 1 - j];
}

}  // namespace

bool same_needle(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

SlidingWindow::SlidingWindow(Direction direction, std::string_view needle) : direction_(direction) {
  needle_.reserve(needle.size());
  // find_folded expects a needle already in lower case and folds only the text.
  for (const char c : needle) needle_.push_back(fold(c));
  if (direction == Direction::reverse) std::reverse(needle_.begin(), needle_.end());
  overlap_buf_.resize(needle_.size() * 2);
}

Result<size_t> SlidingWindow::append(PageList::Node* node) {
  format_page_text(node->page, scratch_);
  return append_text(node, scratch_);
}

Result<size_t> SlidingWindow::append_text(PageList::Node* node, PageText& text) {
  const size_t n = text.text.size();
  // No record of length zero is ever stored.
  if (n == 0) return size_t{0};
  // Both rings get their room before either takes in the page, so running out of memory leaves no
  // text without its record.
  if (!data_.ensure_unused_capacity(n)) return Error::OutOfMemory;
  if (meta_.len() == meta_.capacity() && !meta_.resize(meta_.capacity() + 1)) return Error::OutOfMemory;
  // A match has at most one chunk per page held, so highlight_at need not grow the vector.
  result_.chunks.reserve(meta_.capacity());
  const auto [first, second] = data_.get_ptr_slice(data_.len(), n);
  if (direction_ == Direction::reverse) {
    // Written back to front straight into the ring; the runs stay in page
    // order and cell_of reads them from the other end.
    reverse_copy(text.text.data() + (n - first.size()), first.size(), first.data());
    // With ten bytes split six and four, the first part holds text[9..4] and this one text[3..0].
    reverse_copy(text.text.data(), second.size(), second.data());
  } else {
    std::copy_n(text.text.data(), first.size(), first.data());
    std::copy_n(text.text.data() + first.size(), second.size(), second.data());
  }
  Meta meta{node, node->serial, node->page.size.rows, n, std::move(text.runs)};
  // Moving from a vector leaves its contents unspecified, and the caller may reuse this one.
  text.runs.clear();
  meta_.append_assume_capacity(Meta{});
  meta_.at(meta_.len() - 1) = std::move(meta);
  return n;
}

Point::Coordinate SlidingWindow::cell_of(const Meta& meta, size_t i) const {
  return PageText::cell_at(meta.runs, direction_ == Direction::reverse ? meta.length - 1 - i : i);
}

void SlidingWindow::clear_and_retain_capacity() {
  // Swapping with an empty vector frees the runs' memory, which clearing them would keep.
  for (size_t i = 0; i < meta_.len(); ++i) std::vector<PageText::Run>().swap(meta_.at(i).runs);
  meta_.clear();
  data_.clear();
  data_offset_ = 0;
}

// Leaves data_offset_ as it was, so the caller must set it again relative to the new oldest page.
void SlidingWindow::delete_oldest_pages(size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    Meta& m = meta_.at(i);
    bytes += m.length;
    std::vector<PageText::Run>().swap(m.runs);
  }
  meta_.delete_oldest(count);
  data_.delete_oldest(bytes);
}

const highlight::Flattened* SlidingWindow::next() {
  const size_t n = needle_.size();
  const size_t length = data_.len();
  // An empty needle matches nowhere: without this every byte would match and
  // the search would never move past it.
  if (n == 0) {
    clear_and_retain_capacity();
    return nullptr;
  }
  if (length < n) return nullptr;

  auto [a, b] = data_.get_ptr_slice(data_offset_, length - data_offset_);
  const std::string_view first(a.data(), a.size());
  const std::string_view second(b.data(), b.size());
  if (const size_t i = find_folded(first, needle_); i != npos) return highlight_at(i);
  if (!first.empty() && !second.empty()) {
    // Up to n - 1 bytes from each side of the seam are enough, and too few for a match to lie on
    // one side alone. Searching first part, seam, then second part keeps matches in stream order.
    const size_t tail = std::min(first.size(), n - 1);
    const size_t head = std::min(second.size(), n - 1);
    std::memcpy(overlap_buf_.data(), first.data() + first.size() - tail, tail);
    std::memcpy(overlap_buf_.data() + tail, second.data(), head);
    if (const size_t j = find_folded(std::string_view(overlap_buf_.data(), tail + head), needle_); j != npos) {
      return highlight_at(first.size() - tail + j);
    }
  }
  if (const size_t k = find_folded(second, needle_); k != npos) return highlight_at(first.size() + k);

  if (n == 1) {
    clear_and_retain_capacity();
    return nullptr;
  }
  // Keep only the pages that hold the last n - 1 bytes: a match may start
  // there and end in the next page appended.
  size_t kept = 0;
  size_t keep_pages = 0;
  for (size_t i = meta_.len(); i-- > 0;) {
    kept += meta_.at(i).length;
    keep_pages += 1;
    if (kept >= n - 1) break;
  }
  delete_oldest_pages(meta_.len() - keep_pages);
  // Fewer than n bytes remain from here, so nothing matches until another page is appended.
  data_offset_ = data_.len() - (n - 1);
  return nullptr;
}

const highlight::Flattened* SlidingWindow::highlight_at(size_t offset) {
  const size_t n = needle_.size();
  const size_t s = data_offset_ + offset;
  const size_t e = s + n - 1;

  size_t record = 0;
  size_t record_start = 0;
  // With page lengths 10 and 6, s = 12 stops at record 1 with record_start 10, giving local byte
  // 2.
  while (record_start + meta_.at(record).length <= s) {
    record_start += meta_.at(record).length;
    record += 1;
  }
  const size_t s_local = s - record_start;
  const Point::Coordinate start_cell = cell_of(meta_.at(record), s_local);

  result_.chunks.clear();
  size_t r = record;
  size_t r_start = record_start;
  Point::Coordinate end_cell;
  uint16_t end_rows = 0;
  while (true) {
    const Meta& m = meta_.at(r);
    const size_t r_end = r_start + m.length;
    const bool holds_start = r == record;
    const bool holds_end = e < r_end;
    if (holds_end) {
      end_cell = cell_of(m, e - r_start);
      end_rows = m.rows;
    }
    const uint16_t top = holds_start ? static_cast<uint16_t>(start_cell.y) : uint16_t{0};
    const uint16_t bottom = holds_end ? static_cast<uint16_t>(end_cell.y + 1) : m.rows;
    result_.chunks.push_back(highlight::Chunk{m.node, m.serial, top, bottom});
    if (holds_end) break;
    r_start = r_end;
    r += 1;
  }

  // Must follow the loop, which still reads these records. The page the match starts in stays, and
  // stepping one byte on lets overlapping matches be found: "aa" in "aaaa" gives three.
  delete_oldest_pages(record);
  data_offset_ = s_local + 1;

  if (direction_ == Direction::forward) {
    result_.top_x = start_cell.x;
    result_.bot_x = end_cell.x;
  } else {
    std::reverse(result_.chunks.begin(), result_.chunks.end());
    if (result_.chunks.size() == 1) {
      highlight::Chunk& c = result_.chunks.front();
      // In reversed text the match starts at its bottom cell. One running from row 3 to row 4 was
      // built as (4, 4) and becomes (3, 5).
      const uint16_t start = c.start;
      c.start = static_cast<uint16_t>(c.end - 1);
      c.end = static_cast<uint16_t>(start + 1);
    } else {
      highlight::Chunk& top = result_.chunks.front();
      highlight::Chunk& bottom = result_.chunks.back();
      // The first chunk was built as (0, end row + 1) of the older page, the
      // last as (start row, rows) of the newer one.
      top.start = static_cast<uint16_t>(top.end - 1);
      // The older page's chunk was cut at the match's end row, so its row count has to come from
      // end_rows.
      top.end = end_rows;
      bottom.end = static_cast<uint16_t>(bottom.start + 1);
      bottom.start = 0;
    }
    result_.top_x = end_cell.x;
    result_.bot_x = start_cell.x;
  }
  return &result_;
}

}  // namespace halvane::terminal::search
