#pragma once
// Named error codes of the screen state and a small value-or-error result.
// Engine operations never throw.

#include <cstdint>
#include <utility>

namespace halvane::terminal {

enum class Error : uint8_t {
  OutOfMemory,
  OutOfSpace,
  NeedsRehash,
  StyleSetOutOfMemory,
  StyleSetNeedsRehash,
  StringAllocOutOfMemory,
  HyperlinkSetOutOfMemory,
  HyperlinkSetNeedsRehash,
  HyperlinkMapOutOfMemory,
  GraphemeMapOutOfMemory,
  GraphemeAllocOutOfMemory,
  InvalidUtf8,
};

// The error's name as log lines print it after "error.".
const char* errorName(Error error);

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}  // NOLINT: implicit by design
  Result(E error) : error_(error) {}                       // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E error() const { return error_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  E error_{};
  bool ok_ = false;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(error), ok_(false) {}  // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E error() const { return error_; }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace halvane::terminal
