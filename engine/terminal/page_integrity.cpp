// The page's self-check: every structure in the block agrees with the cells
// and with the others. Callable from tests and debugging code; it allocates
// scratch memory and is not meant for hot paths.

#include <vector>

#include "terminal/page.h"

namespace halvane::terminal {

// Checks a page block against itself and names the first disagreement found. verify_integrity
// first walks the rows and their cells, testing marks and wide characters and counting the
// references the cells hold. It then compares these counts with the maps and sets, checks the
// inner structure of both through the helpers, and at the end rebuilds which chunks should be in
// use and compares them with the allocators' bitmaps. The order matters: later steps index by ids
// and cell rows that earlier ones have found to be in range.
const char* error_name(IntegrityError error) {
  switch (error) {
    case IntegrityError::None: return "None";
    case IntegrityError::ZeroRowCount: return "ZeroRowCount";
    case IntegrityError::ZeroColCount: return "ZeroColCount";
    case IntegrityError::SizeExceedsCapacity: return "SizeExceedsCapacity";
    case IntegrityError::RowCellOffset: return "RowCellOffset";
    case IntegrityError::UnmarkedGraphemeRow: return "UnmarkedGraphemeRow";
    case IntegrityError::MissingGraphemeData: return "MissingGraphemeData";
    case IntegrityError::InvalidGraphemeCount: return "InvalidGraphemeCount";
    case IntegrityError::UnmarkedStyleRow: return "UnmarkedStyleRow";
    case IntegrityError::MissingStyle: return "MissingStyle";
    case IntegrityError::MismatchedStyleRef: return "MismatchedStyleRef";
    case IntegrityError::UnmarkedHyperlinkRow: return "UnmarkedHyperlinkRow";
    case IntegrityError::UnmarkedHyperlinkCell: return "UnmarkedHyperlinkCell";
    case IntegrityError::MissingHyperlinkData: return "MissingHyperlinkData";
    case IntegrityError::InvalidHyperlinkCount: return "InvalidHyperlinkCount";
    case IntegrityError::MismatchedHyperlinkRef: return "MismatchedHyperlinkRef";
    case IntegrityError::InvalidSpacerTail: return "InvalidSpacerTail";
    case IntegrityError::InvalidSpacerHead: return "InvalidSpacerHead";
    case IntegrityError::WideWithoutTail: return "WideWithoutTail";
    case IntegrityError::StyleSetCorrupt: return "StyleSetCorrupt";
    case IntegrityError::HyperlinkSetCorrupt: return "HyperlinkSetCorrupt";
    case IntegrityError::GraphemeMapCorrupt: return "GraphemeMapCorrupt";
    case IntegrityError::HyperlinkMapCorrupt: return "HyperlinkMapCorrupt";
    case IntegrityError::GraphemeChunksMismatch: return "GraphemeChunksMismatch";
    case IntegrityError::StringChunksMismatch: return "StringChunksMismatch";
  }
  // The switch has no default, so a compiler can warn when an enumerator lacks a case; a value
  // outside the list ends up here.
  return "Unknown";
}

namespace {

// Table, bucket, probe-length and count invariants of a set.
template <class T, class C>
bool set_is_sound(const RefCountedSet<T, C>& set, std::byte* base, const C& ctx) {
  using Set = RefCountedSet<T, C>;
  const auto& layout = set.layout;
  // Ids start at 1 and stay below next_id, so next_id may equal cap. A set without capacity is let
  // through, since its next_id can be above zero while it holds nothing.
  if (set.next_id > layout.cap && layout.cap > 0) return false;
  std::array<uint16_t, 32> stats{};
  uint16_t max_psl = 0;
  uint64_t living = 0;
  const auto* table = set.table.ptr(base);
  // Items from next_id up hold nothing; no bucket may name one.
  for (uint64_t id = 1; id < set.next_id; ++id) {
    const auto& it = set.item(base, static_cast<uint16_t>(id));
    // An item counts as in the table only if the bucket it names also names the item. The range
    // test comes first because it guards the read of the table.
    const bool in_table = it.bucket < layout.table_cap && Set::entry_id(table[it.bucket]) == id;
    if (it.ref > 0) ++living;
    if (it.ref > 0 && !in_table) return false;
    // What remains here is a dead item whose bucket another item has taken; it has no entry left
    // to compare.
    if (!in_table) continue;
    const uint16_t psl = Set::entry_psl(table[it.bucket]);
    const uint64_t hash = ctx.hash_item(it.value);
    const auto dead = it.ref == 0 ? Set::kDead : 0;
    // The entry is rebuilt from the item and compared whole, so a wrong hash part or a dead mark
    // that does not fit the count shows as well.
    if (table[it.bucket] != (Set::entry_of(static_cast<uint16_t>(id), hash, psl) | dead)) return false;
    // An item lies psl buckets after its home bucket, wrapping at the end: with a mask of 15, a
    // hash ending in 14 and a psl of 3 give bucket 17 & 15 = 1.
    if (((hash + psl) & layout.table_mask) != it.bucket) return false;
    ++stats[psl];
    max_psl = std::max(max_psl, psl);
  }
  // The opposite direction: a filled bucket must name an item that points back at it. This finds
  // stale entries and a second bucket for the same item, which the loop over the items can't see.
  for (uint64_t b = 0; b < layout.table_cap; ++b) {
    if (table[b] == 0) continue;
    const uint16_t id = Set::entry_id(table[b]);
    if (id == 0) return false;
    if (id >= set.next_id || set.item(base, id).bucket != b) return false;
  }
  // An insertion that takes a dead item's bucket does not lower the bound, so
  // max_psl may stay above the longest probe until the next deletion.
  return living == set.living && stats == set.psl_stats && max_psl <= set.max_psl && set.max_psl <= Set::kMaxPsl;
}

// Every used slot is found again by a lookup of its key, and the size counts them.
template <class V>
bool map_is_sound(const HashMapUnmanaged<V>& map, const std::byte* base) {
  uint32_t used = 0;
  const uint32_t cap = map.capacity(base);
  const uint8_t* md = map.meta(base);
  for (uint32_t slot = 0; slot < cap; ++slot) {
    if (!(md[slot] & HashMapUnmanaged<V>::kUsed)) continue;
    ++used;
    const auto key = map.keys(base)[slot];
    const auto found = map.find(base, key);
    // A key stored twice, or off its probe path, is found in another slot or not at all.
    if (!found || *found != slot) return false;
  }
  return used == map.count(base);
}

// Marks the chunks of one allocation; false when one is outside or taken twice.
template <class A>
bool mark_chunks(const A& alloc, std::vector<bool>& used, size::OffsetInt offset, uint64_t bytes) {
  const uint64_t n = A::chunks_for(bytes);
  // An empty allocation owns no chunk, so its offset is not looked at.
  if (n == 0) return true;
  // The lower bound is tested first, as the unsigned subtraction would wrap for an offset before
  // the pool. An allocation has to begin on a chunk boundary.
  if (offset < alloc.chunks.offset || (offset - alloc.chunks.offset) % A::chunk_size != 0) return false;
  const uint64_t first = alloc.chunk_index(offset);
  // With chunks of 16 bytes, 20 bytes that start 32 past the beginning of the pool mark chunks 2
  // and 3. On failure the marks made so far remain, so the vector is of no use afterwards.
  for (uint64_t k = first; k < first + n; ++k) {
    if (k >= used.size() || used[k]) return false;
    used[k] = true;
  }
  return true;
}

// The bitmap marks exactly the chunks in use as taken; bits past the chunk
// count stay taken.
template <class A>
bool bitmap_matches(const A& alloc, const std::byte* base, const std::vector<bool>& used) {
  // The loop covers whole words of 64 bits. With 100 chunks in two words, bits 100 to 127 have no
  // chunk behind them and must read as taken, or the allocator could hand them out.
  for (uint64_t k = 0; k < alloc.bitmap_count * 64; ++k) {
    const bool taken = !alloc.is_free(base, k);
    if (k < used.size() ? taken != used[k] : !taken) return false;
  }
  return true;
}

}  // namespace

// Returns the first error met, or an empty result when the page is consistent. With
// RefCheck::exact a reference count must equal the number of cells that use the id; otherwise it
// may be higher, as when a link was inserted and its reference is still held outside the cells.
Result<void, IntegrityError> Page::verify_integrity(RefCheck refs) const {
  using E = IntegrityError;
  std::byte* base = memory.ptr;
  if (size.rows == 0) return E::ZeroRowCount;
  if (size.cols == 0) return E::ZeroColCount;
  if (size.rows > capacity.rows || size.cols > capacity.cols) return E::SizeExceedsCapacity;

  // The layout is worked out again from the capacity; its chunk counts size the vectors for the
  // allocator checks at the end.
  const auto layout = PageLayout::for_capacity(capacity);
  if (!layout) return E::SizeExceedsCapacity;

  std::vector<uint32_t> style_refs(styles.layout.cap, 0);
  std::vector<uint32_t> link_refs(hyperlink_set.layout.cap, 0);
  uint32_t grapheme_cells = 0;
  uint32_t link_cells = 0;

  // Row words move (erasing rotates them); their cell rows stay a permutation
  // of the cell array's rows.
  const uint64_t row_bytes = uint64_t{capacity.cols} * sizeof(Cell);
  std::vector<uint8_t> cell_row_seen(capacity.rows, 0);
  // Marks the cell rows that belong to rows in use. The map checks need it because a key leads to
  // a cell row, not to the row word that owns it.
  std::vector<uint8_t> cell_row_used(capacity.rows, 0);
  const Row* row_words = rows.ptr(memory.ptr);
  // Rows beyond size.rows are included, since a spare row must also own a cell row of its own
  // before it can be taken into use.
  for (uint16_t y = 0; y < capacity.rows; ++y) {
    const Row& row = row_words[y];
    // One division a row: narrow pages have tens of thousands of rows.
    const uint64_t rel = row.cells() - uint64_t{cells.offset};
    const uint64_t cell_row = rel / row_bytes;
    // With 10 columns a row has 80 bytes: 240 is cell row 3, while 250 gives 3 * 80 = 240 and is
    // refused. An offset below the cells wraps in the subtraction, which the first test catches,
    // and the range test guards the lookup that follows.
    if (row.cells() < cells.offset || cell_row * row_bytes != rel || cell_row >= capacity.rows ||
        cell_row_seen[cell_row]) {
      return E::RowCellOffset;
    }
    cell_row_seen[cell_row] = 1;
    if (y >= size.rows) continue;
    cell_row_used[cell_row] = 1;
    const Cell* cs = get_cells(row);
    for (uint16_t x = 0; x < size.cols; ++x) {
      const Cell& c = cs[x];
      if (c.has_grapheme()) {
        // Row marks are tested in one direction only. A mark without such a cell passes, because
        // clearing a single cell can leave the mark set.
        if (!row.grapheme()) return E::UnmarkedGraphemeRow;
        const auto cps = lookup_grapheme(c);
        if (!cps || cps->empty()) return E::MissingGraphemeData;
        ++grapheme_cells;
      }
      if (const uint16_t id = c.style_id(); id != 0) {
        if (!row.styled()) return E::UnmarkedStyleRow;
        // The id is compared with next_id before it is used to read the item or to index the
        // counts.
        if (id >= styles.next_id || styles.item(base, id).ref == 0) return E::MissingStyle;
        ++style_refs[id];
      }
      if (c.hyperlink()) {
        if (!row.hyperlink()) return E::UnmarkedHyperlinkRow;
        const auto id = lookup_hyperlink(c);
        if (!id || *id == 0 || *id >= hyperlink_set.next_id || hyperlink_set.item(base, *id).ref == 0) {
          return E::MissingHyperlinkData;
        }
        ++link_refs[*id];
        ++link_cells;
      }
      switch (c.wide()) {
        case Cell::Wide::wide:
          // A row cut without reflow keeps a wide character's first half in its last column.
          if (x + 1 < size.cols && cs[x + 1].wide() != Cell::Wide::spacer_tail) return E::WideWithoutTail;
          break;
        case Cell::Wide::spacer_tail:
          // The test for column 0 comes first, so that nothing before the row is read.
          if (x == 0 || cs[x - 1].wide() != Cell::Wide::wide) return E::InvalidSpacerTail;
          break;
        case Cell::Wide::spacer_head:
          if (x + 1 != size.cols) return E::InvalidSpacerHead;
          break;
        case Cell::Wide::narrow: break;
      }
    }
  }

  // Map entries are exactly the marked cells of the rows in use.
  if (grapheme_cells != grapheme_count()) return E::InvalidGraphemeCount;
  // Each marked cell was found in its map above. Equal totals then leave no room for entries
  // without a cell.
  if (link_cells != hyperlink_count()) return E::InvalidHyperlinkCount;
  bool keys_ok = true;
  // Turns a map key back into its cell, or null when it is not the start of a cell in use. With 10
  // columns, a key 184 bytes into the cells has index 23: cell row 2, column 3.
  const auto keyed_cell = [&](size::OffsetInt key) -> const Cell* {
    if (key < cells.offset) return nullptr;
    const uint64_t index = (key - cells.offset) / sizeof(Cell);
    if ((key - cells.offset) % sizeof(Cell) != 0 || index / capacity.cols >= capacity.rows ||
        !cell_row_used[index / capacity.cols] || index % capacity.cols >= size.cols) {
      return nullptr;
    }
    return reinterpret_cast<const Cell*>(base + key);
  };
  grapheme_map.for_each(base, [&](size::OffsetInt key, const size::OffsetSlice&) {
    const Cell* c = keyed_cell(key);
    if (c == nullptr || !c->has_grapheme()) keys_ok = false;
  });
  if (!keys_ok) return E::InvalidGraphemeCount;
  hyperlink_map.for_each(base, [&](size::OffsetInt key, const uint16_t&) {
    const Cell* c = keyed_cell(key);
    if (c == nullptr || !c->hyperlink()) keys_ok = false;
  });
  if (!keys_ok) return E::UnmarkedHyperlinkCell;

  // Cells name ids below next_id only (checked above).
  for (uint64_t id = 1; id < styles.next_id; ++id) {
    const uint16_t ref = styles.item(base, static_cast<uint16_t>(id)).ref;
    if (refs == RefCheck::exact ? ref != style_refs[id] : ref < style_refs[id]) return E::MismatchedStyleRef;
  }
  for (uint64_t id = 1; id < hyperlink_set.next_id; ++id) {
    const uint16_t ref = hyperlink_set.item(base, static_cast<uint16_t>(id)).ref;
    if (refs == RefCheck::exact ? ref != link_refs[id] : ref < link_refs[id]) return E::MismatchedHyperlinkRef;
  }

  // hyperlink_context is called on a non-const page, so the const is cast away to get the context
  // that hashes the entries.
  Page& self = const_cast<Page&>(*this);
  if (!set_is_sound(styles, base, StyleSetContext{})) return E::StyleSetCorrupt;
  if (!set_is_sound(hyperlink_set, base, self.hyperlink_context())) return E::HyperlinkSetCorrupt;
  if (!map_is_sound(grapheme_map, base)) return E::GraphemeMapCorrupt;
  if (!map_is_sound(hyperlink_map, base)) return E::HyperlinkMapCorrupt;

  // Chunks in use are exactly those the graphemes and the interned entries own.
  std::vector<bool> grapheme_used(layout->grapheme_alloc_layout.chunk_count, false);
  bool chunks_ok = true;
  grapheme_map.for_each(base, [&](size::OffsetInt, const size::OffsetSlice& slice) {
    // for_each runs to the end, so chunks_ok remembers a failure and the && stops further marking.
    // The bytes include room for growth: a grapheme of nine codepoints owns a run for 16, which is
    // 64 bytes, and not just 36.
    chunks_ok = chunks_ok && mark_chunks(grapheme_alloc, grapheme_used, slice.offset, grapheme_alloc_bytes(slice.len));
  });
  if (!chunks_ok || !bitmap_matches(grapheme_alloc, base, grapheme_used)) return E::GraphemeChunksMismatch;

  std::vector<bool> string_used(layout->string_alloc_layout.chunk_count, false);
  const auto* table = hyperlink_set.table.ptr(base);
  for (uint64_t id = 1; id < hyperlink_set.next_id; ++id) {
    const auto& it = hyperlink_set.item(base, static_cast<uint16_t>(id));
    // A dead entry still owns its strings as long as its bucket names it. Once another item has
    // taken the bucket it owns none, and counting them would mark chunks twice.
    if (it.bucket >= hyperlink_set.layout.table_cap || HyperlinkSet::entry_id(table[it.bucket]) != id) continue;
    chunks_ok = chunks_ok && mark_chunks(string_alloc, string_used, it.value.uri.offset, it.value.uri.len);
    // An implicit id is a plain number without string chunks, so only an explicit one has a second
    // allocation to mark.
    if (it.value.kind == hyperlink::IdKind::explicit_) {
      chunks_ok =
          chunks_ok && mark_chunks(string_alloc, string_used, it.value.id.explicit_.offset, it.value.id.explicit_.len);
    }
  }
  if (!chunks_ok || !bitmap_matches(string_alloc, base, string_used)) return E::StringChunksMismatch;
  return {};
}

}  // namespace halvane::terminal
