#pragma once
// Open-addressing map from a cell's offset to a value, living in a page block.
// Fixed capacity, no load limit of its own (see at_load_limit), never rehashed in
// place (a page copy rebuilds it).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "terminal/error.h"
#include "terminal/size.h"
#include "terminal/wyhash.h"

namespace halvane::terminal {

template <class V>
struct HashMapUnmanaged {
  using Key = size::OffsetInt;

  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kRemoved = 1;
  static constexpr uint8_t kUsed = 0x80;

  // Sits immediately before the metadata array; offsets relative to that array.
  struct Header {
    uint32_t values;
    uint32_t keys;
    uint32_t capacity;
    uint32_t size;
  };
  static_assert(sizeof(Header) == 16);

  // Sizes relative to the region start (the header).
  struct Layout {
    uint32_t capacity = 0;
    uint64_t keys_start = 0;
    uint64_t values_start = 0;
    uint64_t total_size = 0;

    static Layout for_capacity(uint64_t capacity) {
      Layout l;
      l.capacity = static_cast<uint32_t>(capacity);
      l.keys_start = size::align_forward(sizeof(Header) + capacity, alignof(Key));
      l.values_start = size::align_forward(l.keys_start + capacity * sizeof(Key), alignof(V));
      l.total_size = size::align_forward(l.values_start + capacity * sizeof(V), 4);
      return l;
    }
  };

  struct Entry {
    Key* key;
    V* value;
    bool found_existing;
  };

  // Offset of the metadata array in the block.
  size::OffsetInt metadata = 0;

  // The block is zero already, so the metadata reads as all free.
  static HashMapUnmanaged init(std::byte* base, uint64_t region, const Layout& layout) {
    HashMapUnmanaged m;
    m.metadata = static_cast<size::OffsetInt>(region + sizeof(Header));
    Header& h = m.header(base);
    h.capacity = layout.capacity;
    h.size = 0;
    h.keys = static_cast<uint32_t>(layout.keys_start - sizeof(Header));
    h.values = static_cast<uint32_t>(layout.values_start - sizeof(Header));
    return m;
  }

