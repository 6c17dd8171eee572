/*
 * Gives each attribute tag its text name by using the tag's number as an index into a table.
 */
#include "terminal/sgr.h"

#include <iterator>

namespace halvane::terminal::sgr {

const char* tag_name(Attribute::Tag tag) {
  static constexpr const char* kNames[] = {
      "unset", "unknown", "bold", "reset_bold", "italic", "reset_italic", "faint", "underline",
      "underline_color", "256_underline_color", "reset_underline_color", "overline", "reset_overline", "blink",
      "reset_blink", "inverse", "reset_inverse", "invisible", "reset_invisible", "strikethrough",
      "reset_strikethrough", "direct_color_fg", "direct_color_bg", "8_bg", "8_fg", "reset_fg", "reset_bg",
      "8_bright_bg", "8_bright_fg", "256_bg", "256_fg",
  };
  // Catches a tag added at the end without a name, but not two names swapped, so the table must
  // follow the enum's order by hand.
  static_assert(std::size(kNames) == static_cast<size_t>(Attribute::Tag::fg_256) + 1, "one name per tag");
  return kNames[static_cast<int>(tag)];
}

}  // namespace halvane::terminal::sgr
