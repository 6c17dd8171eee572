#include "host/changed_rects.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace kavel::host {

namespace {

// What one more rectangle costs a compositor beyond its pixels (a pass over
// every surface beneath it), in pixels.
constexpr int64_t kRectCost = 64 * 64;

int64_t area(const PixelRect& r) { return int64_t(r.width) * r.height; }

// The pixels of a block of `n` (at most 16) that differ, as bits from the
// first pixel up: four pixels a compare where SSE2 is there.
uint32_t differing(const uint8_t* before, const uint8_t* after, uint32_t n) {
#if defined(__SSE2__)
  if (n == 16) {
    uint32_t same = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before) + i);
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after) + i);
      same |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)))) << (4 * i);
    }
    return ~same & 0xFFFFu;
  }
#endif
  uint32_t bits = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (std::memcmp(before + size_t(i) * 4, after + size_t(i) * 4, 4) != 0) bits |= 1u << i;
  return bits;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int32_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

}  // namespace

void ChangedRects::compare_row(uint32_t y, const uint8_t* before, const uint8_t* after, uint32_t width) {
  if (!open_.empty() && y != last_row_ + 1) end_pass();
  last_row_ = y;

  // The row's spans of changed pixels, skipping alike pixels 16 at a time.
  // Within a block that differs only its first and last changed pixels
  // matter: the pixels between lie closer than the gap that parts spans.
  spans_.clear();
  if (std::memcmp(before, after, size_t(width) * 4) != 0) {
    int32_t start = -1, last = -1;
    for (uint32_t x = 0; x < width; x += kBlock) {
      const uint32_t bits = differing(before + size_t(x) * 4, after + size_t(x) * 4, std::min(kBlock, width - x));
      if (bits == 0) continue;
      const uint32_t first = x + uint32_t(std::countr_zero(bits)), end = x + 31 - uint32_t(std::countl_zero(bits));
      if (start >= 0 && int32_t(first) - last <= kGap) {
        last = int32_t(end);
        continue;
      }
      if (start >= 0) spans_.push_back({start, int32_t(y), last + 1 - start, 1});
      start = int32_t(first);
      last = int32_t(end);
    }
    if (start >= 0) spans_.push_back({start, int32_t(y), last + 1 - start, 1});
  }

  // Each span grows the rectangles reaching down to it (joining them when
  // it touches several) or starts one; a rectangle no span reached is done.
  enum : uint8_t { untouched, touched, joined };
  std::vector<uint8_t>& state = state_;
  state.assign(open_.size(), untouched);
  const auto touches = [](const PixelRect& r, const PixelRect& s) {
    return s.x < r.x + r.width + kGap && r.x < s.x + s.width + kGap;
  };
  for (const PixelRect& s : spans_) {
    size_t hit = open_.size();
    for (size_t i = 0; i < open_.size(); ++i) {
      if (state[i] == joined || !touches(open_[i], s)) continue;
      if (hit == open_.size()) {
        hit = i;
        open_[i] = unite(open_[i], s);
      } else {
        open_[hit] = unite(open_[hit], open_[i]);
        state[i] = joined;
      }
    }
    if (hit == open_.size()) {
      open_.push_back(s);
      state.push_back(touched);
    } else {
      state[hit] = touched;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < open_.size(); ++i) {
    if (state[i] == touched) open_[kept++] = open_[i];
    else if (state[i] == untouched) closed_.push_back(open_[i]);
  }
  open_.resize(kept);
  if (closed_.size() > 4 * kMost) merge(closed_, kMost);
}

void ChangedRects::end_pass() {
  closed_.insert(closed_.end(), open_.begin(), open_.end());
  open_.clear();
}

void ChangedRects::add(const PixelRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  closed_.push_back(rect);
  if (closed_.size() > 4 * kMost) merge(closed_, kMost);
}

std::vector<PixelRect> ChangedRects::take() {
  end_pass();
  merge(closed_, kMost);
  return std::exchange(closed_, {});
}

void ChangedRects::merge(std::vector<PixelRect>& rects, size_t most) const {
  while (rects.size() > 1) {
    size_t best_i = 0, best_j = 1;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        // The pixels the merge draws that neither did (fewer when they overlap).
        const int64_t added = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
        if (added < best) {
          best = added;
          best_i = i;
          best_j = j;
        }
      }
    if (rects.size() <= most && best > kRectCost) return;
    rects[best_i] = unite(rects[best_i], rects[best_j]);
    rects.erase(rects.begin() + ptrdiff_t(best_j));
  }
}

}  // namespace kavel::host
