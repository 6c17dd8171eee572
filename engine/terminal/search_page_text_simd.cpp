// Compiled once per vector target and chosen at run time. The scalar tails
// follow the same rules as the vector bodies, so every target gives the same
// text.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "terminal/search_page_text_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "terminal/search_page_text_simd.h"


HWY_BEFORE_NAMESPACE();
namespace halvane::terminal::search {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

RowExtent scan_row_to_text_impl(const uint64_t* cells, size_t n, char* out) {
  using namespace cell_bits;
  const hn::ScalableTag<uint64_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const size_t lanes = hn::Lanes(d);
  const auto zero = hn::Zero(d);
  const auto codepoint = hn::Set(d, kCodepoint);
  const auto space = hn::Set(d, kSpace);
  const auto no_text = hn::Set(d, kNoText);
  const auto not_ascii = hn::Set(d, kNotAscii);
  const auto blank_byte = hn::Set(d8, ' ');
  const auto zero_byte = hn::Zero(d8);
  // Lane k holds the cell index + 1 of the last cell with text seen in lane
  // k; later blocks always hold larger indexes, so no max is needed.
  auto last = zero;
  auto index = hn::Add(hn::Iota(d, 0), hn::Set(d, 1));
  const auto step = hn::Set(d, lanes);
  size_t first_special = n;
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto v = hn::LoadU(d, cells + i);
    const auto cp = hn::And(v, codepoint);
    const auto blank = hn::Or(hn::Eq(cp, zero), hn::Eq(cp, space));
    const auto text = hn::AndNot(blank, hn::Eq(hn::And(v, no_text), zero));
    last = hn::IfThenElse(text, index, last);
    index = hn::Add(index, step);
    if (first_special == n) {
      const intptr_t k = hn::FindFirstTrue(d, hn::Ne(hn::And(v, not_ascii), zero));
      if (k >= 0) first_special = i + static_cast<size_t>(k);
    }
    const auto bytes = hn::TruncateTo(d8, hn::ShiftRight<2>(v));
    hn::StoreU(hn::IfThenElse(hn::Eq(bytes, zero_byte), blank_byte, bytes), d8, reinterpret_cast<uint8_t*>(out + i));
  }
  size_t text_end = hn::GetLane(hn::MaxOfLanes(d, last));
  for (; i < n; ++i) {
    if (has_text(cells[i])) text_end = i + 1;
    if (first_special == n && !ascii(cells[i])) first_special = i;
    out[i] = ascii_byte(cells[i]);
  }
  return RowExtent{static_cast<uint16_t>(text_end), static_cast<uint16_t>(first_special)};
}

}  // namespace HWY_NAMESPACE
}  // namespace halvane::terminal::search
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvane::terminal::search {

HWY_EXPORT(scan_row_to_text_impl);

static_assert(sizeof(Cell) == sizeof(uint64_t));

RowExtent scan_row_to_text(const Cell* cells, uint16_t count, char* out) {
  return HWY_DYNAMIC_DISPATCH(scan_row_to_text_impl)(reinterpret_cast<const uint64_t*>(cells), count, out);
}

}  // namespace halvane::terminal::search
#endif
