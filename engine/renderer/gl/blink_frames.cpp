/*
 * Remembers the cursor rows of up to two pictures and which of them the host shows, so that a
 * blink can be answered without a draw. The caller asks kept() first, then reports what happened
 * through showed_kept, showed_drawn or forget; skipping that report would leave shown_ naming the
 * wrong picture.
 */
#include "renderer/gl/blink_frames.h"

#include <cstring>

namespace halvane::renderer::gl {
namespace {

bool same_cells(const std::vector<shaders::CellText>& a, const std::vector<shaders::CellText>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool same_padding(const Padding& a, const Padding& b) {
  return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

}  // namespace

// Copies the other side's cursor fields over its own before comparing, so only the remaining
// uniforms can differ. The glyph lists are deliberately left out.
bool BlinkPicture::same_pair(const BlinkPicture& o) const {
  shaders::Uniforms mine = uniforms;
  mine.cursor_pos = o.uniforms.cursor_pos;
  mine.cursor_color = o.uniforms.cursor_color;
  mine.cursor_wide = o.uniforms.cursor_wide;
  return width == o.width && height == o.height && same_padding(padding, o.padding) &&
         band == o.band && std::memcmp(&mine, &o.uniforms, sizeof mine) == 0;
}

bool BlinkPicture::same_picture(const BlinkPicture& o) const {
  return same_pair(o) && std::memcmp(&uniforms, &o.uniforms, sizeof uniforms) == 0 && same_cells(under, o.under) &&
         same_cells(over, o.over);
}

const std::vector<uint8_t>* BlinkFrames::kept(const BlinkPicture& next) const {
  if (!shown_) return nullptr;
  for (size_t i = 0; i < kept_.size(); ++i) {
    // The picture on screen must be of the same pair, because only the band is handed over and the
    // rows outside it have to be right already.
    if (i != *shown_ && kept_[i].picture.same_picture(next) && kept_[*shown_].picture.same_pair(next)) {
      return &kept_[i].rows;
    }
  }
  return nullptr;
}

void BlinkFrames::showed_kept(const BlinkPicture& next) {
  for (size_t i = 0; i < kept_.size(); ++i)
    if (kept_[i].picture.same_picture(next)) shown_ = i;
}

void BlinkFrames::showed_drawn(const BlinkPicture& picture, std::vector<uint8_t> rows) {
  // Checking the first entry is enough, since both entries belong to one pair.
  if (!kept_.empty() && !kept_.front().picture.same_pair(picture)) forget();
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].picture.same_picture(picture)) {
      kept_[i].rows = std::move(rows);
      shown_ = i;
      return;
    }
  }
  // A third picture of the pair (the cursor moved inside the band) takes
  // the place of the one not shown.
  if (kept_.size() == 2) kept_.erase(kept_.begin() + (shown_ == size_t{0} ? 1 : 0));
  kept_.push_back({picture, std::move(rows)});
  shown_ = kept_.size() - 1;
}

void BlinkFrames::forget() {
  kept_.clear();
  shown_.reset();
}

}  // namespace halvane::renderer::gl
