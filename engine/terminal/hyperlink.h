#pragma once
// Hyperlinks: the heap form the cursor holds, and the form a page interns,
// whose strings live in the page's string memory.

#include <cstdint>
#include <string>
#include <variant>

#include "terminal/error.h"
#include "terminal/size.h"

namespace halvane::terminal {

class Page;

// A hyperlink outside any page (the cursor's). An explicit id comes from the
// program; an implicit one is a number the screen picks.
struct Hyperlink {
  std::variant<std::string, uint32_t> id;
  std::string uri;
};

namespace hyperlink {

enum class IdKind : uint8_t { explicit_ = 0, implicit = 1 };

struct PageEntry {
  union Id {
    size::OffsetSlice explicit_;
    uint32_t implicit;
  };

  Id id{};
  IdKind kind = IdKind::explicit_;
  size::OffsetSlice uri;

  static PageEntry implicit_id(uint32_t number, size::OffsetSlice uri_in) {
    PageEntry e;
    e.kind = IdKind::implicit;
    e.id.implicit = number;
    e.uri = uri_in;
    return e;
  }

  // Entries of two different pages compare by their bytes.
  static bool eql(const PageEntry& a, const Page& page_a, const PageEntry& b, const Page& page_b);
  uint64_t hash(const Page& page) const;

  // Copies the strings into dst's string memory; the same page returns the entry.
  Result<PageEntry> dupe(const Page& src, Page& dst) const;
  void free(Page& page) const;

  std::string_view uri_text(const Page& page) const;
  std::string_view id_text(const Page& page) const;  // explicit ids only
};
static_assert(sizeof(PageEntry) == 40);

}  // namespace hyperlink
}  // namespace halvane::terminal
