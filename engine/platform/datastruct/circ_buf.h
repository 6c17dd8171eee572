// A growable ring buffer of values, oldest first. Not synchronised: one thread
// at a time owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "platform/error.h"

namespace halvane::datastruct {

// Values run from tail_ up to but not including head_, wrapping at capacity_. Equal indices mean
// either empty or full, and full_ tells which. Without storage full_ is true, and len() then
// returns the capacity, 0.
template <typename T>
class CircBuf {
 public:
  // `deleted` is written into slots that delete_oldest frees; none leaves
  // them as they are.
  explicit CircBuf(std::optional<T> deleted = std::nullopt) : deleted_(std::move(deleted)) {}
  // The ring owns a raw array, so a member-wise copy would delete it twice.
  CircBuf(const CircBuf&) = delete;
  CircBuf& operator=(const CircBuf&) = delete;
  ~CircBuf() { deinit(); }

  // Drops the earlier contents first. If the allocation fails, the ring is left with capacity 0.
  Status init(size_t capacity) {
    deinit();
    if (capacity > 0) {
      storage_ = new (std::nothrow) T[capacity]();
      if (!storage_) return Error::OutOfMemory;
    }
    capacity_ = capacity;
    head_ = tail_ = 0;
    full_ = capacity == 0;
    return {};
  }

  void deinit() {
    delete[] storage_;
    storage_ = nullptr;
    capacity_ = 0;
    head_ = tail_ = 0;
    full_ = true;
  }

  size_t capacity() const { return capacity_; }
  size_t len() const {
    if (full_) return capacity_;
    // Wrapped case: capacity 5, tail_ 3 and head_ 1 give 5 - 3 + 1 = 3 values.
    return head_ >= tail_ ? head_ - tail_ : capacity_ - tail_ + head_;
  }

  Status ensure_unused_capacity(size_t n) {
    if (len() + n <= capacity_) return {};
    return resize(len() + n);
  }

  // To exactly `new_capacity` (at least len()); the oldest value moves to
  // slot 0. A failure keeps the rotated storage and its values.
  Status resize(size_t new_capacity) {
    const size_t length = len();
    const bool was_full = full_ && capacity_ > 0;
    if (capacity_ > 0) {
      // Three reversals rotate in place. With tail_ at 2, "efcd" becomes "fecd", then "fedc", then
      // "cdef".
      std::reverse(storage_, storage_ + tail_);
      std::reverse(storage_ + tail_, storage_ + capacity_);
      std::reverse(storage_, storage_ + capacity_);
    }
    head_ = capacity_ == 0 ? 0 : length % capacity_;
    tail_ = 0;
    T* grown = new_capacity > 0 ? new (std::nothrow) T[new_capacity]() : nullptr;
    if (new_capacity > 0 && !grown) return Error::OutOfMemory;
    std::move(storage_, storage_ + std::min(capacity_, new_capacity), grown);
    delete[] storage_;
    storage_ = grown;
    const size_t old_capacity = capacity_;
    capacity_ = new_capacity;
    // A full ring has head_ at 0 after the rotation. In larger storage the next free slot is the
    // one just past the old end.
    if (was_full && new_capacity > old_capacity) {
      head_ = old_capacity;
      full_ = false;
    } else {
      head_ = capacity_ == 0 ? 0 : length % capacity_;
      full_ = length == capacity_;
    }
    return {};
  }

  // The storage ranges of logical positions offset .. offset + count - 1;
  // positions past the length count as written. offset + count <= capacity.
  std::pair<std::span<T>, std::span<T>> get_ptr_slice(size_t offset, size_t count) {
    const size_t length = len();
    if (offset + count > length) {
      // Asking for positions past the newest value lengthens the ring. With capacity 4, tail_ 2
      // and head_ 3, offset 1 and count 3 move head_ to 2, where it meets tail_ and the ring is
      // full.
      head_ = (head_ + (offset + count - length)) % capacity_;
      full_ = head_ == tail_;
    }
    // Also keeps a ring without storage from taking a remainder by zero below.
    if (count == 0) return {};
    const size_t start = (tail_ + offset) % capacity_;
    const size_t first = std::min(count, capacity_ - start);
    return {std::span<T>(storage_ + start, first), std::span<T>(storage_, count - first)};
  }

  void append_slice_assume_capacity(std::span<const T> values) {
    // Starting at len() makes get_ptr_slice claim the new slots and move head_. The caller must
    // have made room beforehand.
    auto [first, second] = get_ptr_slice(len(), values.size());
    std::copy(values.begin(), values.begin() + first.size(), first.begin());
    std::copy(values.begin() + first.size(), values.end(), second.begin());
  }

  void append_assume_capacity(const T& value) { append_slice_assume_capacity(std::span<const T>(&value, 1)); }

  void delete_oldest(size_t n) {
    if (n == 0 || capacity_ == 0) return;
    const size_t length_before = len();
    auto [first, second] = get_ptr_slice(0, std::min(n, capacity_));
    if (deleted_) {
      std::fill(first.begin(), first.end(), *deleted_);
      std::fill(second.begin(), second.end(), *deleted_);
    }
    const size_t length = std::max(length_before, len());
    // n may exceed the length, in which case get_ptr_slice has already moved head_ forward. With 3
    // of 6 slots used from slot 0 and n = 5, both indices end at 5, and clearing full_ makes that
    // mean empty.
    tail_ = (tail_ + std::min(length, n)) % capacity_;
    full_ = false;
  }

  // Resets the indices only: old values stay in their slots and `deleted` is not written.
  void clear() {
    head_ = tail_ = 0;
    full_ = capacity_ == 0;
  }

  // Logical position i (0: the oldest).
  T& at(size_t i) { return storage_[(tail_ + i) % capacity_]; }

  enum class Direction { forward, reverse };
  class Iterator {
   public:
    // The length is read anew on each call and positions count from the current oldest value, so
    // deleting old values midway makes a forward walk skip some.
    T* next() {
      if (index_ >= buffer_->len()) return nullptr;
      size_t i = direction_ == Direction::forward ? index_ : buffer_->len() - 1 - index_;
      index_ += 1;
      return &buffer_->at(i);
    }

   private:
    friend class CircBuf;
    Iterator(CircBuf* buffer, Direction direction) : buffer_(buffer), direction_(direction) {}
    CircBuf* buffer_;
    Direction direction_;
    size_t index_ = 0;
  };
  Iterator iterator(Direction direction) { return Iterator(this, direction); }

 private:
  T* storage_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t tail_ = 0;
  bool full_ = true;
  std::optional<T> deleted_;
};

}  // namespace halvane::datastruct
