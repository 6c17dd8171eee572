#pragma once
// Interning set in a page block: values under 16-bit ids with 16-bit reference
// counts, Robin Hood hashing with backward-shift deletion. Released values stay
// in the table ("dead", marked in their bucket) with their id until trimmed,
// reused or deleted. Only the items below next_id hold anything: each is
// written whole as its id is handed out, and nothing reads one above.
//
// The context C gives the value type its page-dependent behaviour:
//   uint64_t hash(const T& value) const           value as passed in
//   bool eql(const T& value, const T& item) const value as passed in, item in the set
//   uint64_t hash_item(const T& item) const        item in the set
//   void deleted(T& item) const                   an item leaves the set
//   void discard(const T& value) const            a passed value is not kept

#include <algorithm>
#include <array>
#include <bit>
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

  // A bucket holds the item's id (bits 0-15), its probe length (16-30),
  // whether the item is dead (31) and the high 32 bits of its hash (32-63):
  // lookups and insertions pass over other values, living or dead, without
  // loading their items. 0 is an empty bucket.
  using Entry = uint64_t;
  static constexpr int kPslShift = 16;
  static constexpr Entry kDead = Entry{1} << 31;
  static Id entry_id(Entry e) { return static_cast<Id>(e); }
  static uint16_t entry_psl(Entry e) { return static_cast<uint16_t>(e >> kPslShift) & 0x7fff; }
  static bool entry_dead(Entry e) { return (e & kDead) != 0; }
  // Fingerprint and probe length, as they sit above the id.
  static uint64_t entry_key(uint64_t hash, uint64_t psl) { return (hash >> 32) << 16 | psl; }
  static Entry entry_of(Id id, uint64_t hash, uint64_t psl) { return entry_key(hash, psl) << kPslShift | id; }

  struct Item {
    T value{};
    uint16_t bucket = kNoBucket;
    uint16_t ref = 0;
  };

  struct Layout {
    uint64_t cap = 0;        // items, table cap x 0.8125
    uint64_t table_cap = 0;  // a power of two
    uint16_t table_mask = 0;
    uint64_t table_start = 0;
    uint64_t items_start = 0;
    uint64_t total_size = 0;

    static Layout for_table_cap(uint64_t table_cap) {
      Layout l;
      l.table_cap = table_cap;
      l.cap = table_cap * 13 / 16;
      l.table_mask = static_cast<uint16_t>(table_cap == 0 ? 0 : table_cap - 1);
      l.items_start = size::align_forward(table_cap * sizeof(Entry), alignof(Item));
      l.total_size = table_cap == 0 ? 0 : l.items_start + l.cap * sizeof(Item);
      return l;
    }
  };

  uint64_t living = 0;
  Layout layout;
  size::Offset<Entry> table;
  size::Offset<Item> items;
  uint16_t max_psl = 0;
  std::array<uint16_t, 32> psl_stats{};
  Id next_id = 1;

  // The table is zero, so it is empty. The items are left as they are: a
  // page laid out afresh neither faults them in nor, recycled, writes them.
  static RefCountedSet init(uint64_t region, const Layout& layout) {
    RefCountedSet s;
    s.layout = layout;
    s.table.offset = static_cast<size::OffsetInt>(region + layout.table_start);
    s.items.offset = static_cast<size::OffsetInt>(region + layout.items_start);
    return s;
  }

  Item& item(std::byte* base, Id id) const { return items.ptr(base)[id]; }
  const Item& item(const std::byte* base, Id id) const { return items.ptr(base)[id]; }
  Entry* table_ptr(std::byte* base) const { return table.ptr(base); }

  std::optional<Id> lookup_context(std::byte* base, const T& value, const C& ctx) const {
    return lookup_hashed(base, value, ctx.hash(value), ctx);
  }

  // Drops `count` references, as many releases one by one would.
  void release(std::byte* base, Id id, uint16_t count = 1) {
    Item& it = item(base, id);
    if (it.ref == 0) return;
    it.ref = static_cast<uint16_t>(it.ref - std::min(it.ref, count));
    if (it.ref != 0) return;
    --living;
    table_ptr(base)[it.bucket] |= kDead;
  }

  // Adds `count` references to an id already handed out (a dead one still
  // in the table lives again).
  void use(std::byte* base, Id id, uint16_t count = 1) {
    if (count == 0) return;
    Item& it = item(base, id);
    if (it.ref == 0) {
      ++living;
      if (it.bucket < layout.table_cap) table_ptr(base)[it.bucket] &= ~kDead;
    }
    it.ref = static_cast<uint16_t>(it.ref + count);
  }

  // The returned id carries one new reference.
  Result<Id> add_context(std::byte* base, const T& value, const C& ctx) {
    return add_hashed(base, value, ctx.hash(value), ctx);
  }

  // The same with the value's hash worked out by the caller.
  Result<Id> add_hashed(std::byte* base, const T& value, uint64_t h, const C& ctx) {
    trim(base, ctx);
    if (const auto found = lookup_hashed(base, value, h, ctx)) {
      ++item(base, *found).ref;
      ctx.discard(value);
      return *found;
    }
    if (psl_stats[kMaxPsl] > 0) return Error::OutOfMemory;
    if (next_id >= layout.cap) {
      return living < layout.cap * 9 / 10 ? Error::NeedsRehash : Error::OutOfMemory;
    }
    const Id id = insert(base, value, next_id, h, ctx);
    ++living;
    if (id == next_id) ++next_id;
    return id;
  }

  // None when the value now holds the preferred id, else the id it got.
  Result<std::optional<Id>> add_with_id_context(std::byte* base, const T& value, Id preferred, const C& ctx) {
    if (preferred != 0 && preferred < next_id) {
      Item& p = item(base, preferred);
      if (p.ref == 0) {
        if (psl_stats[kMaxPsl] > 0) return Error::OutOfMemory;
        delete_item(base, preferred, ctx);
        const uint64_t h = ctx.hash(value);
        Id id;
        if (const auto found = lookup_hashed(base, value, h, ctx)) {
          id = *found;
          ++item(base, id).ref;
          ctx.discard(value);
        } else {
          id = insert(base, value, preferred, h, ctx);
          ++living;
        }
        return id == preferred ? std::optional<Id>{} : std::optional<Id>{id};
      }
      if (ctx.eql(value, p.value)) {
        ++p.ref;
        ctx.discard(value);
        return std::optional<Id>{};
      }
    }
    auto added = add_context(base, value, ctx);
    if (!added) return added.error();
    return std::optional<Id>{*added};
  }

  // Removes an item from the table and resets it.
  void delete_item(std::byte* base, Id id, const C& ctx) {
    Item& it = item(base, id);
    Entry* tbl = table_ptr(base);
    if (it.bucket >= layout.table_cap || entry_id(tbl[it.bucket]) != id) return;
    --psl_stats[entry_psl(tbl[it.bucket])];
    uint64_t j = it.bucket;
    ctx.deleted(it.value);
    it = Item{};
    for (;;) {
      const uint64_t next = (j + 1) & layout.table_mask;
      const Entry moved = tbl[next];
      if (moved == 0 || entry_psl(moved) == 0) break;
      const Entry shifted = moved - (Entry{1} << kPslShift);
      tbl[j] = shifted;
      item(base, entry_id(moved)).bucket = static_cast<uint16_t>(j);
      --psl_stats[entry_psl(moved)];
      ++psl_stats[entry_psl(shifted)];
      j = next;
    }
    tbl[j] = 0;
    while (max_psl > 0 && psl_stats[max_psl] == 0) --max_psl;
  }

 private:
  // Only living buckets whose probe length and fingerprint match load their
  // item. The first kWide steps are checked together, without a branch on
  // each: at step i a bucket matches when it holds the fingerprint and i as
  // its probe length, not dead, whatever the buckets before hold.
  static constexpr uint32_t kWide = 4;
  std::optional<Id> lookup_hashed(std::byte* base, const T& value, uint64_t h, const C& ctx) const {
    if (layout.table_cap == 0) return std::nullopt;
    const Entry* tbl = table.ptr(base);
    const uint64_t mask = layout.table_mask;
    const uint64_t key = entry_key(h, 0);
    uint32_t matches = 0;
    for (uint32_t i = 0; i < kWide; ++i) matches |= uint32_t{tbl[(h + i) & mask] >> kPslShift == (key | i)} << i;
    for (; matches != 0; matches &= matches - 1) {
      const Id id = entry_id(tbl[(h + std::countr_zero(matches)) & mask]);
      if (ctx.eql(value, item(base, id).value)) return id;
    }
    for (uint64_t i = kWide; i <= max_psl; ++i) {
      const Entry e = tbl[(h + i) & mask];
      if (e == 0 || entry_psl(e) < i) break;
      if (e >> kPslShift != entry_key(h, i)) continue;
      if (ctx.eql(value, item(base, entry_id(e)).value)) return entry_id(e);
    }
    return std::nullopt;
  }

  // Highest ids whose items are dead are handed back.
  void trim(std::byte* base, const C& ctx) {
    while (next_id > 1 && item(base, static_cast<Id>(next_id - 1)).ref == 0) {
      --next_id;
      delete_item(base, next_id, ctx);
    }
  }

  void place(Entry* tbl, Entry e, uint64_t bucket) {
    tbl[bucket] = e;
    const uint16_t p = entry_psl(e);
    ++psl_stats[p];
    max_psl = std::max(max_psl, p);
  }

  // Robin Hood insertion; may hand out a lower dead id met on the probe path.
  // The new item holds one reference.
  Id insert(std::byte* base, const T& value, Id new_id, uint64_t h, const C& ctx) {
    Entry* tbl = table_ptr(base);
    // The entry looking for a bucket: the new value's first, then the ones it
    // displaces.
    Entry held = entry_of(new_id, h, 0);
    uint64_t fresh_bucket = UINT64_MAX;
    Id result = new_id;
    const auto settle = [&](uint64_t b) {
      place(tbl, held, b);
      if (fresh_bucket == UINT64_MAX) {
        fresh_bucket = b;
      } else {
        item(base, entry_id(held)).bucket = static_cast<uint16_t>(b);
      }
    };
    // Live and dead items together are fewer than the buckets, so a free
    // bucket always ends the probe. Adds refuse before any item could pass
    // the longest probe length.
    for (uint64_t step = 0; step < layout.table_cap; ++step) {
      const uint64_t b = (h + step) & layout.table_mask;
      const Entry there = tbl[b];
      if (there == 0) {
        settle(b);
        break;
      }
      const uint16_t there_psl = entry_psl(there);
      // A dead bucket is taken only by an entry at least as far from home:
      // one nearer would cut short the probes of the values behind it.
      if (there_psl < entry_psl(held) || (there_psl == entry_psl(held) && entry_dead(there))) {
        --psl_stats[there_psl];
        settle(b);
        if (entry_dead(there)) {
          Item& dead = item(base, entry_id(there));
          ctx.deleted(dead.value);
          dead = Item{};
          result = std::min(result, entry_id(there));
          break;
        }
        held = there;
      }
      held += Entry{1} << kPslShift;
    }
    tbl[fresh_bucket] = (tbl[fresh_bucket] & ~Entry{0xffff}) | result;
    // Field by field: a whole Item built first and copied would be stored
    // and loaded again in pieces that do not line up.
    Item& fresh = item(base, result);
    fresh.value = value;
    fresh.bucket = static_cast<uint16_t>(fresh_bucket);
    fresh.ref = 1;
    return result;
  }
};

}  // namespace halvane::terminal
