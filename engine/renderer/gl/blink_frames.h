#pragma once
// The two pictures a blinking cursor moves between differ only in the
// cursor's band of rows. Once both have been drawn and read back, a blink
// hands the host the band kept for the picture it returns to instead of
// drawing again: on a software rasteriser every draw wakes each of its
// threads, twice a second for as long as the terminal sits idle.

#include <cstdint>
#include <optional>
#include <vector>

#include "renderer/damage.h"
#include "renderer/gl/renderer.h"

namespace halvane::renderer::gl {

// What decides the pixels of a frame that differs from the one before only
// in the cursor.
struct BlinkPicture {
  uint32_t width = 0, height = 0;
  Padding padding;
  Damage band;  // the cursor's rows in the target, the rows kept
  shaders::Uniforms uniforms;
  std::vector<shaders::CellText> under, over;  // the cursor's glyph lists

  // Every pixel alike.
  bool same_picture(const BlinkPicture& other) const;
  // Alike but for the cursor, inside one band.
  bool same_pair(const BlinkPicture& other) const;
};

class BlinkFrames {
 public:
  // The band's rows (as read back, bottom row first) to hand over for
  // `next`: kept when `next` is a picture kept and the host shows the other
  // of its pair; else null, and `next` is drawn.
  const std::vector<uint8_t>* kept(const BlinkPicture& next) const;
  // The host was handed what kept() gave for `next`.
  void showed_kept(const BlinkPicture& next);
  // A draw showed `picture`, whose band read back as `rows`.
  void showed_drawn(const BlinkPicture& picture, std::vector<uint8_t> rows);
  // A draw showed anything else (the cells changed): nothing kept is of use
  // any more.
  void forget();

 private:
  struct Kept {
    BlinkPicture picture;
    std::vector<uint8_t> rows;
  };
  std::vector<Kept> kept_;  // at most the two of one pair
  std::optional<size_t> shown_;
};

}  // namespace halvane::renderer::gl
