/*
 * Builds terminal replies by appending escape sequences to the caller's string, so several can
 * gather in one buffer.
 */
#include "vt/size_report.h"

namespace halvane::vt::size_report {

// Grid and pixel sizes go out height first. With 24 rows, 80 columns and cells 8 wide and 16 high,
// in_band gives ESC [48;24;80;384;640t, where 384 is 24 * 16 and 640 is 80 * 8.
void encode(std::string& out, Style style, const Size& size) {
  // In 64 bits, so that the products never wrap.
  const uint64_t height = uint64_t{size.rows} * size.cell_height;
  const uint64_t width = uint64_t{size.columns} * size.cell_width;
  const auto number = [&out](uint64_t v) { out += std::to_string(v); };
  switch (style) {
    case Style::in_band:
      out += "\x1b[48;";
      number(size.rows);
      out += ';';
      number(size.columns);
      out += ';';
      number(height);
      out += ';';
      number(width);
      break;
    case Style::csi_14_t:
      out += "\x1b[4;";
      number(height);
      out += ';';
      number(width);
      break;
    case Style::csi_16_t:
      out += "\x1b[6;";
      number(size.cell_height);
      out += ';';
      number(size.cell_width);
      break;
    case Style::csi_18_t:
      out += "\x1b[8;";
      number(size.rows);
      out += ';';
      number(size.columns);
      break;
  }
  out += 't';
}

void encode_title(std::string& out, std::string_view title) {
  out += "\x1b]l";
  out += title;
  out += "\x1b\\";
}

}  // namespace halvane::vt::size_report
