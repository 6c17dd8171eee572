// Reads big-endian fields of an OpenType table, failing instead of reading
// past its end.
#pragma once

#include <cstdint>
#include <string_view>

namespace halvane::font::opentype {

// A read that does not fit changes neither its output nor the position, so reads can be chained
// with && and stop at the first failure. The reader holds only a view, so the bytes must outlive
// it.
class BigEndianReader {
 public:
  explicit BigEndianReader(std::string_view bytes) : bytes_(bytes) {}

  bool u16(uint16_t& out) {
    if (!has(2)) return false;
    out = uint16_t(byte(0) << 8 | byte(1));
    pos_ += 2;
    return true;
  }
  bool i16(int16_t& out) {
    uint16_t raw;
    if (!u16(raw)) return false;
    out = int16_t(raw);
    return true;
  }
  bool u32(uint32_t& out) {
    if (!has(4)) return false;
    out = uint32_t(byte(0)) << 24 | uint32_t(byte(1)) << 16 | uint32_t(byte(2)) << 8 | byte(3);
    pos_ += 4;
    return true;
  }
  bool skip(size_t n) {
    if (!has(n)) return false;
    pos_ += n;
    return true;
  }
  bool seek(size_t pos) {
    // The end itself is a valid position; a field read from there then fails.
    if (pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  size_t pos() const { return pos_; }
  size_t size() const { return bytes_.size(); }

 private:
  // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + n could for a huge
  // n.
  bool has(size_t n) const { return bytes_.size() - pos_ >= n; }
  uint8_t byte(size_t at) const { return uint8_t(bytes_[pos_ + at]); }
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Fixed-offset reads for tables whose leading part has been length-checked.
inline uint16_t be_u16(std::string_view bytes, size_t at) {
  // The caller guarantees at + 1 is in range.
  return uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
}
inline int16_t be_i16(std::string_view bytes, size_t at) { return int16_t(be_u16(bytes, at)); }

}  // namespace halvane::font::opentype
