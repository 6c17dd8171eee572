/*
 * Lays out a terminal page as one block of memory and edits its cells while keeping the page's
 * shared stores in step. PageLayout turns a Capacity into region offsets, and init builds the row
 * words, sets, maps and allocators there. Graphemes and links hang off a cell through maps keyed
 * by the cell's offset, while styles and links are counted by reference, so clearing, copying and
 * moving cells has to update maps and counts along with the cell words. Row flags tell those loops
 * when plain memory copies are enough.
 */
#include "terminal/page.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace halvane::terminal {

using size::align_backward;
using size::align_forward;
using size::ceil_power_of_two;

// ---------------------------------------------------------------- layout

Result<PageLayout> PageLayout::for_capacity(const Capacity& cap) {
  PageLayout l;
  l.capacity = cap;
  l.rows_start = 0;
  l.rows_size = uint64_t{cap.rows} * sizeof(Row);
  // With 24 rows of 80 columns the row words take 24 * 8 = 192 bytes, the cells start at 192 and
  // take 24 * 80 * 8 = 15360, and the styles start at 15552.
  l.cells_start = align_forward(l.rows_start + l.rows_size, 8);
  l.cells_size = uint64_t{cap.rows} * cap.cols * sizeof(Cell);

  l.styles_start = align_forward(l.cells_start + l.cells_size, 8);
  l.styles_layout = StyleSet::Layout::for_table_cap(ceil_power_of_two(cap.styles));

  l.grapheme_alloc_start = align_forward(l.styles_start + l.styles_layout.total_size, 8);
  l.grapheme_alloc_layout = GraphemeAlloc::Layout::for_bytes(cap.grapheme_bytes);

  l.grapheme_map_start = align_forward(l.grapheme_alloc_start + l.grapheme_alloc_layout.total_size, 8);
  // One map slot for each chunk of grapheme memory, rounded up to a power of two.
  l.grapheme_map_layout = GraphemeMap::Layout::for_capacity(ceil_power_of_two(l.grapheme_alloc_layout.chunk_count));

  l.string_alloc_start = align_forward(l.grapheme_map_start + l.grapheme_map_layout.total_size, 8);
  l.string_alloc_layout = StringAlloc::Layout::for_bytes(cap.string_bytes);

  // Below one entry's worth of bytes a page has no hyperlink set and an empty map.
  const uint64_t entries = cap.hyperlink_bytes / 48;
  l.hyperlink_set_start = align_forward(l.string_alloc_start + l.string_alloc_layout.total_size, 8);
  l.hyperlink_set_layout = HyperlinkSet::Layout::for_table_cap(ceil_power_of_two(entries));

  l.hyperlink_map_start = align_forward(l.hyperlink_set_start + l.hyperlink_set_layout.total_size, 4);
  // The map gets 16 cells per link entry: 480 bytes give 10 entries, so a set table of 16 and a
  // map of 160 rounded up to 256.
  l.hyperlink_map_layout = HyperlinkMap::Layout::for_capacity(ceil_power_of_two(entries * 16));

  l.end = l.hyperlink_map_start + l.hyperlink_map_layout.total_size;
  l.total_size = align_forward(l.end, PageAllocator::kAlignment);
  // Offsets are stored in 32 bits, in the row words among other places, so a block of 4 GiB or
  // more could not be addressed.
  if (l.total_size >= (uint64_t{1} << 32)) return Error::OutOfSpace;
  return l;
}

// Trades rows for columns inside the same total size, with the other capacities kept. Without a
// new column count the capacity comes back unchanged.
Result<Capacity> Capacity::adjust(std::optional<uint16_t> new_cols) const {
  if (!new_cols) return *this;
  const auto layout = PageLayout::for_capacity(*this);
  if (!layout) return layout.error();
  const uint64_t styles_size = layout->styles_layout.total_size;
  const uint64_t allocs = layout->grapheme_alloc_layout.total_size + layout->string_alloc_layout.total_size;
  const uint64_t maps_and_links = layout->grapheme_map_layout.total_size +
                                  layout->hyperlink_set_layout.total_size +
                                  layout->hyperlink_map_layout.total_size;
  // What remains after the allocators, maps and link set are taken off is rows, cells, styles and
  // padding, so the padding is counted as room too.
  uint64_t available = align_backward(layout->total_size - allocs - maps_and_links, 8);
  available = align_backward((available - styles_size) * 8, 64);    // bits
  // The extra 1 is the row word. At 79 columns a row costs 80 * 64 = 5120 bits, which is 640
  // bytes.
  const uint64_t per_row = (uint64_t{*new_cols} + 1) * 64;          // row word and cells
  // Not even one row of this width fits, and a page of zero rows is refused rather than returned.
  if (per_row > available) return Error::OutOfMemory;
  const uint64_t new_rows = available / per_row;
  // Only a block far larger than the standard one yields more rows than a
  // page counts; refuse rather than wrap.
  if (new_rows > UINT16_MAX) return Error::OutOfSpace;
  Capacity result = *this;
  result.cols = *new_cols;
  result.rows = static_cast<uint16_t>(new_rows);
  return result;
}

