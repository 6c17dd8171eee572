#pragma once
// One page of the terminal: a single memory block holding rows, cells, styles,
// grapheme codepoints and hyperlinks, all referring to each other by 32-bit
// offsets from the block start. The record below lives outside the block.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "terminal/bitmap_allocator.h"
#include "terminal/error.h"
#include "terminal/hash_map.h"
#include "terminal/hyperlink.h"
#include "terminal/page_allocator.h"
#include "terminal/ref_counted_set.h"
#include "terminal/size.h"
#include "terminal/style.h"

namespace halvane::terminal {

namespace bits {
inline uint64_t get(uint64_t word, int shift, int width) {
  return (word >> shift) & ((uint64_t{1} << width) - 1);
}
inline void set(uint64_t& word, int shift, int width, uint64_t value) {
  const uint64_t mask = ((uint64_t{1} << width) - 1) << shift;
  word = (word & ~mask) | ((value << shift) & mask);
}
}  // namespace bits

// The sizes a page is laid out for.
struct Capacity {
  uint16_t cols = 0;
  uint16_t rows = 0;
  uint16_t styles = 0;
  uint16_t hyperlink_bytes = 0;
  uint32_t grapheme_bytes = 0;
  uint32_t string_bytes = 0;

  bool operator==(const Capacity&) const = default;

  // Keeps the block size and re-derives the rows for a new column count.
  Result<Capacity> adjust(std::optional<uint16_t> new_cols) const;
  // Keeps the room for styles, graphemes and hyperlinks, and takes as many
  // rows of `new_cols` columns as a block of `block_bytes` still holds.
  // OutOfMemory when not one row fits.
  Result<Capacity> fit_block(uint16_t new_cols, uint64_t block_bytes) const;

  // ".{ .cols = 215, .rows = 215, ... }" as log lines print it.
  std::string format() const;
};

inline constexpr Capacity std_capacity{215, 215, 128, 192, 8192, 2048};
inline constexpr size_t std_size = 0x90000;  // 589,824 bytes

// One 64-bit word per row.
struct Row {
  enum class SemanticPrompt : uint8_t { none = 0, prompt = 1, prompt_continuation = 2 };

  uint64_t raw = 0;

  size::OffsetInt cells() const { return static_cast<size::OffsetInt>(raw); }
  void set_cells(size::OffsetInt offset) { bits::set(raw, 0, 32, offset); }
  bool wrap() const { return bits::get(raw, 32, 1); }
  void set_wrap(bool v) { bits::set(raw, 32, 1, v); }
  bool wrap_continuation() const { return bits::get(raw, 33, 1); }
  void set_wrap_continuation(bool v) { bits::set(raw, 33, 1, v); }
  bool grapheme() const { return bits::get(raw, 34, 1); }
  void set_grapheme(bool v) { bits::set(raw, 34, 1, v); }
  bool styled() const { return bits::get(raw, 35, 1); }
  void set_styled(bool v) { bits::set(raw, 35, 1, v); }
  bool hyperlink() const { return bits::get(raw, 36, 1); }
  void set_hyperlink(bool v) { bits::set(raw, 36, 1, v); }
  SemanticPrompt semantic_prompt() const { return static_cast<SemanticPrompt>(bits::get(raw, 37, 2)); }
  void set_semantic_prompt(SemanticPrompt v) { bits::set(raw, 37, 2, static_cast<uint64_t>(v)); }
  bool kitty_virtual_placeholder() const { return bits::get(raw, 39, 1); }
  void set_kitty_virtual_placeholder(bool v) { bits::set(raw, 39, 1, v); }
  bool dirty() const { return bits::get(raw, 40, 1); }
  void set_dirty(bool v) { bits::set(raw, 40, 1, v); }

  // Clear means no cell of the row holds page memory of that kind.
  bool managed_memory() const { return grapheme() || styled() || hyperlink(); }
};
static_assert(sizeof(Row) == 8);

// The codepoint a kitty image placeholder cell holds.
inline constexpr uint32_t kKittyPlaceholder = 0x10EEEE;

// One 64-bit word per cell; the all-zero word is the blank cell.
struct Cell {
  enum class ContentTag : uint8_t { codepoint = 0, codepoint_grapheme = 1, bg_color_palette = 2, bg_color_rgb = 3 };
  enum class Wide : uint8_t { narrow = 0, wide = 1, spacer_tail = 2, spacer_head = 3 };
  enum class SemanticContent : uint8_t { output = 0, input = 1, prompt = 2 };

