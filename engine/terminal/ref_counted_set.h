#pragma once
// Interning set in a page block: values under 16-bit ids with 16-bit reference
// counts, Robin Hood hashing with backward-shift deletion. Released values stay
// in the table ("dead") with their id until trimmed, reused or deleted.
//
// The context C gives the value type its page-dependent behaviour:
//   uint64_t hash(const T& value) const           value as passed in
//   bool eql(const T& value, const T& item) const value as passed in, item in the set
//   uint64_t hashItem(const T& item) const        item in the set
//   void deleted(T& item) const                   an item leaves the set
//   void discard(T& value) const                  a passed value is not kept

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "terminal/error.h"
#include "terminal/size.h"

namespace halvane::terminal {

template <class T, class C>
struct RefCountedSet {
  using Id = uint16_t;
  static constexpr uint16_t kNoBucket = 0xffff;
  static constexpr uint16_t kMaxPsl = 31;

  struct Item {
    T value{};
    uint16_t bucket = kNoBucket;
    uint16_t psl = 0;
    uint16_t ref = 0;
  };

  struct Layout {
    uint64_t cap = 0;        // items, table cap x 0.8125
    uint64_t table_cap = 0;  // a power of two
    uint16_t table_mask = 0;
    uint64_t table_start = 0;
    uint64_t items_start = 0;
    uint64_t total_size = 0;

    static Layout forTableCap(uint64_t table_cap) {
      Layout l;
      l.table_cap = table_cap;
      l.cap = table_cap * 13 / 16;
      l.table_mask = static_cast<uint16_t>(table_cap == 0 ? 0 : table_cap - 1);
      l.items_start = size::alignForward(table_cap * sizeof(Id), alignof(Item));
      l.total_size = table_cap == 0 ? 0 : l.items_start + l.cap * sizeof(Item);
      return l;
    }
  };

  uint64_t living = 0;
  Layout layout;
  size::Offset<Id> table;
  size::Offset<Item> items;
  uint16_t max_psl = 0;
  std::array<uint16_t, 32> psl_stats{};
  Id next_id = 1;

  // The block is zero, so the table is empty; items get their default metadata.
  static RefCountedSet init(std::byte* base, uint64_t region, const Layout& layout) {
    RefCountedSet s;
    s.layout = layout;
    s.table.offset = static_cast<size::OffsetInt>(region + layout.table_start);
    s.items.offset = static_cast<size::OffsetInt>(region + layout.items_start);
    Item* it = s.items.ptr(base);
    for (uint64_t i = 0; i < layout.cap; ++i) it[i] = Item{};
    return s;
  }

  Item& item(std::byte* base, Id id) const { return items.ptr(base)[id]; }
  const Item& item(const std::byte* base, Id id) const { return items.ptr(base)[id]; }
  Id* tablePtr(std::byte* base) const { return table.ptr(base); }

  std::optional<Id> lookupContext(std::byte* base, const T& value, const C& ctx) const {
    return lookupHashed(base, value, ctx.hash(value), ctx);
  }

  // Drops `count` references, as many releases one by one would.
  void release(std::byte* base, Id id, uint16_t count = 1) {
    Item& it = item(base, id);
    if (it.ref == 0) return;
    it.ref = static_cast<uint16_t>(it.ref - std::min(it.ref, count));
    if (it.ref == 0) --living;
  }

  // Adds `count` references to an id already handed out.
  void use(std::byte* base, Id id, uint16_t count = 1) {
    if (count == 0) return;
    Item& it = item(base, id);
    if (it.ref == 0) ++living;
    it.ref = static_cast<uint16_t>(it.ref + count);
  }

  // The returned id carries one new reference.
  Result<Id> addContext(std::byte* base, T value, const C& ctx) {
    trim(base, ctx);
    const uint64_t h = ctx.hash(value);
    uint64_t insert_from = 0;
    if (const auto found = lookupHashed(base, value, h, ctx, &insert_from)) {
      ++item(base, *found).ref;
      ctx.discard(value);
      return *found;
    }
    if (psl_stats[kMaxPsl] > 0) return Error::OutOfMemory;
    if (next_id >= layout.cap) {
      return living < layout.cap * 9 / 10 ? Error::NeedsRehash : Error::OutOfMemory;
    }
    const Id id = insert(base, value, next_id, h, ctx, insert_from);
    item(base, id).ref = 1;
    ++living;
    if (id == next_id) ++next_id;
    return id;
  }

