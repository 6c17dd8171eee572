#include "terminal/search_sliding_window.h"

#include <algorithm>
#include <cstring>

namespace halvane::terminal::search {
namespace {

constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

constexpr size_t npos = static_cast<size_t>(-1);

const char* findByte(const char* from, const char* end, char c) {
  return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
}

// First position of `needle` (already folded) in `hay`. The first byte is
// found with memchr, once per letter case.
size_t findFolded(std::string_view hay, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0 || hay.size() < n) return npos;
  const char* base = hay.data();
  const char* last_start = base + (hay.size() - n) + 1;
  const char lower = needle[0];
  const bool letter = lower >= 'a' && lower <= 'z';
  const char upper = letter ? static_cast<char>(lower - ('a' - 'A')) : lower;
  const char* next_lower = findByte(base, last_start, lower);
  const char* next_upper = letter ? findByte(base, last_start, upper) : nullptr;
  while (next_lower != nullptr || next_upper != nullptr) {
    const char* at;
    if (next_upper == nullptr || (next_lower != nullptr && next_lower < next_upper)) {
      at = next_lower;
      next_lower = findByte(at + 1, last_start, lower);
    } else {
      at = next_upper;
      next_upper = findByte(at + 1, last_start, upper);
    }
    size_t k = 1;
    while (k < n && fold(at[k]) == needle[k]) ++k;
    if (k == n) return static_cast<size_t>(at - base);
  }
  return npos;
}

}  // namespace

bool sameNeedle(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

SlidingWindow::SlidingWindow(Direction direction, std::string_view needle) : direction_(direction) {
  needle_.reserve(needle.size());
  for (const char c : needle) needle_.push_back(fold(c));
  if (direction == Direction::reverse) std::reverse(needle_.begin(), needle_.end());
  overlap_buf_.resize(needle_.size() * 2);
}

Result<size_t> SlidingWindow::append(PageList::Node* node) {
  PageText text;
  formatPageText(node->page, text);
  return appendText(node, text);
}

Result<size_t> SlidingWindow::appendText(PageList::Node* node, PageText& text) {
  if (text.text.empty()) return size_t{0};
  if (direction_ == Direction::reverse) {
    std::reverse(text.text.begin(), text.text.end());
    std::reverse(text.cells.begin(), text.cells.end());
  }
  if (!data_.ensure_unused_capacity(text.text.size())) return Error::OutOfMemory;
  if (meta_.len() == meta_.capacity() && !meta_.resize(meta_.capacity() + 1)) return Error::OutOfMemory;
  result_.chunks.reserve(meta_.capacity());
  data_.append_slice_assume_capacity(std::span<const char>(text.text.data(), text.text.size()));
  Meta meta{node, node->serial, node->page.size.rows, std::move(text.cells)};
  meta_.append_assume_capacity(Meta{});
  meta_.at(meta_.len() - 1) = std::move(meta);
  return text.text.size();
}

void SlidingWindow::clearAndRetainCapacity() {
  for (size_t i = 0; i < meta_.len(); ++i) std::vector<Point::Coordinate>().swap(meta_.at(i).cell_map);
  meta_.clear();
  data_.clear();
  data_offset_ = 0;
}

void SlidingWindow::deleteOldestPages(size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    Meta& m = meta_.at(i);
    bytes += m.cell_map.size();
    std::vector<Point::Coordinate>().swap(m.cell_map);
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
    clearAndRetainCapacity();
    return nullptr;
  }
  if (length < n) return nullptr;

  auto [a, b] = data_.get_ptr_slice(data_offset_, length - data_offset_);
  const std::string_view first(a.data(), a.size());
  const std::string_view second(b.data(), b.size());
  if (const size_t i = findFolded(first, needle_); i != npos) return highlightAt(i);
  if (!first.empty() && !second.empty()) {
    const size_t tail = std::min(first.size(), n - 1);
    const size_t head = std::min(second.size(), n - 1);
    std::memcpy(overlap_buf_.data(), first.data() + first.size() - tail, tail);
    std::memcpy(overlap_buf_.data() + tail, second.data(), head);
    if (const size_t j = findFolded(std::string_view(overlap_buf_.data(), tail + head), needle_); j != npos) {
      return highlightAt(first.size() - tail + j);
    }
  }
  if (const size_t k = findFolded(second, needle_); k != npos) return highlightAt(first.size() + k);

  if (n == 1) {
    clearAndRetainCapacity();
    return nullptr;
  }
  // Keep only the pages that hold the last n - 1 bytes: a match may start
  // there and end in the next page appended.
  size_t kept = 0;
  size_t keep_pages = 0;
  for (size_t i = meta_.len(); i-- > 0;) {
    kept += meta_.at(i).cell_map.size();
    keep_pages += 1;
    if (kept >= n - 1) break;
  }
  deleteOldestPages(meta_.len() - keep_pages);
  data_offset_ = data_.len() - (n - 1);
  return nullptr;
}

const highlight::Flattened* SlidingWindow::highlightAt(size_t offset) {
  const size_t n = needle_.size();
  const size_t s = data_offset_ + offset;
  const size_t e = s + n - 1;

  size_t record = 0;
  size_t record_start = 0;
  while (record_start + meta_.at(record).cell_map.size() <= s) {
    record_start += meta_.at(record).cell_map.size();
    record += 1;
  }
  const size_t s_local = s - record_start;
  const Meta& first = meta_.at(record);
  const Point::Coordinate start_cell = first.cell_map[s_local];

  result_.chunks.clear();
  size_t r = record;
  size_t r_start = record_start;
  Point::Coordinate end_cell;
  uint16_t end_rows = 0;
  while (true) {
    const Meta& m = meta_.at(r);
    const size_t r_end = r_start + m.cell_map.size();
    const bool holds_start = r == record;
    const bool holds_end = e < r_end;
    if (holds_end) {
      end_cell = m.cell_map[e - r_start];
      end_rows = m.rows;
    }
    const uint16_t top = holds_start ? static_cast<uint16_t>(start_cell.y) : uint16_t{0};
    const uint16_t bottom = holds_end ? static_cast<uint16_t>(end_cell.y + 1) : m.rows;
    result_.chunks.push_back(highlight::Chunk{m.node, m.serial, top, bottom});
    if (holds_end) break;
    r_start = r_end;
    r += 1;
  }

  deleteOldestPages(record);
  data_offset_ = s_local + 1;

  if (direction_ == Direction::forward) {
    result_.top_x = start_cell.x;
    result_.bot_x = end_cell.x;
  } else {
    std::reverse(result_.chunks.begin(), result_.chunks.end());
    if (result_.chunks.size() == 1) {
      highlight::Chunk& c = result_.chunks.front();
      const uint16_t start = c.start;
      c.start = static_cast<uint16_t>(c.end - 1);
      c.end = static_cast<uint16_t>(start + 1);
    } else {
      highlight::Chunk& top = result_.chunks.front();
      highlight::Chunk& bottom = result_.chunks.back();
      // The first chunk was built as (0, end row + 1) of the older page, the
      // last as (start row, rows) of the newer one.
      top.start = static_cast<uint16_t>(top.end - 1);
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