  static uint64_t hash(Key key) {
    uint8_t bytes[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                        static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
    return wyhash(0, bytes, sizeof bytes);
  }
  static uint8_t fingerprint(uint64_t h) { return static_cast<uint8_t>(h >> 57); }

  Header& header(std::byte* base) const {
    return *reinterpret_cast<Header*>(base + metadata - sizeof(Header));
  }
  const Header& header(const std::byte* base) const {
    return *reinterpret_cast<const Header*>(base + metadata - sizeof(Header));
  }
  uint8_t* meta(std::byte* base) const { return reinterpret_cast<uint8_t*>(base + metadata); }
  const uint8_t* meta(const std::byte* base) const {
    return reinterpret_cast<const uint8_t*>(base + metadata);
  }
  Key* keys(std::byte* base) const {
    return reinterpret_cast<Key*>(base + metadata + header(base).keys);
  }
  const Key* keys(const std::byte* base) const {
    return reinterpret_cast<const Key*>(base + metadata + header(base).keys);
  }
  V* values(std::byte* base) const {
    return reinterpret_cast<V*>(base + metadata + header(base).values);
  }
  const V* values(const std::byte* base) const {
    return reinterpret_cast<const V*>(base + metadata + header(base).values);
  }

  uint32_t capacity(const std::byte* base) const { return header(base).capacity; }
  uint32_t count(const std::byte* base) const { return header(base).size; }

  // Near full, a lookup walks a run of used slots as long as the map, so an
  // owner that can grow stops adding at three quarters.
  bool at_load_limit(const std::byte* base) const {
    const uint32_t cap = capacity(base);
    return count(base) >= cap - cap / 4;
  }

  // Slot holding the key, if any.
  std::optional<uint32_t> find(const std::byte* base, Key key) const {
    const uint32_t cap = capacity(base);
    if (cap == 0) return std::nullopt;
    const uint64_t h = hash(key);
    const uint8_t fp = kUsed | fingerprint(h);
    const uint8_t* md = meta(base);
    const Key* ks = keys(base);
    uint32_t slot = static_cast<uint32_t>(h & (cap - 1));
    for (uint32_t probes = 0; probes < cap; ++probes) {
      if (md[slot] == kFree) return std::nullopt;
      if (md[slot] == fp && ks[slot] == key) return slot;
      slot = (slot + 1) & (cap - 1);
    }
    return std::nullopt;
  }

  V* get(std::byte* base, Key key) const {
    const auto slot = find(base, key);
    return slot ? &values(base)[*slot] : nullptr;
  }
  const V* get(const std::byte* base, Key key) const {
    const auto slot = find(base, key);
    return slot ? &values(base)[*slot] : nullptr;
  }

  // The key must be absent.
  Status put_no_clobber(std::byte* base, Key key, const V& value) {
    Header& h = header(base);
    if (h.size >= h.capacity) return Error::OutOfMemory;
    const uint64_t kh = hash(key);
    uint8_t* md = meta(base);
    uint32_t slot = static_cast<uint32_t>(kh & (h.capacity - 1));
    while (md[slot] & kUsed) slot = (slot + 1) & (h.capacity - 1);
    md[slot] = kUsed | fingerprint(kh);
    keys(base)[slot] = key;
    values(base)[slot] = value;
    ++h.size;
    return {};
  }

  // Caller guarantees a slot that is not in use.
  void put_assume_capacity(std::byte* base, Key key, const V& value) {
    *get_or_put_assume_capacity_adapted(base, key).value = value;
  }

  Result<Entry> get_or_put(std::byte* base, Key key) {
    const Header& h = header(base);
    if (h.size < h.capacity) return get_or_put_assume_capacity_adapted(base, key);
    const auto slot = find(base, key);
    if (!slot) return Error::OutOfMemory;
    return Entry{&keys(base)[*slot], &values(base)[*slot], true};
  }

  // Looks the key up; when absent claims the first removed slot on the probe
  // path, else the free slot that ended it. The caller writes the value.
  Entry get_or_put_assume_capacity_adapted(std::byte* base, Key key) {
    Header& h = header(base);
    const uint64_t kh = hash(key);
    const uint8_t fp = kUsed | fingerprint(kh);
    uint8_t* md = meta(base);
    Key* ks = keys(base);
    std::optional<uint32_t> removed;
    uint32_t slot = static_cast<uint32_t>(kh & (h.capacity - 1));
    uint32_t probes = 0;
    for (; probes < h.capacity; ++probes) {
      if (md[slot] == kFree) break;
      if (md[slot] == fp && ks[slot] == key) return Entry{&ks[slot], &values(base)[slot], true};
      if (md[slot] == kRemoved && !removed) removed = slot;
      slot = (slot + 1) & (h.capacity - 1);
    }
    if (removed) slot = *removed;
    md[slot] = fp;
    ks[slot] = key;
    ++h.size;
    return Entry{&ks[slot], &values(base)[slot], false};
  }

  void remove_slot(std::byte* base, uint32_t slot) {
    meta(base)[slot] = kRemoved;
    --header(base).size;
  }

  bool remove(std::byte* base, Key key) {
    const auto slot = find(base, key);
    if (!slot) return false;
    remove_slot(base, *slot);
    return true;
  }

  // Calls f(key, value) for every entry.
  template <class F>
  void for_each(const std::byte* base, F&& f) const {
    const uint32_t cap = capacity(base);
    const uint8_t* md = meta(base);
    for (uint32_t slot = 0; slot < cap; ++slot) {
      if (md[slot] & kUsed) f(keys(base)[slot], values(base)[slot]);
    }
  }
};

}  // namespace halvane::terminal