Result<Capacity> Capacity::fit_block(uint16_t new_cols, uint64_t block_bytes) const {
  Capacity result = *this;
  result.cols = new_cols;
  // A layout with no rows measures what the other regions need, and the rest of the block can then
  // be divided among rows.
  result.rows = 0;
  const auto bare = PageLayout::for_capacity(result);
  if (!bare) return bare.error();
  if (bare->end >= block_bytes) return Error::OutOfMemory;
  const uint64_t per_row = (uint64_t{new_cols} + 1) * sizeof(Cell);  // row word and cells
  uint64_t rows = std::min<uint64_t>((block_bytes - bare->end) / per_row, UINT16_MAX);
  // The regions after the cells move by whole multiples of 8, so their
  // padding stays; a block that is no multiple of 16 KiB can still lose the
  // last row to the rounding of the total.
  for (; rows > 0; --rows) {
    result.rows = static_cast<uint16_t>(rows);
    const auto layout = PageLayout::for_capacity(result);
    if (!layout) return layout.error();
    // The division gives only an estimate, since the total is rounded up to the allocator's
    // alignment. Checking the real layout settles it, and the first fit found going down is the
    // largest.
    if (layout->total_size <= block_bytes) return result;
  }
  return Error::OutOfMemory;
}

std::string Capacity::format() const {
  return ".{ .cols = " + std::to_string(cols) + ", .rows = " + std::to_string(rows) +
         ", .styles = " + std::to_string(styles) + ", .hyperlink_bytes = " + std::to_string(hyperlink_bytes) +
         ", .grapheme_bytes = " + std::to_string(grapheme_bytes) +
         ", .string_bytes = " + std::to_string(string_bytes) + " }";
}

// ---------------------------------------------------------------- lifecycle

Result<Page> Page::init(std::byte* block, size_t len, const Capacity& capacity, uint16_t rows) {
  // Builds a page in a block supplied by the caller. No cell is written here, and stale_rows_from
  // is set so that no row counts as stale, so blank cells must come from the block itself.
  const auto layout = PageLayout::for_capacity(capacity);
  if (!layout) return layout.error();
  if (block == nullptr || len < layout->total_size) return Error::OutOfMemory;

  Page p;
  p.memory = {block, static_cast<size_t>(layout->total_size)};
  p.rows.offset = static_cast<size::OffsetInt>(layout->rows_start);
  p.cells.offset = static_cast<size::OffsetInt>(layout->cells_start);
  Row* row_words = p.rows.ptr(block);
  for (uint64_t y = 0; y < capacity.rows; ++y) {
    row_words[y] = Row{};
    // Each row word stores where its cells begin, one stride of capacity.cols apart. With 80
    // columns, row 3 starts 3 * 80 * 8 = 1920 bytes after the first cell. Rows can later trade
    // places by swapping these words.
    row_words[y].set_cells(static_cast<size::OffsetInt>(layout->cells_start + y * capacity.cols * sizeof(Cell)));
  }
  p.styles = StyleSet::init(layout->styles_start, layout->styles_layout);
  p.grapheme_alloc = GraphemeAlloc::init(block, layout->grapheme_alloc_start, layout->grapheme_alloc_layout);
  p.grapheme_map = GraphemeMap::init(block, layout->grapheme_map_start, layout->grapheme_map_layout);
  p.string_alloc = StringAlloc::init(block, layout->string_alloc_start, layout->string_alloc_layout);
  p.hyperlink_set = HyperlinkSet::init(layout->hyperlink_set_start, layout->hyperlink_set_layout);
  p.hyperlink_map = HyperlinkMap::init(block, layout->hyperlink_map_start, layout->hyperlink_map_layout);
  p.capacity = capacity;
  // A request for more rows than the capacity is cut down to it; the stride between rows stays
  // capacity.cols.
  p.size = {capacity.cols, std::min(rows, capacity.rows)};
  p.dirty = false;
  p.stale_rows_from = capacity.rows;
  return p;
}

Result<Page> Page::create(PageAllocator& allocator, const Capacity& capacity, uint16_t rows) {
  const auto layout = PageLayout::for_capacity(capacity);
  if (!layout) return layout.error();
  std::byte* block = allocator.allocate(layout->total_size);
  if (block == nullptr) return Error::OutOfMemory;
  auto page = init(block, layout->total_size, capacity, rows);
  // init does not take the block on failure, so it goes back to the allocator here.
  if (!page) allocator.free(block, layout->total_size);
  return page;
}

