#include "terminal/page.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace halvane::terminal {

using size::alignBackward;
using size::alignForward;
using size::ceilPowerOfTwo;

// ---------------------------------------------------------------- layout

Result<PageLayout> PageLayout::forCapacity(const Capacity& cap) {
  PageLayout l;
  l.capacity = cap;
  l.rows_start = 0;
  l.rows_size = uint64_t{cap.rows} * sizeof(Row);
  l.cells_start = alignForward(l.rows_start + l.rows_size, 8);
  l.cells_size = uint64_t{cap.rows} * cap.cols * sizeof(Cell);

  l.styles_start = alignForward(l.cells_start + l.cells_size, 8);
  l.styles_layout = StyleSet::Layout::forTableCap(ceilPowerOfTwo(cap.styles));

  l.grapheme_alloc_start = alignForward(l.styles_start + l.styles_layout.total_size, 8);
  l.grapheme_alloc_layout = GraphemeAlloc::Layout::forBytes(cap.grapheme_bytes);

  l.grapheme_map_start = alignForward(l.grapheme_alloc_start + l.grapheme_alloc_layout.total_size, 8);
  l.grapheme_map_layout = GraphemeMap::Layout::forCapacity(ceilPowerOfTwo(l.grapheme_alloc_layout.chunk_count));

  l.string_alloc_start = alignForward(l.grapheme_map_start + l.grapheme_map_layout.total_size, 8);
  l.string_alloc_layout = StringAlloc::Layout::forBytes(cap.string_bytes);

  // Below one entry's worth of bytes a page has no hyperlink set and an empty map.
  const uint64_t entries = cap.hyperlink_bytes / 48;
  l.hyperlink_set_start = alignForward(l.string_alloc_start + l.string_alloc_layout.total_size, 8);
  l.hyperlink_set_layout = HyperlinkSet::Layout::forTableCap(ceilPowerOfTwo(entries));

  l.hyperlink_map_start = alignForward(l.hyperlink_set_start + l.hyperlink_set_layout.total_size, 4);
  l.hyperlink_map_layout = HyperlinkMap::Layout::forCapacity(ceilPowerOfTwo(entries * 16));

  l.end = l.hyperlink_map_start + l.hyperlink_map_layout.total_size;
  l.total_size = alignForward(l.end, PageAllocator::kAlignment);
  if (l.total_size >= (uint64_t{1} << 32)) return Error::OutOfSpace;
  return l;
}

