#pragma once
// The rectangles of a picture's pixels that changed, found by comparing its
// rows before and after a frame: what a compositor is told to draw again.
// A few rectangles a frame, so that one echoed key or a cursor move costs
// the compositor its cells, not whole rows; rectangles close together are
// merged where one larger rectangle is cheaper than two.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavel::host {

struct PixelRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

class ChangedRects {
 public:
  // At most this many rectangles come out of take().
  static constexpr size_t kMost = 16;

  // Row `y` of the picture, `width` 4-byte pixels before and after. Within
  // one pass rows come top to bottom.
  void compare_row(uint32_t y, const uint8_t* before, const uint8_t* after, uint32_t width);
  // The rows compared since the last end of a pass are done with: the next
  // row compared may lie anywhere.
  void end_pass();
  // A rectangle changed whole.
  void add(const PixelRect& rect);

  bool empty() const { return open_.empty() && closed_.empty(); }
  // What changed since the last take, merged; afterwards nothing has.
  std::vector<PixelRect> take();

 private:
  // Spans of changed pixels closer than this join into one.
  static constexpr int32_t kGap = 32;
  // Pixels compared at once; fewer than kGap, so a block's changed pixels
  // always join.
  static constexpr uint32_t kBlock = 16;
  static_assert(int32_t(kBlock) <= kGap);
  // Merges the pair that costs least to merge until at most `most` are
  // left and no merge costs less than drawing the pixels it adds is worth.
  void merge(std::vector<PixelRect>& rects, size_t most) const;

  std::vector<PixelRect> open_;    // reach the last row compared
  std::vector<PixelRect> closed_;  // end above it
  std::vector<PixelRect> spans_;   // the row being compared (scratch)
  std::vector<uint8_t> state_;     // what each open rectangle met in that row (scratch)
  uint32_t last_row_ = 0;
};

}  // namespace kavel::host
