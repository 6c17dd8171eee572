// tmux window layout strings. The input is read as a whole layout string,
// and again as a body given the checksum tmux would write, so the body's
// grammar is reached past the checksum. A parsed tree has splits of at least
// one child within the depth cap; written back out it parses to the same
// tree, that text is its own written form, and it is the body itself when
// no number has a leading zero. A wrong checksum always fails as one, and
// the cell read from the body alone agrees with the whole parse.
#include <cstdio>
#include <string>
#include <string_view>

#include "support/fuzz_support.h"
#include "tmux/layout.h"

namespace {

using halvane::vt::tmux::layout::checksum;
using halvane::vt::tmux::layout::Layout;
using halvane::Error;

std::string with_checksum(std::string_view body) {
  char sum[8];
  std::snprintf(sum, sizeof sum, "%04x", checksum(body));
  return std::string(sum) + "," + std::string(body);
}

// The body as tmux writes it for this tree.
void write(const Layout& cell, std::string& out) {
  out += std::to_string(cell.width) + "x" + std::to_string(cell.height) + "," + std::to_string(cell.x) + "," +
         std::to_string(cell.y);
  if (cell.kind == Layout::Kind::pane) {
    out += "," + std::to_string(cell.pane_id);
    return;
  }
  out += cell.kind == Layout::Kind::horizontal ? '{' : '[';
  for (size_t i = 0; i < cell.children.size(); ++i) {
    if (i > 0) out += ',';
    write(cell.children[i], out);
  }
  out += cell.kind == Layout::Kind::horizontal ? '}' : ']';
}

bool same(const Layout& a, const Layout& b) {
  if (a.width != b.width || a.height != b.height || a.x != b.x || a.y != b.y || a.kind != b.kind) return false;
  if (a.kind == Layout::Kind::pane) return a.pane_id == b.pane_id && a.children.empty() && b.children.empty();
  if (a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (!same(a.children[i], b.children[i])) return false;
  return true;
}

void check_tree(const Layout& cell, size_t depth) {
  FUZZ_CHECK(depth <= Layout::kMaxDepth);
  if (cell.kind == Layout::Kind::pane) {
    FUZZ_CHECK(cell.children.empty());
    return;
  }
  FUZZ_CHECK(cell.kind == Layout::Kind::horizontal || cell.kind == Layout::Kind::vertical);
  FUZZ_CHECK(!cell.children.empty());
  for (const Layout& child : cell.children) check_tree(child, depth + 1);
}

// True when no number of the text has a leading zero: then a body that
// parses is exactly the one written from its tree.
bool canonical_numbers(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const bool starts = i == 0 || text[i - 1] < '0' || text[i - 1] > '9';
    if (starts && text[i] == '0' && text[i + 1] >= '0' && text[i + 1] <= '9') return false;
  }
  return true;
}

void check_parsed(const Layout& root, std::string_view from) {
  check_tree(root, 0);
  std::string body;
  write(root, body);
  if (canonical_numbers(from)) FUZZ_CHECK(body == from);
  auto again = Layout::parse_with_checksum(with_checksum(body));
  FUZZ_CHECK(again);
  FUZZ_CHECK(same(root, *again));
  std::string body2;
  write(*again, body2);
  FUZZ_CHECK(body2 == body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto whole = Layout::parse_with_checksum(text)) {
    check_parsed(*whole, text.substr(5));
    // Any other checksum fails as one, before the body is read.
    std::string other(text);
    other[0] = other[0] == '0' ? '1' : '0';
    auto bad = Layout::parse_with_checksum(other);
    FUZZ_CHECK(!bad && bad.error() == Error::ChecksumMismatch);
  } else {
    const Error e = whole.error();
    FUZZ_CHECK(e == Error::SyntaxError || e == Error::ChecksumMismatch || e == Error::OutOfMemory);
  }

  // The input as a body, checksum given: the whole parse and the first cell agree.
  auto summed = Layout::parse_with_checksum(with_checksum(text));
  size_t offset = 0;
  auto first = Layout::parse_next(text, offset);
  FUZZ_CHECK(offset <= text.size());
  if (first) {
    check_tree(*first, 0);
    if (offset == text.size()) {
      FUZZ_CHECK(summed && same(*first, *summed));
    } else {
      FUZZ_CHECK(!summed && summed.error() == Error::SyntaxError);
    }
  } else {
    FUZZ_CHECK(!summed && summed.error() == first.error());
  }
  if (summed) check_parsed(*summed, text);
  return 0;
}