  uint64_t raw = 0;

  static Cell with_codepoint(uint32_t cp, uint16_t style_id = 0) {
    Cell c;
    c.set_codepoint(cp);
    c.set_style_id(style_id);
    return c;
  }

  ContentTag content_tag() const { return static_cast<ContentTag>(bits::get(raw, 0, 2)); }
  void set_content_tag(ContentTag t) { bits::set(raw, 0, 2, static_cast<uint64_t>(t)); }
  uint32_t codepoint() const { return static_cast<uint32_t>(bits::get(raw, 2, 21)); }
  void set_codepoint(uint32_t cp) { bits::set(raw, 2, 24, cp & 0x1fffff); }
  uint8_t color_palette() const { return static_cast<uint8_t>(bits::get(raw, 2, 8)); }
  RGB color_rgb() const {
    return RGB{static_cast<uint8_t>(bits::get(raw, 2, 8)), static_cast<uint8_t>(bits::get(raw, 10, 8)),
               static_cast<uint8_t>(bits::get(raw, 18, 8))};
  }
  void set_color_palette(uint8_t index) {
    set_content_tag(ContentTag::bg_color_palette);
    bits::set(raw, 2, 24, index);
  }
  void set_color_rgb(RGB c) {
    set_content_tag(ContentTag::bg_color_rgb);
    bits::set(raw, 2, 24, c.r | (uint32_t{c.g} << 8) | (uint32_t{c.b} << 16));
  }
  uint16_t style_id() const { return static_cast<uint16_t>(bits::get(raw, 26, 16)); }
  void set_style_id(uint16_t id) { bits::set(raw, 26, 16, id); }
  Wide wide() const { return static_cast<Wide>(bits::get(raw, 42, 2)); }
  void set_wide(Wide w) { bits::set(raw, 42, 2, static_cast<uint64_t>(w)); }
  bool protected_() const { return bits::get(raw, 44, 1); }
  void set_protected(bool v) { bits::set(raw, 44, 1, v); }
  bool hyperlink() const { return bits::get(raw, 45, 1); }
  void set_hyperlink(bool v) { bits::set(raw, 45, 1, v); }
  SemanticContent semantic_content() const { return static_cast<SemanticContent>(bits::get(raw, 46, 2)); }
  void set_semantic_content(SemanticContent v) { bits::set(raw, 46, 2, static_cast<uint64_t>(v)); }

  bool has_grapheme() const { return content_tag() == ContentTag::codepoint_grapheme; }
  bool holds_codepoint() const {
    return content_tag() == ContentTag::codepoint || content_tag() == ContentTag::codepoint_grapheme;
  }
  bool is_kitty_placeholder() const { return holds_codepoint() && codepoint() == kKittyPlaceholder; }
};
static_assert(sizeof(Cell) == 8);

struct StyleSetContext {
  uint64_t hash(const Style& value) const { return value.hash(); }
  uint64_t hash_item(const Style& item) const { return item.hash(); }
  bool eql(const Style& value, const Style& item) const { return value.eql(item); }
  void deleted(Style&) const {}
  void discard(const Style&) const {}
};
using StyleSet = RefCountedSet<Style, StyleSetContext>;

// The page that holds the hyperlink set and, when the value being looked up
// lives elsewhere, the page that holds its strings.
struct HyperlinkSetContext {
  Page* page = nullptr;
  const Page* src = nullptr;

  uint64_t hash(const hyperlink::PageEntry& value) const;
  uint64_t hash_item(const hyperlink::PageEntry& item) const;
  bool eql(const hyperlink::PageEntry& value, const hyperlink::PageEntry& item) const;
  void deleted(hyperlink::PageEntry& item) const;
  void discard(const hyperlink::PageEntry& value) const;
};
using HyperlinkSet = RefCountedSet<hyperlink::PageEntry, HyperlinkSetContext>;

using GraphemeAlloc = BitmapAllocator<16>;
using StringAlloc = BitmapAllocator<32>;
using GraphemeMap = HashMapUnmanaged<size::OffsetSlice>;
using HyperlinkMap = HashMapUnmanaged<uint16_t>;

// Offsets and sizes of every region of a block, from its start.
struct PageLayout {
  uint64_t total_size = 0;
  uint64_t end = 0;  // the end of the last region, before rounding to 16 KiB
  uint64_t rows_start = 0;
  uint64_t rows_size = 0;
  uint64_t cells_start = 0;
  uint64_t cells_size = 0;
  uint64_t styles_start = 0;
  StyleSet::Layout styles_layout;
  uint64_t grapheme_alloc_start = 0;
  GraphemeAlloc::Layout grapheme_alloc_layout;
  uint64_t grapheme_map_start = 0;
  GraphemeMap::Layout grapheme_map_layout;
  uint64_t string_alloc_start = 0;
  StringAlloc::Layout string_alloc_layout;
  uint64_t hyperlink_set_start = 0;
  HyperlinkSet::Layout hyperlink_set_layout;
  uint64_t hyperlink_map_start = 0;
  HyperlinkMap::Layout hyperlink_map_layout;
  Capacity capacity;

