// The grid's geometry in whole pixels: cell size, baseline, decoration and
// cursor positions, derived from the primary face and the adjust-* settings.
#pragma once

#include <cstdint>
#include <map>

#include "config/config.h"
#include "config/font_values.h"
#include "font/face.h"
#include "font/hash_feed.h"

namespace halvane::font {

struct Metrics {
  // Positions count down from the cell's top; face values up from its bottom.
  uint32_t cell_width = 1;
  uint32_t cell_height = 1;
  uint32_t cell_baseline = 0;
  uint32_t underline_position = 0;
  uint32_t underline_thickness = 1;
  uint32_t strikethrough_position = 0;
  uint32_t strikethrough_thickness = 1;
  int32_t overline_position = 0;
  uint32_t overline_thickness = 1;
  uint32_t box_thickness = 1;
  uint32_t cursor_thickness = 1;
  uint32_t cursor_height = 1;
  double icon_height = 1;
  double icon_height_single = 1;
  double face_width = 1;
  double face_height = 1;
  double face_y = 0;

  enum class Key : uint8_t {
    cell_width,
    cell_height,
    cell_baseline,
    underline_position,
    underline_thickness,
    strikethrough_position,
    strikethrough_thickness,
    overline_position,
    overline_thickness,
    box_thickness,
    cursor_thickness,
    cursor_height,
    icon_height,
    icon_height_single,
    face_width,
    face_height,
    face_y,
  };

  // A percentage factor (1 + N/100) or a number of pixels.
  using Modifier = config::MetricModifier;
  // Ordered by key, so modifiers apply and hash in key order.
  using ModifierSet = std::map<Key, Modifier>;

  static Metrics calc(const FaceMeasurements& face);
  void apply(const ModifierSet& modifiers);
  void apply_one(Key key, const Modifier& modifier);

  bool operator==(const Metrics&) const = default;
};

// The tag byte, then the payload: 4 bytes for pixels, the f64's 8 for a factor.
void hash_modifier(const Metrics::Modifier& modifier, HashFeed& feed);

// The modifiers of the configuration's adjust-* settings that are set.
Metrics::ModifierSet modifier_set(const config::Config& config);

}  // namespace halvane::font