// The allocator must be the one the block came from. Clearing memory afterwards leaves no pointer
// to the freed block in this page.
void Page::destroy(PageAllocator& allocator) {
  allocator.free(memory.ptr, memory.len);
  memory = {};
}

Result<Page> Page::clone(PageAllocator& allocator) const {
  std::byte* block = allocator.allocate(memory.len);
  if (block == nullptr) return Error::OutOfMemory;
  // A byte copy is enough because rows, sets and maps refer to their data by offset from the base;
  // just the base pointer has to change in the copy.
  std::memcpy(block, memory.ptr, memory.len);
  Page copy = *this;
  copy.memory.ptr = block;
  return copy;
}

// ---------------------------------------------------------------- styles

Result<uint16_t> Page::add_style(const Style& style) {
  return styles.add_context(memory.ptr, style, StyleSetContext{});
}

// ---------------------------------------------------------------- graphemes

std::optional<std::span<const uint32_t>> Page::lookup_grapheme(const Cell& cell) const {
  // The key is the cell's position in the block, so the argument must be the cell inside this page
  // and not a copy of it. The returned span points into the block and goes stale once the grapheme
  // is moved or freed.
  const size::OffsetSlice* slice = grapheme_map.get(memory.ptr, offset_of(&cell));
  if (slice == nullptr) return std::nullopt;
  const auto* cps = reinterpret_cast<const uint32_t*>(memory.ptr + slice->offset);
  return std::span<const uint32_t>(cps, slice->len);
}

// Adds one codepoint to the cell's cluster. The first one allocates a run and a map entry, later
// ones fill the spare room of the run, and a full run is replaced by a larger one.
Status Page::append_grapheme(Row& row, Cell& cell, uint32_t codepoint) {
  std::byte* base = memory.ptr;
  size::OffsetSlice* slice = cell.has_grapheme() ? grapheme_map.get(base, offset_of(&cell)) : nullptr;
  if (slice == nullptr) {
    const uint64_t bytes = grapheme_alloc_bytes(1);
    const auto chunk = grapheme_alloc.alloc(base, bytes);
    if (!chunk) return Error::OutOfMemory;
    *reinterpret_cast<uint32_t*>(base + *chunk) = codepoint;
    if (!grapheme_map.put_no_clobber(base, offset_of(&cell), size::OffsetSlice{1, *chunk})) {
      // The cell's tag is still untouched at this point, so giving back the run restores the state
      // before the call.
      grapheme_alloc.free(base, *chunk, bytes);
      return Error::OutOfMemory;
    }
    cell.set_content_tag(Cell::ContentTag::codepoint_grapheme);
    row.set_grapheme(true);
    return {};
  }
  const uint64_t n = slice->len;
  // A cluster at the limit drops further codepoints and still reports success.
  if (n >= kMaxGraphemeExtra) return {};
  const uint64_t held = grapheme_alloc_bytes(n);
  // The run's size is not stored but recomputed from the length, so the same rounding must be used
  // when allocating, growing and freeing.
  if ((n + 1) * 4 <= held) {
    reinterpret_cast<uint32_t*>(base + slice->offset)[n] = codepoint;
    slice->len = n + 1;
    return {};
  }
  // The run is full: move the grapheme to one twice its size.
  const auto moved = grapheme_alloc.alloc(base, grapheme_alloc_bytes(n + 1));
  if (!moved) return Error::OutOfMemory;
  auto* dst = reinterpret_cast<uint32_t*>(base + *moved);
  std::memcpy(dst, base + slice->offset, n * 4);
  dst[n] = codepoint;
  // The old run is freed after its codepoints are copied. If the allocation above fails, the old
  // cluster is still whole.
  grapheme_alloc.free(base, slice->offset, held);
  *slice = size::OffsetSlice{n + 1, *moved};
  return {};
}

// Stores a whole cluster for a cell that has no map entry yet, and names the store that ran out so
// that a caller can tell which one to grow. An empty list changes nothing, and a list over the
// limit is cut.
Status Page::set_graphemes_named(Row& row, Cell& cell, std::span<const uint32_t> codepoints) {
  if (codepoints.empty()) return {};
  if (codepoints.size() > kMaxGraphemeExtra) codepoints = codepoints.first(kMaxGraphemeExtra);
  std::byte* base = memory.ptr;
  const uint64_t bytes = grapheme_alloc_bytes(codepoints.size());
  const auto chunks = grapheme_alloc.alloc(base, bytes);
  if (!chunks) return Error::GraphemeAllocOutOfMemory;
  std::memcpy(base + *chunks, codepoints.data(), codepoints.size() * 4);
  if (!grapheme_map.put_no_clobber(base, offset_of(&cell), size::OffsetSlice{codepoints.size(), *chunks})) {
    grapheme_alloc.free(base, *chunks, bytes);
    return Error::GraphemeMapOutOfMemory;
  }
  cell.set_content_tag(Cell::ContentTag::codepoint_grapheme);
  row.set_grapheme(true);
  return {};
}