  // OutOfSpace when the block would reach 4 GiB, past what 32-bit offsets reach.
  static Result<PageLayout> for_capacity(const Capacity& capacity);
};

enum class IntegrityError : uint8_t {
  None = 0,
  ZeroRowCount,
  ZeroColCount,
  SizeExceedsCapacity,
  RowCellOffset,
  UnmarkedGraphemeRow,
  MissingGraphemeData,
  InvalidGraphemeCount,
  UnmarkedStyleRow,
  MissingStyle,
  MismatchedStyleRef,
  UnmarkedHyperlinkRow,
  UnmarkedHyperlinkCell,
  MissingHyperlinkData,
  InvalidHyperlinkCount,
  MismatchedHyperlinkRef,
  InvalidSpacerTail,
  InvalidSpacerHead,
  WideWithoutTail,
  StyleSetCorrupt,
  HyperlinkSetCorrupt,
  GraphemeMapCorrupt,
  HyperlinkMapCorrupt,
  GraphemeChunksMismatch,
  StringChunksMismatch,
};
const char* error_name(IntegrityError error);

class Page {
 public:
  struct Memory {
    std::byte* ptr = nullptr;
    size_t len = 0;
  };
  struct Size {
    uint16_t cols = 0;
    uint16_t rows = 0;
  };
  struct RowAndCell {
    Row* row;
    Cell* cell;
  };
  // How strictly reference counts are checked: exactly one per cell, or at
  // least that (the cursor holds references of its own).
  enum class RefCheck : uint8_t { at_least, exact };

  Memory memory;
  size::Offset<Row> rows;
  size::Offset<Cell> cells;
  StyleSet styles;
  GraphemeAlloc grapheme_alloc;
  GraphemeMap grapheme_map;
  StringAlloc string_alloc;
  HyperlinkSet hyperlink_set;
  HyperlinkMap hyperlink_map;
  Capacity capacity;
  Size size;
  bool dirty = false;
  // Rows from here to the capacity still hold the cells of the block's
  // earlier use (a recycled block is not zeroed there): they are blanked as
  // the page takes them in, while their memory is about to be written anyway.
  uint16_t stale_rows_from = 0;

  // Lays a page out in a zeroed block of at least the layout's total size.
  static Result<Page> init(std::byte* block, size_t len, const Capacity& capacity, uint16_t rows);
  // A zeroed block from the allocator, laid out for the capacity.
  static Result<Page> create(PageAllocator& allocator, const Capacity& capacity, uint16_t rows);
  void destroy(PageAllocator& allocator);
  // A byte copy in a block of its own; shares nothing with this page.
  Result<Page> clone(PageAllocator& allocator) const;

  std::byte* base() const { return memory.ptr; }
  size::OffsetInt offset_of(const void* p) const {
    return static_cast<size::OffsetInt>(static_cast<const std::byte*>(p) - memory.ptr);
  }

  Row& get_row(uint16_t y) const { return rows.ptr(memory.ptr)[y]; }
  Cell* get_cells(const Row& row) const { return reinterpret_cast<Cell*>(memory.ptr + row.cells()); }
  RowAndCell get_row_and_cell(uint16_t x, uint16_t y) const {
    Row& row = get_row(y);
    return {&row, &get_cells(row)[x]};
  }

  // Styles.
  Result<uint16_t> add_style(const Style& style);
  // The same for a style whose key the caller has worked out.
  Result<uint16_t> add_style(const Style& style, Style::Key key) {
    return styles.add_hashed(memory.ptr, style, Style::hash_of(key), StyleSetContext{});
  }
  const Style& style(uint16_t id) const { return styles.item(memory.ptr, id).value; }
  void release_style(uint16_t id, uint16_t count = 1) { styles.release(memory.ptr, id, count); }

