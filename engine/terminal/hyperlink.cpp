/*
 * Hashes, compares, copies and frees a page's hyperlink entries, whose strings are offsets into
 * the memory of the page that holds them. An entry therefore means nothing without its page, and
 * each method takes the page or pages to read from. dupe carries an entry to another page, and
 * free gives its strings back.
 */
#include "terminal/hyperlink.h"

#include <cstring>

#include "terminal/page.h"
#include "terminal/wyhash.h"

namespace halvane::terminal::hyperlink {
namespace {

std::string_view text(const Page& page, const size::OffsetSlice& slice) {
  if (slice.len == 0) return {};
  return {reinterpret_cast<const char*>(page.base() + slice.offset), slice.len};
}

uint64_t hash_length(uint64_t h, uint64_t len) {
  uint8_t bytes[8];
  // The length is written low byte first whatever the machine's byte order, so 258 becomes 2, 1
  // and then six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(len >> (8 * i));
  return wyhash(h, bytes, sizeof bytes);
}

// Copies a string into the page's string memory.
Result<size::OffsetSlice> copy_string(std::string_view s, Page& dst) {
  const auto chunks = dst.string_alloc.alloc(dst.base(), s.size());
  if (!chunks) return Error::OutOfMemory;
  if (!s.empty()) std::memcpy(dst.base() + *chunks, s.data(), s.size());
  return size::OffsetSlice{s.size(), *chunks};
}

}  // namespace

std::string_view PageEntry::uri_text(const Page& page) const { return text(page, uri); }

std::string_view PageEntry::id_text(const Page& page) const { return text(page, id.explicit_); }

bool PageEntry::eql(const PageEntry& a, const Page& page_a, const PageEntry& b, const Page& page_b) {
  if (a.kind != b.kind) return false;
  if (a.kind == IdKind::implicit) {
    // The kinds already match here, so the union member read on either side is the one that was
    // set.
    if (a.id.implicit != b.id.implicit) return false;
  } else if (a.id_text(page_a) != b.id_text(page_b)) {
    return false;
  }
  return a.uri_text(page_a) == b.uri_text(page_b);
}

// Chained over the id kind, the id and the uri, each string followed by its length.
uint64_t PageEntry::hash(const Page& page) const {
  const uint8_t kind_byte = static_cast<uint8_t>(kind);
  uint64_t h = wyhash(0, &kind_byte, 1);
  if (kind == IdKind::implicit) {
    uint8_t n[4];
    for (int i = 0; i < 4; ++i) n[i] = static_cast<uint8_t>(id.implicit >> (8 * i));
    h = wyhash(h, n, sizeof n);
  } else {
    const std::string_view s = id_text(page);
    h = hash_length(wyhash(h, s.data(), s.size()), s.size());
  }
  const std::string_view u = uri_text(page);
  return hash_length(wyhash(h, u.data(), u.size()), u.size());
}

Result<PageEntry> PageEntry::dupe(const Page& src, Page& dst) const {
  // Within one page the result shares the strings of this entry, so no second allocation exists to
  // be freed separately.
  if (&src == &dst) return *this;
  PageEntry copy = *this;
  const auto new_uri = copy_string(uri_text(src), dst);
  if (!new_uri) return Error::OutOfMemory;
  copy.uri = *new_uri;
  if (kind == IdKind::explicit_) {
    const auto new_id = copy_string(id_text(src), dst);
    if (!new_id) {
      // Without this the uri copied a moment ago would stay allocated in dst with no entry
      // pointing at it.
      dst.string_alloc.free(dst.base(), new_uri->offset, new_uri->len);
      return Error::OutOfMemory;
    }
    copy.id.explicit_ = *new_id;
  }
  return copy;
}

void PageEntry::free(Page& page) const {
  page.string_alloc.free(page.base(), uri.offset, uri.len);
  // An implicit id is a bare number in the same union, so reading it as a slice would free a bogus
  // range.
  if (kind == IdKind::explicit_) page.string_alloc.free(page.base(), id.explicit_.offset, id.explicit_.len);
}

}  // namespace halvane::terminal::hyperlink