// For callers that need no distinction: either named failure becomes OutOfMemory.
Status Page::set_graphemes(Row& row, Cell& cell, std::span<const uint32_t> codepoints) {
  const Status st = set_graphemes_named(row, cell, codepoints);
  if (!st) return Error::OutOfMemory;
  return st;
}

// Frees the run, then the map entry, and makes the cell a plain codepoint even when no entry is
// found. The row's grapheme flag is left set, since other cells may still need it; clear_cells
// recomputes it.
void Page::clear_grapheme(Cell& cell) {
  std::byte* base = memory.ptr;
  if (const auto slot = grapheme_map.find(base, offset_of(&cell))) {
    const size::OffsetSlice slice = grapheme_map.values(base)[*slot];
    grapheme_alloc.free(base, slice.offset, grapheme_alloc_bytes(slice.len));
    grapheme_map.remove_slot(base, *slot);
  }
  cell.set_content_tag(Cell::ContentTag::codepoint);
}

// ---------------------------------------------------------------- hyperlinks

Result<uint16_t> Page::insert_hyperlink(const Hyperlink& link) {
  // The strings go into the page first because the set stores an entry that refers to them by
  // offset. From here on each failure has to give back what was already allocated.
  std::byte* base = memory.ptr;
  hyperlink::PageEntry entry;
  const auto uri = string_alloc.alloc(base, link.uri.size());
  if (!uri) return Error::StringAllocOutOfMemory;
  std::memcpy(base + *uri, link.uri.data(), link.uri.size());
  entry.uri = size::OffsetSlice{link.uri.size(), *uri};
  if (const auto* id = std::get_if<std::string>(&link.id)) {
    const auto id_chunks = string_alloc.alloc(base, id->size());
    if (!id_chunks) {
      // Only the uri has been allocated so far, so entry.free would be too much here.
      string_alloc.free(base, *uri, link.uri.size());
      return Error::StringAllocOutOfMemory;
    }
    std::memcpy(base + *id_chunks, id->data(), id->size());
    entry.kind = hyperlink::IdKind::explicit_;
    entry.id.explicit_ = size::OffsetSlice{id->size(), *id_chunks};
  } else {
    entry.kind = hyperlink::IdKind::implicit;
    entry.id.implicit = std::get<uint32_t>(link.id);
  }
  const auto added = hyperlink_set.add_context(base, entry, hyperlink_context());
  if (!added) {
    entry.free(*this);
    // Keeps a set that needs rehashing apart from one that is out of room, so the caller can
    // respond differently.
    return added.error() == Error::NeedsRehash ? Error::HyperlinkSetNeedsRehash : Error::HyperlinkSetOutOfMemory;
  }
  return *added;
}

std::optional<uint16_t> Page::lookup_hyperlink(const Cell& cell) const {
  const uint16_t* id = hyperlink_map.get(memory.ptr, offset_of(&cell));
  if (id == nullptr) return std::nullopt;
  return *id;
}

bool Page::hyperlink_map_full_for(const Cell& cell) const {
  // A cell without a link needs a new entry.
  return !cell.hyperlink() && hyperlink_map.at_load_limit(memory.ptr);
}

// Points the cell at a link and takes one reference for it. Replacing another link gives back that
// link's reference, and setting the same id again leaves the counts alone.
Status Page::set_hyperlink(Row& row, Cell& cell, uint16_t id) {
  std::byte* base = memory.ptr;
  // Checked before get_or_put so that a refusal leaves the map, the cell and the counts unchanged.
  if (hyperlink_map_full_for(cell)) return Error::OutOfMemory;
  auto entry = hyperlink_map.get_or_put(base, offset_of(&cell));
  if (!entry) return Error::OutOfMemory;
  if (entry->found_existing && *entry->value == id) {
    cell.set_hyperlink(true);
    row.set_hyperlink(true);
    return {};
  }
  if (entry->found_existing) hyperlink_set.release(base, *entry->value);
  *entry->value = id;
  cell.set_hyperlink(true);
  row.set_hyperlink(true);
  hyperlink_set.use(base, id);
  return {};
}