  // Graphemes: the codepoints after a cell's first. A cell keeps at most
  // kMaxGraphemeExtra of them; further ones are dropped, as a run of
  // combining marks longer than any text needs (Unicode's stream-safe form
  // allows 30 in a row) only costs time to store and to draw.
  static constexpr uint32_t kMaxGraphemeExtra = 32;
  // Bytes of the run that holds `count` extra codepoints: room for the next
  // power of two, at least 4, so that a growing grapheme moves only
  // log(count) times.
  static constexpr uint64_t grapheme_alloc_bytes(uint64_t count) {
    uint64_t room = 4;
    while (room < count) room *= 2;
    return room * 4;
  }
  std::optional<std::span<const uint32_t>> lookup_grapheme(const Cell& cell) const;
  Status append_grapheme(Row& row, Cell& cell, uint32_t codepoint);
  Status set_graphemes(Row& row, Cell& cell, std::span<const uint32_t> codepoints);
  void clear_grapheme(Cell& cell);
  uint32_t grapheme_count() const { return grapheme_map.count(memory.ptr); }

  // Hyperlinks.
  HyperlinkSetContext hyperlink_context(const Page* src = nullptr) { return HyperlinkSetContext{this, src}; }
  // Copies the hyperlink's strings into the page and interns it; the id
  // carries one reference.
  Result<uint16_t> insert_hyperlink(const Hyperlink& link);
  const hyperlink::PageEntry& hyperlink_entry(uint16_t id) const { return hyperlink_set.item(memory.ptr, id).value; }
  void release_hyperlink(uint16_t id) { hyperlink_set.release(memory.ptr, id); }
  std::optional<uint16_t> lookup_hyperlink(const Cell& cell) const;
  Status set_hyperlink(Row& row, Cell& cell, uint16_t id);
  // True when the hyperlink map is at its load limit and the cell has no entry in it.
  bool hyperlink_map_full_for(const Cell& cell) const;
  void clear_hyperlink(Cell& cell);
  uint32_t hyperlink_count() const { return hyperlink_map.count(memory.ptr); }

  // Makes rows up to `end` blank where they are stale; before size.rows
  // grows to `end`.
  void take_stale_rows(uint16_t end) {
    if (end > stale_rows_from) blank_stale_rows(end);
  }

  // Row copy and cell moves.
  void clear_cells(Row& row, uint16_t left, uint16_t end);
  Status clone_partial_row_from(Page& other, Row& dst_row, const Row& src_row, uint16_t x_start, uint16_t x_end);
  // One cell with what it owns in `other` (graphemes, hyperlink, style).
  // On an error the cell may hold part of it; clearing the cell releases that.
  Status copy_cell_from(Page& other, Row& dst_row, Cell& dst, const Cell& src);
  // The three parts of that copy, for a caller that makes room between them
  // (the reflow). Each either succeeds or leaves the page as it was.
  Status copy_grapheme_from(Page& other, Row& dst_row, Cell& dst, const Cell& src);
  Status copy_link_from(Page& other, Row& dst_row, Cell& dst, const Cell& src);
  Status copy_style_from(Page& other, Row& dst_row, Cell& dst, const Cell& src);
  void move_cells(Row& src_row, uint16_t src_left, Row& dst_row, uint16_t dst_left, uint16_t len);

  // The smallest capacity that holds rows y0 .. y1 - 1 with everything they
  // use. OutOfSpace when their styles or hyperlinks exceed what one page holds.
  Result<Capacity> exact_row_capacity(uint16_t y0, uint16_t y1) const;

  Result<void, IntegrityError> verify_integrity(RefCheck refs = RefCheck::at_least) const;

 private:
  void blank_stale_rows(uint16_t end);
  Status set_graphemes_named(Row& row, Cell& cell, std::span<const uint32_t> codepoints);
  Status copy_hyperlink_same_page(Row& dst_row, Cell& dst, uint16_t id);
  Status copy_hyperlink_from(Page& src, Row& dst_row, Cell& dst, uint16_t src_id);
  Status store_hyperlink(Row& dst_row, Cell& dst, uint16_t id);
};

}  // namespace halvane::terminal
