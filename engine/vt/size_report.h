// The replies to the size requests (XTWINOPS 14, 16, 18 and mode 2048) and
// to the title request (XTWINOPS 21).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvane::vt::size_report {

struct Size {
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint16_t rows = 0;
  uint16_t columns = 0;
};

enum class Style : uint8_t { in_band = 0, csi_14_t = 1, csi_16_t = 2, csi_18_t = 3 };

// Appends one reply; pixel sizes are cell size times grid size.
void encode(std::string& out, Style style, const Size& size);
// ESC ] l, the title unchanged, ESC \.
void encode_title(std::string& out, std::string_view title);

}  // namespace halvane::vt::size_report
