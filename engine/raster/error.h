// The rasteriser's error codes: returned and passed up unchanged, never thrown.
#pragma once

#include <cstdint>
#include <utility>

namespace halvane::raster {

enum class Error : uint8_t {
  None = 0,
  OutOfMemory,
  InvalidWidth,
  InvalidHeight,
  NoCurrentPoint,
  PathNotClosed,
  InvalidState,
  InvalidMatrix,
};

const char* error_name(Error error);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(error) {}
  bool ok() const { return error_ == Error::None; }
  explicit operator bool() const { return ok(); }
  Error error() const { return error_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T* operator->() { return &value_; }
  T& operator*() { return value_; }

 private:
  T value_{};
  Error error_ = Error::None;
};

// A broken internal invariant: no caller input reaches one.
[[noreturn]] void bug(const char* what);

}  // namespace halvane::raster