// Gives back the cell's reference and drops its entry. The id has to be read before the slot is
// removed, and the row's flag is left for the caller to update.
void Page::clear_hyperlink(Cell& cell) {
  std::byte* base = memory.ptr;
  if (const auto slot = hyperlink_map.find(base, offset_of(&cell))) {
    hyperlink_set.release(base, hyperlink_map.values(base)[*slot]);
    hyperlink_map.remove_slot(base, *slot);
    cell.set_hyperlink(false);
  }
}

uint64_t HyperlinkSetContext::hash(const hyperlink::PageEntry& value) const {
  // A looked-up value may still have its strings in another page, named by src, whereas items
  // stored in the set have theirs in this page.
  return value.hash(src != nullptr ? *src : *page);
}

uint64_t HyperlinkSetContext::hash_item(const hyperlink::PageEntry& item) const { return item.hash(*page); }

bool HyperlinkSetContext::eql(const hyperlink::PageEntry& value, const hyperlink::PageEntry& item) const {
  return hyperlink::PageEntry::eql(value, src != nullptr ? *src : *page, item, *page);
}

// The set's entry owns its strings, so they are freed along with it.
void HyperlinkSetContext::deleted(hyperlink::PageEntry& item) const { item.free(*page); }

void HyperlinkSetContext::discard(const hyperlink::PageEntry& value) const {
  // Only a value copied into this page has strings here to give back.
  if (src == nullptr || src == page) value.free(*page);
}

// ---------------------------------------------------------------- row copy and cell moves

// Stale rows were never moved (rows trade places only below size.rows), so
// each still holds the cells it was laid out with.
void Page::blank_stale_rows(uint16_t end) {
  // Fills the full stride of capacity.cols, so cells beyond size.cols are blanked as well.
  for (uint16_t y = stale_rows_from; y < end; ++y) std::fill_n(get_cells(get_row(y)), capacity.cols, Cell{});
  stale_rows_from = end;
}

// Zeroes the cells from left up to but not including end, after giving back their graphemes, links
// and style references. The flags limit the work: a row without any of them goes straight to the
// memset.
void Page::clear_cells(Row& row, uint16_t left, uint16_t end) {
  Cell* cs = get_cells(row);
  const bool whole = end - left == size.cols;
  const auto any_in_row = [&](auto&& pred) {
    for (uint16_t x = 0; x < size.cols; ++x) {
      if (pred(cs[x])) return true;
    }
    return false;
  };

  if (row.grapheme()) {
    for (uint16_t x = left; x < end; ++x) {
      if (cs[x].has_grapheme()) clear_grapheme(cs[x]);
    }
    // clear_grapheme has already reset the tags in the range, so this scan finds just clusters
    // outside it. A whole-row clear needs no scan.
    row.set_grapheme(!whole && any_in_row([](const Cell& c) { return c.has_grapheme(); }));
  }
  if (row.hyperlink()) {
    for (uint16_t x = left; x < end; ++x) {
      if (cs[x].hyperlink()) clear_hyperlink(cs[x]);
    }
    row.set_hyperlink(!whole && any_in_row([](const Cell& c) { return c.hyperlink(); }));
  }
  if (row.styled()) {
    // Runs of one style give back their references at once.
    for (uint16_t x = left; x < end;) {
      const uint16_t id = cs[x].style_id();
      uint16_t run_end = static_cast<uint16_t>(x + 1);
      while (run_end < end && cs[run_end].style_id() == id) ++run_end;
      // Ids 5, 5, 5, 0, 7 lead to two calls: three references of style 5 and one of style 7. Id 0
      // means no style and holds no reference.
      if (id != 0) release_style(id, static_cast<uint16_t>(run_end - x));
      x = run_end;
    }
    // The cleared cells still carry their ids here and count.
    row.set_styled(!whole && any_in_row([](const Cell& c) { return c.style_id() != 0; }));
  }
  if (row.kitty_virtual_placeholder() && whole) {
    bool held = false;
    for (uint16_t x = left; x < end; ++x) held = held || cs[x].is_kitty_placeholder();
    row.set_kitty_virtual_placeholder(held);
  }
  // Must come last, because the map lookups and style runs above read the cells being wiped.
  std::memset(static_cast<void*>(cs + left), 0, (end - left) * sizeof(Cell));
}

namespace {

// A partial copy keeps the destination's cell offset, wrap flags and
// managed-memory hints; the dirty bit is the union of both rows'.
constexpr uint64_t kRowKeptOnPartialCopy = (uint64_t{1} << 37) - 1;
// Bits of the raw row word: the dirty flag, and the low 32 bits that hold the offset of the row's
// cells.
constexpr uint64_t kRowDirty = uint64_t{1} << 40;
constexpr uint64_t kRowCells = 0xffffffffull;

Error style_set_error(Error e) {
  return e == Error::NeedsRehash ? Error::StyleSetNeedsRehash : Error::StyleSetOutOfMemory;
}

}  // namespace

