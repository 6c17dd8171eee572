#pragma once
// Matches a needle over a stream of whole pages. The window keeps the text of
// the pages appended to it and the cells behind it (per run of bytes, see
// PageText), so a match maps back to rows and columns also across page ends
// and soft wraps. Text that can no longer take part in a match is dropped as
// the search moves on.
//
// Matching compares ASCII letters case-insensitively and every other byte
// exactly. A reverse window takes pages newest first and holds their text
// reversed, so it finds matches from the bottom of the screen upwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datastruct/circ_buf.h"
#include "terminal/error.h"
#include "terminal/highlight.h"
#include "terminal/page_list.h"
#include "terminal/search_page_text.h"

namespace halvane::terminal::search {

enum class Direction : uint8_t { forward = 0, reverse = 1 };

class SlidingWindow {
 public:
  struct Meta {
    PageList::Node* node = nullptr;
    uint64_t serial = 0;
    // Taken when the page was appended: matching runs without the terminal
    // mutex and must not read the page itself.
    uint16_t rows = 0;
    size_t length = 0;  // bytes of text the page left in the window
    std::vector<PageText::Run> runs;  // in page order, also in a reverse window
  };

  SlidingWindow(Direction direction, std::string_view needle);
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;

  // With the terminal mutex held. The number of bytes added; 0 when the page
  // had no text.
  Result<size_t> append(PageList::Node* node);
  // The same with text formatted by the caller.
  Result<size_t> append_text(PageList::Node* node, PageText& text);

  // The next match after the previous one, or null. Valid until the next
  // call. Touches only the window's own memory.
  const highlight::Flattened* next();

  void clear_and_retain_capacity();

  Direction direction() const { return direction_; }
  const std::string& needle() const { return needle_; }
  size_t data_length() const { return data_.len(); }
  size_t page_count() const { return meta_.len(); }

 private:
  const highlight::Flattened* highlight_at(size_t offset);
  void delete_oldest_pages(size_t count);
  // The cell of byte `i` of a page's text as the window holds it.
  Point::Coordinate cell_of(const Meta& meta, size_t i) const;

  datastruct::CircBuf<char> data_{'\0'};
  datastruct::CircBuf<Meta> meta_;
  highlight::Flattened result_;
  uint64_t data_offset_ = 0;
  std::string needle_;  // lower-cased; reversed in a reverse window
  std::string overlap_buf_;
  PageText scratch_;  // reused by append
  Direction direction_;
};

// The needles compare equal with ASCII letters folded to lower case.
bool same_needle(std::string_view a, std::string_view b);

}  // namespace halvane::terminal::search
