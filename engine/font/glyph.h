// A rendered glyph's place in its atlas and in its cell, and how a face
// glyph is fitted into the cell.
#pragma once

#include <cstdint>
#include <optional>

#include "font/metrics.h"

namespace halvane::font {

struct Glyph {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t offset_x = 0;  // cell's left edge to the bitmap's left edge
  int32_t offset_y = 0;  // cell's bottom edge up to the bitmap's top edge
  uint32_t atlas_x = 0;
  uint32_t atlas_y = 0;
  bool operator==(const Glyph&) const = default;

  // {width, height, x, y}: x and y the lower-left corner from the cell's, y up.
  struct Box {
    double width = 0, height = 0, x = 0, y = 0;
  };

  struct Constraint {
    enum class Size : uint8_t { none, fit, cover, fit_cover1, stretch };
    enum class Align : uint8_t { none, start, end, center, center1 };
    enum class Height : uint8_t { cell, icon };

    Size size = Size::none;
    Align align_horizontal = Align::none;
    Align align_vertical = Align::none;
    double pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
    double relative_width = 1, relative_height = 1, relative_x = 0, relative_y = 0;
    std::optional<double> max_xy_ratio;
    uint8_t max_constraint_width = 2;
    Height height = Height::cell;

    bool does_anything() const {
      return size != Size::none || align_horizontal != Align::none || align_vertical != Align::none;
    }
    Box constrain_inner(Box box, const Metrics& metrics, uint8_t constraint_width) const;
  };

  struct RenderOptions {
    Metrics grid_metrics;
    Constraint constraint;
    std::optional<uint8_t> cell_width;  // cells a drawn glyph spans
    uint8_t constraint_width = 1;       // cells a constrained face glyph may use
    bool thicken = false;
    uint8_t thicken_strength = 255;
  };
};

// The constraint emoji are drawn with: as large as the cell allows, centred.
Glyph::Constraint emoji_constraint();

}  // namespace halvane::font
