/*
 * Reads a tmux layout string into a tree of cells. parse_with_checksum compares the four hex
 * digits in front with the checksum of the rest, then parse_next descends through that rest. One
 * offset is shared by the whole descent, and each successful call leaves it just past its cell.
 */
#include "tmux/layout.h"

#include "tmux/number.h"

#include <new>

namespace halvane::vt::tmux::layout {
namespace {


// The number from `offset` up to the first of `stops`; offset moves to that byte.
bool number_until(std::string_view body, size_t& offset, std::string_view stops, uint64_t& out) {
  const size_t at = body.find_first_of(stops, offset);
  if (at == std::string_view::npos) return false;
  if (!parse_decimal(body.substr(offset, at - offset), out)) return false;
  offset = at;
  return true;
}

}  // namespace

// Rotates the 16-bit sum right by one bit, then adds the byte, modulo 65536. For "ab": 0x0061,
// rotated to 0x8030, plus 0x62 gives 0x8092.
uint16_t checksum(std::string_view body) {
  uint16_t c = 0;
  for (const char ch : body) {
    c = static_cast<uint16_t>((c >> 1) | ((c & 1u) << 15));
    c = static_cast<uint16_t>(c + static_cast<uint8_t>(ch));
  }
  return c;
}

Result<Layout> Layout::parse_with_checksum(std::string_view text) {
  if (text.size() < 5 || text[4] != ',') return Error::SyntaxError;
  const std::string_view body = text.substr(5);
  static constexpr char kHex[] = "0123456789abcdef";
  const uint16_t c = checksum(body);
  // Digits are lowercase with leading zeros kept, so an uppercase checksum does not match.
  // "e4dd,10x3,0,0,0" passes: the sum of "10x3,0,0,0" is 0xe4dd.
  const char want[4] = {kHex[(c >> 12) & 15], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
  if (text.substr(0, 4) != std::string_view(want, 4)) return Error::ChecksumMismatch;
  size_t offset = 0;
  auto root = parse_next(body, offset);
  if (!root) return root.error();
  // Text left over after the root cell makes the whole layout invalid.
  if (offset != body.size()) return Error::SyntaxError;
  return std::move(root.value());
}

Result<Layout> Layout::parse_next(std::string_view body, size_t& offset, size_t depth) {
  if (depth > kMaxDepth) return Error::SyntaxError;
  if (offset >= body.size()) return Error::SyntaxError;
  Layout cell;
  if (!number_until(body, offset, "x", cell.width)) return Error::SyntaxError;
  if (++offset >= body.size()) return Error::SyntaxError;
  if (!number_until(body, offset, ",", cell.height)) return Error::SyntaxError;
  ++offset;
  if (!number_until(body, offset, ",", cell.x)) return Error::SyntaxError;
  ++offset;
  // The byte that ends y selects the cell's kind. In "10x3,0,0{5x3,0,0,1,4x3,6,0,2}" it is "{", so
  // the root is horizontal and holds panes 1 and 2.
  if (!number_until(body, offset, ",{[", cell.y)) return Error::SyntaxError;
  const char delimiter = body[offset];
  if (delimiter == ',') {
    ++offset;
    size_t end = body.find_first_of(",}]", offset);
    // A pane that is the whole layout has no separator or bracket after its id.
    if (end == std::string_view::npos) end = body.size();
    if (!parse_decimal(body.substr(offset, end - offset), cell.pane_id)) return Error::SyntaxError;
    offset = end;
    cell.kind = Kind::pane;
    return cell;
  }
  cell.kind = delimiter == '{' ? Kind::horizontal : Kind::vertical;
  const char close = delimiter == '{' ? '}' : ']';
  try {
    for (;;) {
      ++offset;  // past the bracket or the separating ','
      auto child = parse_next(body, offset, depth + 1);
      if (!child) return child.error();
      cell.children.push_back(std::move(child.value()));
      if (offset >= body.size()) return Error::SyntaxError;
      if (body[offset] == ',') continue;
      if (body[offset] != close) return Error::SyntaxError;
      ++offset;
      break;
    }
    cell.children.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return cell;
}

}  // namespace halvane::vt::tmux::layout