  // None when the value now holds the preferred id, else the id it got.
  Result<std::optional<Id>> addWithIdContext(std::byte* base, T value, Id preferred, const C& ctx) {
    if (preferred != 0 && preferred < next_id) {
      Item& p = item(base, preferred);
      if (p.ref == 0) {
        if (psl_stats[kMaxPsl] > 0) return Error::OutOfMemory;
        deleteItem(base, preferred, ctx);
        const uint64_t h = ctx.hash(value);
        Id id;
        if (const auto found = lookupHashed(base, value, h, ctx)) {
          id = *found;
          ctx.discard(value);
        } else {
          id = insert(base, value, preferred, h, ctx);
        }
        Item& it = item(base, id);
        if (++it.ref == 1) ++living;
        return id == preferred ? std::optional<Id>{} : std::optional<Id>{id};
      }
      if (ctx.eql(value, p.value)) {
        ++p.ref;
        ctx.discard(value);
        return std::optional<Id>{};
      }
    }
    auto added = addContext(base, value, ctx);
    if (!added) return added.error();
    return std::optional<Id>{*added};
  }

  // Removes an item from the table and resets it.
  void deleteItem(std::byte* base, Id id, const C& ctx) {
    Item& it = item(base, id);
    Id* tbl = tablePtr(base);
    if (it.bucket >= layout.table_cap || tbl[it.bucket] != id) return;
    --psl_stats[it.psl];
    uint64_t j = it.bucket;
    tbl[j] = 0;
    ctx.deleted(it.value);
    it = Item{};
    for (;;) {
      const uint64_t next = (j + 1) & layout.table_mask;
      const Id moved = tbl[next];
      if (moved == 0) break;
      Item& m = item(base, moved);
      if (m.psl == 0) break;
      tbl[j] = moved;
      m.bucket = static_cast<uint16_t>(j);
      --psl_stats[m.psl];
      --m.psl;
      ++psl_stats[m.psl];
      j = next;
    }
    tbl[j] = 0;
    while (max_psl > 0 && psl_stats[max_psl] == 0) --max_psl;
  }

 private:
  // On a miss, `insert_from` (when given) is the probe step where an insert
  // of the value would first place or displace something: every bucket
  // before it holds a live item at least as far from home. Starting there
  // spares the insert walking the same buckets again.
  std::optional<Id> lookupHashed(std::byte* base, const T& value, uint64_t h, const C& ctx,
                                 uint64_t* insert_from = nullptr) const {
    if (layout.table_cap == 0) return std::nullopt;
    const Id* tbl = table.ptr(base);
    uint64_t first_dead = UINT64_MAX;
    uint64_t i = 0;
    for (; i <= max_psl; ++i) {
      const Id id = tbl[(h + i) & layout.table_mask];
      if (id == 0) break;
      const Item& it = item(base, id);
      if (it.psl < i) break;
      if (it.ref == 0) {
        if (first_dead == UINT64_MAX) first_dead = i;
        continue;
      }
      if (it.psl == i && ctx.eql(value, it.value)) return id;
    }
    if (insert_from) *insert_from = std::min(i, first_dead);
    return std::nullopt;
  }

  // Highest ids whose items are dead are handed back.
  void trim(std::byte* base, const C& ctx) {
    while (next_id > 1 && item(base, static_cast<Id>(next_id - 1)).ref == 0) {
      --next_id;
      deleteItem(base, next_id, ctx);
    }
  }

  void place(Id* tbl, Item& held, Id held_id, uint64_t bucket) {
    tbl[bucket] = held_id;
    held.bucket = static_cast<uint16_t>(bucket);
    ++psl_stats[held.psl];
    max_psl = std::max(max_psl, held.psl);
  }

  // Robin Hood insertion; may hand out a lower dead id met on the probe path.
  // `from`: the probe step to start at, when the value's own steps before it
  // are known to hold live items no nearer their home (see lookupHashed).
  Id insert(std::byte* base, const T& value, Id new_id, uint64_t h, const C& ctx, uint64_t from = 0) {
    Id* tbl = tablePtr(base);
    Item fresh{value, kNoBucket, static_cast<uint16_t>(from), 0};
    Item* held = &fresh;
    Id held_id = new_id;
    Id result = new_id;
    // Live and dead items together are fewer than the buckets, so a free or
    // dead bucket always ends the probe. Adds refuse before any item could
    // pass the longest probe length.
    for (uint64_t step = from; step < layout.table_cap; ++step) {
      const uint64_t b = (h + step) & layout.table_mask;
      const Id there_id = tbl[b];
      if (there_id == 0) {
        place(tbl, *held, held_id, b);
        break;
      }
      Item& there = item(base, there_id);
      if (there.ref == 0) {
        --psl_stats[there.psl];
        ctx.deleted(there.value);
        there = Item{};
        result = std::min(result, there_id);
        place(tbl, *held, held_id, b);
        break;
      }
      if (there.psl < held->psl || (there.psl == held->psl && there.ref < held->ref)) {
        --psl_stats[there.psl];
        place(tbl, *held, held_id, b);
        held = &there;
        held_id = there_id;
      }
      ++held->psl;
    }
    tbl[fresh.bucket] = result;
    item(base, result) = fresh;
    return result;
  }
};

}  // namespace halvane::terminal