// Copies columns x_start up to x_end of a row, from this page or another, with whatever graphemes,
// links and styles its cells use. On an error the cells before the failing one are already copied,
// so the destination is left partly filled.
Status Page::clone_partial_row_from(Page& other, Row& dst_row, const Row& src_row, uint16_t x_start, uint16_t x_end) {
  const bool same_page = &other == this;
  // The range is clamped to the narrower page; one that ends up empty, or a row copied onto
  // itself, is a success with no change.
  x_end = std::min({x_end, size.cols, other.size.cols});
  if (x_start >= x_end || (same_page && &dst_row == &src_row)) return {};
  const uint16_t n = x_end - x_start;

  // Has to run before the row word is replaced: clear_cells reads the destination's own flags to
  // find what must be given back.
  if (dst_row.managed_memory()) clear_cells(dst_row, x_start, x_end);

  if (n < size.cols) {
    dst_row.raw = (dst_row.raw & kRowKeptOnPartialCopy) | (src_row.raw & ~kRowKeptOnPartialCopy & ~kRowDirty) |
                  ((dst_row.raw | src_row.raw) & kRowDirty);
  } else {
    // A full-width copy takes over the source's flags but must keep the destination's cell offset,
    // or both rows would point at the same cells.
    dst_row.raw = (src_row.raw & ~kRowCells) | (dst_row.raw & kRowCells);
  }

  const Cell* src = other.get_cells(src_row) + x_start;
  Cell* dst = get_cells(dst_row) + x_start;
  if (!src_row.managed_memory()) {
    // No cell of the source refers to a map or a set, so the raw words can be copied as they are.
    std::memmove(static_cast<void*>(dst), src, n * sizeof(Cell));
  } else {
    for (uint16_t i = 0; i < n; ++i) {
      if (const Status st = copy_cell_from(other, dst_row, dst[i], src[i]); !st) return st;
    }
  }

  // The source's last column is no longer the last column of a wider row.
  if (size.cols > other.size.cols) {
    Cell& last = get_cells(dst_row)[other.size.cols - 1];
    if (last.wide() == Cell::Wide::spacer_head) last.set_wide(Cell::Wide::narrow);
  }
  return {};
}

// Copies the plain cell word with its style, link and grapheme marks removed, then adds each back
// once this page holds the data for it. If a step fails, the cell therefore never claims something
// that was not stored.
Status Page::copy_cell_from(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  t = c;
  t.set_style_id(0);
  t.set_hyperlink(false);
  if (c.has_grapheme()) t.set_content_tag(Cell::ContentTag::codepoint);
  if (const Status st = copy_grapheme_from(other, dst_row, t, c); !st) return st;
  if (const Status st = copy_link_from(other, dst_row, t, c); !st) return st;
  if (const Status st = copy_style_from(other, dst_row, t, c); !st) return st;
  if (c.is_kitty_placeholder()) dst_row.set_kitty_virtual_placeholder(true);
  return {};
}

Status Page::copy_grapheme_from(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  if (!c.has_grapheme()) return {};
  const auto cps = other.lookup_grapheme(c);
  // If the source has the mark but no entry, the copy stays a plain codepoint and counts as a
  // success.
  return cps ? set_graphemes_named(dst_row, t, *cps) : Status{};
}

Status Page::copy_link_from(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  if (!c.hyperlink()) return {};
  const auto id = other.lookup_hyperlink(c);
  if (!id) return {};
  // A link id is valid just within its own page, so a copy between pages has to find or create the
  // link in this page's set.
  return &other == this ? copy_hyperlink_same_page(dst_row, t, *id) : copy_hyperlink_from(other, dst_row, t, *id);
}

// Takes one reference per copied cell. Within a page the id stays the same; from another page the
// style is added here, with the source's id as the preferred one.
Status Page::copy_style_from(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  const uint16_t style_id = c.style_id();
  if (style_id == 0) return {};
  std::byte* base = memory.ptr;
  uint16_t id = style_id;
  if (&other == this) {
    styles.use(base, id);
  } else {
    const auto added = styles.add_with_id_context(base, other.style(style_id), style_id, StyleSetContext{});
    if (!added) return style_set_error(added.error());
    // An empty result means the preferred id was used; otherwise it carries the id given instead.
    id = added->value_or(style_id);
  }
  t.set_style_id(id);
  dst_row.set_styled(true);
  return {};
}

