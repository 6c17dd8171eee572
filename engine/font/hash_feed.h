// Collects the bytes of a key and hashes them with wyhash (seed 0) at the
// end, which gives the same value as feeding a running wyhash state.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal/wyhash.h"

namespace halvane::font {

class HashFeed {
 public:
  void bytes(const void* data, size_t n) { bytes_.append(static_cast<const char*>(data), n); }
  template <typename T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  uint64_t finish() const { return terminal::wyhash(0, bytes_.data(), bytes_.size()); }
  const std::string& fed() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace halvane::font
