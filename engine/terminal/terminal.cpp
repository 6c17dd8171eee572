/*
 * Sets up and tears down the terminal's state, and keeps its tab stops, title and working
 * directory. Terminal::init creates the primary screen first, then the tab stops, and fills the
 * plain fields once both have succeeded. Tab stops are one bit per column, split between an inline
 * array and a heap tail. Allocation failures come back as a Status instead of an exception.
 */
#include "terminal/terminal.h"

#include <algorithm>
#include <new>

namespace halvane::terminal {

// ---------------------------------------------------------------- screen set

void ScreenSet::deinit() {
  // Taken by reference so that the slot itself is nulled; the destructor runs deinit again after
  // an explicit call and must not meet a stale pointer.
  for (Screen*& s : screens) {
    Screen::destroy(s);
    s = nullptr;
  }
  active = nullptr;
}

// ---------------------------------------------------------------- tab stops

Status Tabstops::init(uint64_t cols) {
  cols_ = cols;
  heap_.clear();
  inline_.fill(0);
  if (cols > kInline) {
    try {
      // Rounded up to whole bytes: 513 to 520 columns need one heap byte, 521 need two.
      heap_.assign((cols - kInline + 7) / 8, 0);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  return {};
}

// Does no range check, so callers compare col with cols_ first. As 512 is a multiple of 8, col % 8
// is the right bit in both parts: column 515 is bit 3 of heap_[0].
uint8_t* Tabstops::byte_of(uint64_t col) { return col < kInline ? &inline_[col / 8] : &heap_[(col - kInline) / 8]; }

const uint8_t* Tabstops::byte_of(uint64_t col) const {
  return col < kInline ? &inline_[col / 8] : &heap_[(col - kInline) / 8];
}

bool Tabstops::get(uint64_t col) const { return col < cols_ && (*byte_of(col) >> (col % 8)) & 1; }

void Tabstops::set(uint64_t col) {
  if (col < cols_) *byte_of(col) |= static_cast<uint8_t>(1u << (col % 8));
}

void Tabstops::unset(uint64_t col) {
  if (col < cols_) *byte_of(col) &= static_cast<uint8_t>(~(1u << (col % 8)));
}

void Tabstops::clear() {
  inline_.fill(0);
  std::fill(heap_.begin(), heap_.end(), 0);
}

void Tabstops::reset(uint64_t interval) {
  clear();
  // An interval of 0 would never advance the loop below.
  if (interval == 0 || cols_ < 1) return;
  // With 80 columns and interval 8 the stops are 8 to 72; with 81, column 80 is the last one and
  // gets none.
  for (uint64_t c = interval; c + 1 < cols_; c += interval) set(c);
}

// ---------------------------------------------------------------- record

Status Terminal::init(Allocator& allocator, PageAllocator& page_allocator, const Options& options) {
  allocator_ = &allocator;
  page_allocator_ = &page_allocator;
  primary_max_scrollback_ = options.max_scrollback;
  Screen::Options so;
  so.max_scrollback = options.max_scrollback;
  so.image_storage_limit = options.image_storage_limit;
  so.cols = options.cols;
  so.rows = options.rows;
  so.image_loading_limits = options.image_loading_limits;
  auto primary = Screen::create(allocator, page_allocator, so);
  if (!primary) return primary.error();
  screens = ScreenSet{};
  screens.screens[0] = *primary;
  screens.active = *primary;
  if (const Status st = tabstops.init(options.cols); !st) {
    // The primary screen already exists here and has to be released before the error is returned.
    screens.deinit();
    return st;
  }
  tabstops.reset(8);
  rows = options.rows;
  cols = options.cols;
  // The region's bounds are inclusive, so 80 by 24 gives 0-23 and 0-79. It reads rows and cols,
  // which must be set before it.
  scrolling_region = ScrollingRegion{0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  pwd.clear();
  title.clear();
  colors = options.colors;
  modes.values = options.default_modes;
  modes.default_ = options.default_modes;
  modes.saved = modes::kDefaultSet;
  width_px = height_px = 0;
  previous_char.reset();
  mouse_shape = MouseShape::text;
  flags = kInitialFlags;
  status_display = StatusDisplay::main;
  return {};
}

void Terminal::deinit() {
  screens.deinit();
  // Swapping with an empty vector gives the storage back, which clear() would keep.
  std::vector<char>().swap(pwd);
  std::vector<char>().swap(title);
}

namespace {

// The field is emptied first; its storage is kept. A stored value ends in a
// zero byte that the length counts.
Status store_zero_terminated(std::vector<char>& field, std::string_view bytes) {
  // The bytes must not point into the field itself, since reserve may free the storage they lie
  // in.
  field.clear();
  if (bytes.empty()) return {};
  try {
    // Room for the terminator is reserved up front, so "ab" takes three bytes in one allocation.
    // If that fails, the old value is already gone and the field stays empty.
    field.reserve(bytes.size() + 1);
    field.assign(bytes.begin(), bytes.end());
    field.push_back('\0');
  } catch (const std::bad_alloc&) {
    field.clear();
    return Error::OutOfMemory;
  }
  return {};
}

}  // namespace

Status Terminal::set_title(std::string_view bytes) { return store_zero_terminated(title, bytes); }

Status Terminal::set_pwd(std::string_view bytes) { return store_zero_terminated(pwd, bytes); }

}  // namespace halvane::terminal