// Takes the reference only once the map has room, so a failed copy leaves
// every count as it was.
Status Page::copy_hyperlink_same_page(Row& dst_row, Cell& dst, uint16_t id) {
  std::byte* base = memory.ptr;
  if (hyperlink_map_full_for(dst)) return Error::HyperlinkMapOutOfMemory;
  auto entry = hyperlink_map.get_or_put(base, offset_of(&dst));
  if (!entry) return Error::HyperlinkMapOutOfMemory;
  // A cell that already has this link keeps its single reference, so the count must not rise
  // again.
  if (!entry->found_existing || *entry->value != id) {
    if (entry->found_existing) hyperlink_set.release(base, *entry->value);
    *entry->value = id;
    hyperlink_set.use(base, id);
  }
  dst.set_hyperlink(true);
  dst_row.set_hyperlink(true);
  return {};
}

Status Page::copy_hyperlink_from(Page& src, Row& dst_row, Cell& dst, uint16_t src_id) {
  std::byte* base = memory.ptr;
  // Tested before strings are copied or a reference taken, so that this common refusal has nothing
  // to undo.
  if (hyperlink_map.at_load_limit(base)) return Error::HyperlinkMapOutOfMemory;
  const hyperlink::PageEntry& src_entry = src.hyperlink_entry(src_id);
  uint16_t id;
  // The lookup reads the entry's strings from the source page, so a link already present here
  // costs a reference and no string memory.
  if (const auto found = hyperlink_set.lookup_context(base, src_entry, hyperlink_context(&src))) {
    id = *found;
    hyperlink_set.use(base, id);
  } else {
    auto copy = src_entry.dupe(src, *this);
    if (!copy) return Error::StringAllocOutOfMemory;
    // The copy's strings now lie in this page, which is why the context no longer names the
    // source.
    const auto added = hyperlink_set.add_with_id_context(base, *copy, src_id, hyperlink_context());
    if (!added) {
      copy->free(*this);  // the set did not take the strings
      return added.error() == Error::NeedsRehash ? Error::HyperlinkSetNeedsRehash : Error::HyperlinkSetOutOfMemory;
    }
    id = added->value_or(src_id);
  }
  return store_hyperlink(dst_row, dst, id);
}

// Stores an id whose reference the caller has already taken.
Status Page::store_hyperlink(Row& dst_row, Cell& dst, uint16_t id) {
  std::byte* base = memory.ptr;
  auto entry = hyperlink_map_full_for(dst) ? Result<HyperlinkMap::Entry>(Error::OutOfMemory)
                                           : hyperlink_map.get_or_put(base, offset_of(&dst));
  if (!entry) {
    // The caller's reference has no cell to belong to now, so it is given back.
    hyperlink_set.release(base, id);
    return Error::HyperlinkMapOutOfMemory;
  }
  // This also balances when the old link is the same one: the caller added one reference and this
  // removes one.
  if (entry->found_existing) hyperlink_set.release(base, *entry->value);
  *entry->value = id;
  dst.set_hyperlink(true);
  dst_row.set_hyperlink(true);
  return {};
}

// Moves len cells between rows of this page by handing over their map entries, so neither clusters
// nor reference counts change. The two ranges must not overlap, since clearing the destination
// first would wipe source cells.
void Page::move_cells(Row& src_row, uint16_t src_left, Row& dst_row, uint16_t dst_left, uint16_t len) {
  clear_cells(dst_row, dst_left, dst_left + len);
  std::byte* base = memory.ptr;
  Cell* src = get_cells(src_row) + src_left;
  Cell* dst = get_cells(dst_row) + dst_left;

  if (src_row.managed_memory()) {
    for (uint16_t i = 0; i < len; ++i) {
      Cell& c = src[i];
      Cell& t = dst[i];
      t = c;
      if (c.has_grapheme()) {
        if (const auto slot = grapheme_map.find(base, offset_of(&c))) {
          const size::OffsetSlice slice = grapheme_map.values(base)[*slot];
          // Removing the old entry first leaves room for the new one, which is what lets the
          // insert assume capacity. The run of codepoints stays where it is and just its key
          // changes.
          grapheme_map.remove_slot(base, *slot);
          grapheme_map.put_assume_capacity(base, offset_of(&t), slice);
          dst_row.set_grapheme(true);
        } else {
          // Without an entry there is nothing to hand over, so both cells become plain codepoints.
          t.set_content_tag(Cell::ContentTag::codepoint);
        }
        c.set_content_tag(Cell::ContentTag::codepoint);
      }
      if (c.hyperlink()) {
        if (const auto slot = hyperlink_map.find(base, offset_of(&c))) {
          const uint16_t id = hyperlink_map.values(base)[*slot];
          hyperlink_map.remove_slot(base, *slot);
          *hyperlink_map.get_or_put_assume_capacity_adapted(base, offset_of(&t)).value = id;
          dst_row.set_hyperlink(true);
        } else {
          t.set_hyperlink(false);
        }
      }
      if (c.is_kitty_placeholder()) dst_row.set_kitty_virtual_placeholder(true);
    }
  } else {
    std::memmove(static_cast<void*>(dst), src, len * sizeof(Cell));
  }

  // The cells brought their style ids along, but neither branch above sets the flag. Without it a
  // later clear_cells would skip releasing those references.
  if (!dst_row.styled()) {
    for (uint16_t i = 0; i < len; ++i) {
      if (dst[i].style_id() != 0) {
        dst_row.set_styled(true);
        break;
      }
    }
  }

  // A raw wipe, not clear_cells, because the references now belong to the destination and must not
  // be released.
  std::memset(static_cast<void*>(src), 0, len * sizeof(Cell));
  // After a partial move other cells of the source may still need the flags, so they are lowered
  // just for a whole row.
  if (len == size.cols) {
    src_row.set_grapheme(false);
    src_row.set_hyperlink(false);
    src_row.set_styled(false);
    src_row.set_kitty_virtual_placeholder(false);
  }
}