Result<Capacity> Capacity::adjust(std::optional<uint16_t> new_cols) const {
  if (!new_cols) return *this;
  const auto layout = PageLayout::forCapacity(*this);
  if (!layout) return layout.error();
  const uint64_t styles_size = layout->styles_layout.total_size;
  const uint64_t allocs = layout->grapheme_alloc_layout.total_size + layout->string_alloc_layout.total_size;
  const uint64_t maps_and_links = layout->grapheme_map_layout.total_size +
                                  layout->hyperlink_set_layout.total_size +
                                  layout->hyperlink_map_layout.total_size;
  uint64_t available = alignBackward(layout->total_size - allocs - maps_and_links, 8);
  available = alignBackward((available - styles_size) * 8, 64);  // bits
  const uint64_t per_row = (uint64_t{*new_cols} + 1) * 64;          // row word and cells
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

Result<Capacity> Capacity::fitBlock(uint16_t new_cols, uint64_t block_bytes) const {
  Capacity result = *this;
  result.cols = new_cols;
  result.rows = 0;
  const auto bare = PageLayout::forCapacity(result);
  if (!bare) return bare.error();
  if (bare->end >= block_bytes) return Error::OutOfMemory;
  const uint64_t per_row = (uint64_t{new_cols} + 1) * sizeof(Cell);  // row word and cells
  uint64_t rows = std::min<uint64_t>((block_bytes - bare->end) / per_row, UINT16_MAX);
  // The regions after the cells move by whole multiples of 8, so their
  // padding stays; a block that is no multiple of 16 KiB can still lose the
  // last row to the rounding of the total.
  for (; rows > 0; --rows) {
    result.rows = static_cast<uint16_t>(rows);
    const auto layout = PageLayout::forCapacity(result);
    if (!layout) return layout.error();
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
  const auto layout = PageLayout::forCapacity(capacity);
  if (!layout) return layout.error();
  if (block == nullptr || len < layout->total_size) return Error::OutOfMemory;

  Page p;
  p.memory = {block, static_cast<size_t>(layout->total_size)};
  p.rows.offset = static_cast<size::OffsetInt>(layout->rows_start);
  p.cells.offset = static_cast<size::OffsetInt>(layout->cells_start);
  Row* row_words = p.rows.ptr(block);
  for (uint64_t y = 0; y < capacity.rows; ++y) {
    row_words[y] = Row{};
    row_words[y].setCells(static_cast<size::OffsetInt>(layout->cells_start + y * capacity.cols * sizeof(Cell)));
  }
  p.styles = StyleSet::init(block, layout->styles_start, layout->styles_layout);
  p.grapheme_alloc = GraphemeAlloc::init(block, layout->grapheme_alloc_start, layout->grapheme_alloc_layout);
  p.grapheme_map = GraphemeMap::init(block, layout->grapheme_map_start, layout->grapheme_map_layout);
  p.string_alloc = StringAlloc::init(block, layout->string_alloc_start, layout->string_alloc_layout);
  p.hyperlink_set = HyperlinkSet::init(block, layout->hyperlink_set_start, layout->hyperlink_set_layout);
  p.hyperlink_map = HyperlinkMap::init(block, layout->hyperlink_map_start, layout->hyperlink_map_layout);
  p.capacity = capacity;
  p.size = {capacity.cols, std::min(rows, capacity.rows)};
  p.dirty = false;
  p.stale_rows_from = capacity.rows;
  return p;
}

Result<Page> Page::create(PageAllocator& allocator, const Capacity& capacity, uint16_t rows) {
  const auto layout = PageLayout::forCapacity(capacity);
  if (!layout) return layout.error();
  std::byte* block = allocator.allocate(layout->total_size);
  if (block == nullptr) return Error::OutOfMemory;
  auto page = init(block, layout->total_size, capacity, rows);
  if (!page) allocator.free(block, layout->total_size);
  return page;
}

void Page::destroy(PageAllocator& allocator) {
  allocator.free(memory.ptr, memory.len);
  memory = {};
}

Result<Page> Page::clone(PageAllocator& allocator) const {
  std::byte* block = allocator.allocate(memory.len);
  if (block == nullptr) return Error::OutOfMemory;
  std::memcpy(block, memory.ptr, memory.len);
  Page copy = *this;
  copy.memory.ptr = block;
  return copy;
}

// ---------------------------------------------------------------- styles

Result<uint16_t> Page::addStyle(const Style& style) {
  return styles.addContext(memory.ptr, style, StyleSetContext{});
}

// ---------------------------------------------------------------- graphemes

std::optional<std::span<const uint32_t>> Page::lookupGrapheme(const Cell& cell) const {
  const size::OffsetSlice* slice = grapheme_map.get(memory.ptr, offsetOf(&cell));
  if (slice == nullptr) return std::nullopt;
  const auto* cps = reinterpret_cast<const uint32_t*>(memory.ptr + slice->offset);
  return std::span<const uint32_t>(cps, slice->len);
}

Status Page::appendGrapheme(Row& row, Cell& cell, uint32_t codepoint) {
  std::byte* base = memory.ptr;
  size::OffsetSlice* slice = cell.hasGrapheme() ? grapheme_map.get(base, offsetOf(&cell)) : nullptr;
  if (slice == nullptr) {
    const uint64_t bytes = graphemeAllocBytes(1);
    const auto chunk = grapheme_alloc.alloc(base, bytes);
    if (!chunk) return Error::OutOfMemory;
    *reinterpret_cast<uint32_t*>(base + *chunk) = codepoint;
    if (!grapheme_map.putNoClobber(base, offsetOf(&cell), size::OffsetSlice{1, *chunk})) {
      grapheme_alloc.free(base, *chunk, bytes);
      return Error::OutOfMemory;
    }
    cell.setContentTag(Cell::ContentTag::codepoint_grapheme);
    row.setGrapheme(true);
    return {};
  }
  const uint64_t n = slice->len;
  if (n >= kMaxGraphemeExtra) return {};
  const uint64_t held = graphemeAllocBytes(n);
  if ((n + 1) * 4 <= held) {
    reinterpret_cast<uint32_t*>(base + slice->offset)[n] = codepoint;
    slice->len = n + 1;
    return {};
  }
  // The run is full: move the grapheme to one twice its size.
  const auto moved = grapheme_alloc.alloc(base, graphemeAllocBytes(n + 1));
  if (!moved) return Error::OutOfMemory;
  auto* dst = reinterpret_cast<uint32_t*>(base + *moved);
  std::memcpy(dst, base + slice->offset, n * 4);
  dst[n] = codepoint;
  grapheme_alloc.free(base, slice->offset, held);
  *slice = size::OffsetSlice{n + 1, *moved};
  return {};
}

Status Page::setGraphemesNamed(Row& row, Cell& cell, std::span<const uint32_t> codepoints) {
  if (codepoints.empty()) return {};
  if (codepoints.size() > kMaxGraphemeExtra) codepoints = codepoints.first(kMaxGraphemeExtra);
  std::byte* base = memory.ptr;
  const uint64_t bytes = graphemeAllocBytes(codepoints.size());
  const auto chunks = grapheme_alloc.alloc(base, bytes);
  if (!chunks) return Error::GraphemeAllocOutOfMemory;
  std::memcpy(base + *chunks, codepoints.data(), codepoints.size() * 4);
  if (!grapheme_map.putNoClobber(base, offsetOf(&cell), size::OffsetSlice{codepoints.size(), *chunks})) {
    grapheme_alloc.free(base, *chunks, bytes);
    return Error::GraphemeMapOutOfMemory;
  }
  cell.setContentTag(Cell::ContentTag::codepoint_grapheme);
  row.setGrapheme(true);
  return {};
}

Status Page::setGraphemes(Row& row, Cell& cell, std::span<const uint32_t> codepoints) {
  const Status st = setGraphemesNamed(row, cell, codepoints);
  if (!st) return Error::OutOfMemory;
  return st;
}

void Page::clearGrapheme(Cell& cell) {
  std::byte* base = memory.ptr;
  if (const auto slot = grapheme_map.find(base, offsetOf(&cell))) {
    const size::OffsetSlice slice = grapheme_map.values(base)[*slot];
    grapheme_alloc.free(base, slice.offset, graphemeAllocBytes(slice.len));
    grapheme_map.removeSlot(base, *slot);
  }
  cell.setContentTag(Cell::ContentTag::codepoint);
}

// ---------------------------------------------------------------- hyperlinks

Result<uint16_t> Page::insertHyperlink(const Hyperlink& link) {
  std::byte* base = memory.ptr;
  hyperlink::PageEntry entry;
  const auto uri = string_alloc.alloc(base, link.uri.size());
  if (!uri) return Error::StringAllocOutOfMemory;
  std::memcpy(base + *uri, link.uri.data(), link.uri.size());
  entry.uri = size::OffsetSlice{link.uri.size(), *uri};
  if (const auto* id = std::get_if<std::string>(&link.id)) {
    const auto id_chunks = string_alloc.alloc(base, id->size());
    if (!id_chunks) {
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
  const auto added = hyperlink_set.addContext(base, entry, hyperlinkContext());
  if (!added) {
    entry.free(*this);
    return added.error() == Error::NeedsRehash ? Error::HyperlinkSetNeedsRehash : Error::HyperlinkSetOutOfMemory;
  }
  return *added;
}

std::optional<uint16_t> Page::lookupHyperlink(const Cell& cell) const {
  const uint16_t* id = hyperlink_map.get(memory.ptr, offsetOf(&cell));
  if (id == nullptr) return std::nullopt;
  return *id;
}

bool Page::hyperlinkMapFullFor(const Cell& cell) const {
  // A cell without a link needs a new entry.
  return !cell.hyperlink() && hyperlink_map.atLoadLimit(memory.ptr);
}

Status Page::setHyperlink(Row& row, Cell& cell, uint16_t id) {
  std::byte* base = memory.ptr;
  if (hyperlinkMapFullFor(cell)) return Error::OutOfMemory;
  auto entry = hyperlink_map.getOrPut(base, offsetOf(&cell));
  if (!entry) return Error::OutOfMemory;
  if (entry->found_existing && *entry->value == id) {
    cell.setHyperlink(true);
    row.setHyperlink(true);
    return {};
  }
  if (entry->found_existing) hyperlink_set.release(base, *entry->value);
  *entry->value = id;
  cell.setHyperlink(true);
  row.setHyperlink(true);
  hyperlink_set.use(base, id);
  return {};
}

void Page::clearHyperlink(Cell& cell) {
  std::byte* base = memory.ptr;
  if (const auto slot = hyperlink_map.find(base, offsetOf(&cell))) {
    hyperlink_set.release(base, hyperlink_map.values(base)[*slot]);
    hyperlink_map.removeSlot(base, *slot);
    cell.setHyperlink(false);
  }
}

uint64_t HyperlinkSetContext::hash(const hyperlink::PageEntry& value) const {
  return value.hash(src != nullptr ? *src : *page);
}

uint64_t HyperlinkSetContext::hashItem(const hyperlink::PageEntry& item) const { return item.hash(*page); }

bool HyperlinkSetContext::eql(const hyperlink::PageEntry& value, const hyperlink::PageEntry& item) const {
  return hyperlink::PageEntry::eql(value, src != nullptr ? *src : *page, item, *page);
}

void HyperlinkSetContext::deleted(hyperlink::PageEntry& item) const { item.free(*page); }

void HyperlinkSetContext::discard(const hyperlink::PageEntry& value) const {
  // Only a value copied into this page has strings here to give back.
  if (src == nullptr || src == page) value.free(*page);
}

// ---------------------------------------------------------------- row copy and cell moves

// Stale rows were never moved (rows trade places only below size.rows), so
// each still holds the cells it was laid out with.
void Page::blankStaleRows(uint16_t end) {
  for (uint16_t y = stale_rows_from; y < end; ++y) std::fill_n(getCells(getRow(y)), capacity.cols, Cell{});
  stale_rows_from = end;
}

void Page::clearCells(Row& row, uint16_t left, uint16_t end) {
  Cell* cs = getCells(row);
  const bool whole = end - left == size.cols;
  const auto anyInRow = [&](auto&& pred) {
    for (uint16_t x = 0; x < size.cols; ++x) {
      if (pred(cs[x])) return true;
    }
    return false;
  };

  if (row.grapheme()) {
    for (uint16_t x = left; x < end; ++x) {
      if (cs[x].hasGrapheme()) clearGrapheme(cs[x]);
    }
    row.setGrapheme(!whole && anyInRow([](const Cell& c) { return c.hasGrapheme(); }));
  }
  if (row.hyperlink()) {
    for (uint16_t x = left; x < end; ++x) {
      if (cs[x].hyperlink()) clearHyperlink(cs[x]);
    }
    row.setHyperlink(!whole && anyInRow([](const Cell& c) { return c.hyperlink(); }));
  }
  if (row.styled()) {
    // Runs of one style give back their references at once.
    for (uint16_t x = left; x < end;) {
      const uint16_t id = cs[x].styleId();
      uint16_t run_end = static_cast<uint16_t>(x + 1);
      while (run_end < end && cs[run_end].styleId() == id) ++run_end;
      if (id != 0) releaseStyle(id, static_cast<uint16_t>(run_end - x));
      x = run_end;
    }
    // The cleared cells still carry their ids here and count.
    row.setStyled(!whole && anyInRow([](const Cell& c) { return c.styleId() != 0; }));
  }
  if (row.kittyVirtualPlaceholder() && whole) {
    bool held = false;
    for (uint16_t x = left; x < end; ++x) held = held || cs[x].isKittyPlaceholder();
    row.setKittyVirtualPlaceholder(held);
  }
  std::memset(static_cast<void*>(cs + left), 0, (end - left) * sizeof(Cell));
}

namespace {

// A partial copy keeps the destination's cell offset, wrap flags and
// managed-memory hints; the dirty bit is the union of both rows'.
constexpr uint64_t kRowKeptOnPartialCopy = (uint64_t{1} << 37) - 1;
constexpr uint64_t kRowDirty = uint64_t{1} << 40;
constexpr uint64_t kRowCells = 0xffffffffull;

Error styleSetError(Error e) {
  return e == Error::NeedsRehash ? Error::StyleSetNeedsRehash : Error::StyleSetOutOfMemory;
}

}  // namespace

Status Page::clonePartialRowFrom(Page& other, Row& dst_row, const Row& src_row, uint16_t x_start, uint16_t x_end) {
  const bool same_page = &other == this;
  x_end = std::min({x_end, size.cols, other.size.cols});
  if (x_start >= x_end || (same_page && &dst_row == &src_row)) return {};
  const uint16_t n = x_end - x_start;

  if (dst_row.managedMemory()) clearCells(dst_row, x_start, x_end);

  if (n < size.cols) {
    dst_row.raw = (dst_row.raw & kRowKeptOnPartialCopy) | (src_row.raw & ~kRowKeptOnPartialCopy & ~kRowDirty) |
                  ((dst_row.raw | src_row.raw) & kRowDirty);
  } else {
    dst_row.raw = (src_row.raw & ~kRowCells) | (dst_row.raw & kRowCells);
  }

  const Cell* src = other.getCells(src_row) + x_start;
  Cell* dst = getCells(dst_row) + x_start;
  if (!src_row.managedMemory()) {
    std::memmove(static_cast<void*>(dst), src, n * sizeof(Cell));
  } else {
    for (uint16_t i = 0; i < n; ++i) {
      if (const Status st = copyCellFrom(other, dst_row, dst[i], src[i]); !st) return st;
    }
  }

  // The source's last column is no longer the last column of a wider row.
  if (size.cols > other.size.cols) {
    Cell& last = getCells(dst_row)[other.size.cols - 1];
    if (last.wide() == Cell::Wide::spacer_head) last.setWide(Cell::Wide::narrow);
  }
  return {};
}

Status Page::copyCellFrom(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  t = c;
  t.setStyleId(0);
  t.setHyperlink(false);
  if (c.hasGrapheme()) t.setContentTag(Cell::ContentTag::codepoint);
  if (const Status st = copyGraphemeFrom(other, dst_row, t, c); !st) return st;
  if (const Status st = copyLinkFrom(other, dst_row, t, c); !st) return st;
  if (const Status st = copyStyleFrom(other, dst_row, t, c); !st) return st;
  if (c.isKittyPlaceholder()) dst_row.setKittyVirtualPlaceholder(true);
  return {};
}

Status Page::copyGraphemeFrom(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  if (!c.hasGrapheme()) return {};
  const auto cps = other.lookupGrapheme(c);
  return cps ? setGraphemesNamed(dst_row, t, *cps) : Status{};
}

Status Page::copyLinkFrom(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  if (!c.hyperlink()) return {};
  const auto id = other.lookupHyperlink(c);
  if (!id) return {};
  return &other == this ? copyHyperlinkSamePage(dst_row, t, *id) : copyHyperlinkFrom(other, dst_row, t, *id);
}

Status Page::copyStyleFrom(Page& other, Row& dst_row, Cell& t, const Cell& c) {
  const uint16_t style_id = c.styleId();
  if (style_id == 0) return {};
  std::byte* base = memory.ptr;
  uint16_t id = style_id;
  if (&other == this) {
    styles.use(base, id);
  } else {
    const auto added = styles.addWithIdContext(base, other.style(style_id), style_id, StyleSetContext{});
    if (!added) return styleSetError(added.error());
    id = added->value_or(style_id);
  }
  t.setStyleId(id);
  dst_row.setStyled(true);
  return {};
}

// Takes the reference only once the map has room, so a failed copy leaves
// every count as it was.
Status Page::copyHyperlinkSamePage(Row& dst_row, Cell& dst, uint16_t id) {
  std::byte* base = memory.ptr;
  if (hyperlinkMapFullFor(dst)) return Error::HyperlinkMapOutOfMemory;
  auto entry = hyperlink_map.getOrPut(base, offsetOf(&dst));
  if (!entry) return Error::HyperlinkMapOutOfMemory;
  if (!entry->found_existing || *entry->value != id) {
    if (entry->found_existing) hyperlink_set.release(base, *entry->value);
    *entry->value = id;
    hyperlink_set.use(base, id);
  }
  dst.setHyperlink(true);
  dst_row.setHyperlink(true);
  return {};
}

Status Page::copyHyperlinkFrom(Page& src, Row& dst_row, Cell& dst, uint16_t src_id) {
  std::byte* base = memory.ptr;
  if (hyperlink_map.atLoadLimit(base)) return Error::HyperlinkMapOutOfMemory;
  const hyperlink::PageEntry& src_entry = src.hyperlinkEntry(src_id);
  uint16_t id;
  if (const auto found = hyperlink_set.lookupContext(base, src_entry, hyperlinkContext(&src))) {
    id = *found;
    hyperlink_set.use(base, id);
  } else {
    auto copy = src_entry.dupe(src, *this);
    if (!copy) return Error::StringAllocOutOfMemory;
    const auto added = hyperlink_set.addWithIdContext(base, *copy, src_id, hyperlinkContext());
    if (!added) {
      copy->free(*this);  // the set did not take the strings
      return added.error() == Error::NeedsRehash ? Error::HyperlinkSetNeedsRehash : Error::HyperlinkSetOutOfMemory;
    }
    id = added->value_or(src_id);
  }
  return storeHyperlink(dst_row, dst, id);
}

// Stores an id whose reference the caller has already taken.
Status Page::storeHyperlink(Row& dst_row, Cell& dst, uint16_t id) {
  std::byte* base = memory.ptr;
  auto entry = hyperlinkMapFullFor(dst) ? Result<HyperlinkMap::Entry>(Error::OutOfMemory)
                                        : hyperlink_map.getOrPut(base, offsetOf(&dst));
  if (!entry) {
    hyperlink_set.release(base, id);
    return Error::HyperlinkMapOutOfMemory;
  }
  if (entry->found_existing) hyperlink_set.release(base, *entry->value);
  *entry->value = id;
  dst.setHyperlink(true);
  dst_row.setHyperlink(true);
  return {};
}

void Page::moveCells(Row& src_row, uint16_t src_left, Row& dst_row, uint16_t dst_left, uint16_t len) {
  clearCells(dst_row, dst_left, dst_left + len);
  std::byte* base = memory.ptr;
  Cell* src = getCells(src_row) + src_left;
  Cell* dst = getCells(dst_row) + dst_left;

  if (src_row.managedMemory()) {
    for (uint16_t i = 0; i < len; ++i) {
      Cell& c = src[i];
      Cell& t = dst[i];
      t = c;
      if (c.hasGrapheme()) {
        if (const auto slot = grapheme_map.find(base, offsetOf(&c))) {
          const size::OffsetSlice slice = grapheme_map.values(base)[*slot];
          grapheme_map.removeSlot(base, *slot);
          grapheme_map.putAssumeCapacity(base, offsetOf(&t), slice);
          dst_row.setGrapheme(true);
        } else {
          t.setContentTag(Cell::ContentTag::codepoint);
        }
        c.setContentTag(Cell::ContentTag::codepoint);
      }
      if (c.hyperlink()) {
        if (const auto slot = hyperlink_map.find(base, offsetOf(&c))) {
          const uint16_t id = hyperlink_map.values(base)[*slot];
          hyperlink_map.removeSlot(base, *slot);
          *hyperlink_map.getOrPutAssumeCapacityAdapted(base, offsetOf(&t)).value = id;
          dst_row.setHyperlink(true);
        } else {
          t.setHyperlink(false);
        }
      }
      if (c.isKittyPlaceholder()) dst_row.setKittyVirtualPlaceholder(true);
    }
  } else {
    std::memmove(static_cast<void*>(dst), src, len * sizeof(Cell));
  }

  if (!dst_row.styled()) {
    for (uint16_t i = 0; i < len; ++i) {
      if (dst[i].styleId() != 0) {
        dst_row.setStyled(true);
        break;
      }
    }
  }

  std::memset(static_cast<void*>(src), 0, len * sizeof(Cell));
  if (len == size.cols) {
    src_row.setGrapheme(false);
    src_row.setHyperlink(false);
    src_row.setStyled(false);
    src_row.setKittyVirtualPlaceholder(false);
  }
}

// ---------------------------------------------------------------- exact capacity

Result<Capacity> Page::exactRowCapacity(uint16_t y0, uint16_t y1) const {
  std::bitset<65536> seen_styles;
  std::bitset<65536> seen_links;
  uint64_t distinct_styles = 0;
  uint64_t distinct_links = 0;
  uint64_t linked_cells = 0;
  uint64_t grapheme_bytes = 0;
  uint64_t string_bytes = 0;

  for (uint16_t y = y0; y < y1; ++y) {
    const Cell* cs = getCells(getRow(y));
    for (uint16_t x = 0; x < size.cols; ++x) {
      const Cell& c = cs[x];
      if (c.styleId() != 0 && !seen_styles.test(c.styleId())) {
        seen_styles.set(c.styleId());
        ++distinct_styles;
      }
      if (c.hasGrapheme()) {
        if (const auto cps = lookupGrapheme(c)) grapheme_bytes += graphemeAllocBytes(cps->size());
      }
    }
  }
  for (uint16_t y = y0; y < y1; ++y) {
    const Cell* cs = getCells(getRow(y));
    for (uint16_t x = 0; x < size.cols; ++x) {
      if (!cs[x].hyperlink()) continue;
      ++linked_cells;
      const auto id = lookupHyperlink(cs[x]);
      if (!id || seen_links.test(*id)) continue;
      seen_links.set(*id);
      ++distinct_links;
      const hyperlink::PageEntry& e = hyperlinkEntry(*id);
      string_bytes += alignForward(e.uri.len, 32);
      if (e.kind == hyperlink::IdKind::explicit_) string_bytes += alignForward(e.id.explicit_.len, 32);
    }
  }

  // A set fills to 13/16 of its table, and id 0 is never handed out.
  const auto setSize = [](uint64_t distinct) { return distinct == 0 ? 0 : ((distinct + 1) * 16 + 12) / 13; };
  const uint64_t style_count = setSize(distinct_styles);
  uint64_t entries = setSize(distinct_links);
  if (linked_cells > 0) entries = std::max(entries, (linked_cells + 15) / 16);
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