// ---------------------------------------------------------------- exact capacity

Result<Capacity> Page::exact_row_capacity(uint16_t y0, uint16_t y1) const {
  // Measures what rows y0 up to but not including y1 need. The two sets have one bit for each
  // 16-bit id, so a style or link used by many cells is counted once.
  std::bitset<65536> seen_styles;
  std::bitset<65536> seen_links;
  uint64_t distinct_styles = 0;
  uint64_t distinct_links = 0;
  uint64_t linked_cells = 0;
  uint64_t grapheme_bytes = 0;
  uint64_t string_bytes = 0;

  for (uint16_t y = y0; y < y1; ++y) {
    const Cell* cs = get_cells(get_row(y));
    for (uint16_t x = 0; x < size.cols; ++x) {
      const Cell& c = cs[x];
      if (c.style_id() != 0 && !seen_styles.test(c.style_id())) {
        seen_styles.set(c.style_id());
        ++distinct_styles;
      }
      if (c.has_grapheme()) {
        // Clusters are not shared between cells, so each adds its full rounded run.
        if (const auto cps = lookup_grapheme(c)) grapheme_bytes += grapheme_alloc_bytes(cps->size());
      }
    }
  }
  for (uint16_t y = y0; y < y1; ++y) {
    const Cell* cs = get_cells(get_row(y));
    for (uint16_t x = 0; x < size.cols; ++x) {
      if (!cs[x].hyperlink()) continue;
      ++linked_cells;
      const auto id = lookup_hyperlink(cs[x]);
      if (!id || seen_links.test(*id)) continue;
      seen_links.set(*id);
      ++distinct_links;
      const hyperlink::PageEntry& e = hyperlink_entry(*id);
      // String memory is counted in steps of 32 bytes: a uri of 40 bytes adds 64.
      string_bytes += align_forward(e.uri.len, 32);
      if (e.kind == hyperlink::IdKind::explicit_) string_bytes += align_forward(e.id.explicit_.len, 32);
    }
  }

  // A set fills to 13/16 of its table, and id 0 is never handed out.
  const auto set_size = [](uint64_t distinct) { return distinct == 0 ? 0 : ((distinct + 1) * 16 + 12) / 13; };
  // For 12 styles this gives (13 * 16 + 12) / 13 = 16, and 13/16 of 16 leaves 13 places: the 12
  // styles and id 0.
  const uint64_t style_count = set_size(distinct_styles);
  uint64_t entries = set_size(distinct_links);
  // The map's size also follows from the entry count, at 16 cells each, so many cells sharing one
  // link can raise it: 40 linked cells need (40 + 15) / 16 = 3 entries.
  if (linked_cells > 0) entries = std::max(entries, (linked_cells + 15) / 16);
  // The capacity fields are narrower than these sums. The link bytes fit 16 bits up to 1365
  // entries, since 1365 * 48 = 65520; beyond that the call fails rather than wrap.
  if (style_count > UINT16_MAX || entries * 48 > UINT16_MAX) return Error::OutOfSpace;
  if (grapheme_bytes > UINT32_MAX || string_bytes > UINT32_MAX) return Error::OutOfSpace;

  Capacity result;
  result.cols = size.cols;
  result.rows = static_cast<uint16_t>(y1 - y0);
  result.styles = static_cast<uint16_t>(style_count);
  result.hyperlink_bytes = static_cast<uint16_t>(entries * 48);
  result.grapheme_bytes = static_cast<uint32_t>(grapheme_bytes);
  result.string_bytes = static_cast<uint32_t>(string_bytes);
  return result;
}

}  // namespace halvane::terminal
