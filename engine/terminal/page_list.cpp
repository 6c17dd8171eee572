#include "terminal/page_list.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/log.h"

namespace halvane::terminal {

constexpr uint64_t kStdBlock = PageBlockPool::kBlockSize;

// ---------------------------------------------------------------- pools

Status PageList::MemoryPool::init(Allocator& general, PageAllocator& page_alloc, size_t preheat) {
  alloc = &general;
  nodes.set_allocator(general);
  pins.set_allocator(general);
  pages.set_allocator(page_alloc);
  if (!nodes.preheat(preheat) || !pages.preheat(preheat) || !pins.preheat(8)) {
    deinit();
    return Error::OutOfMemory;
  }
  return {};
}

void PageList::MemoryPool::deinit() {
  pages.release();
  nodes.release();
  pins.release();
}

// ---------------------------------------------------------------- structure

uint64_t PageList::block_bytes(const Page& page) { return page.memory.len <= kStdBlock ? kStdBlock : page.memory.len; }

Capacity PageList::standard_capacity() const {
  if (const auto adjusted = std_capacity.adjust(cols)) return *adjusted;
  Capacity c = std_capacity;
  c.cols = cols;
  return c;
}

namespace {

// The larger room of each kind; cols and rows from `a`.
Capacity larger_room(Capacity a, const Capacity& b) {
  a.styles = std::max(a.styles, b.styles);
  a.hyperlink_bytes = std::max(a.hyperlink_bytes, b.hyperlink_bytes);
  a.grapheme_bytes = std::max(a.grapheme_bytes, b.grapheme_bytes);
  a.string_bytes = std::max(a.string_bytes, b.string_bytes);
  return a;
}

bool same_room(const Capacity& a, const Capacity& b) {
  return a.styles == b.styles && a.hyperlink_bytes == b.hyperlink_bytes && a.grapheme_bytes == b.grapheme_bytes &&
         a.string_bytes == b.string_bytes;
}

uint64_t pages_for(uint64_t rows, uint64_t rows_per_page) { return rows == 0 ? 0 : (rows - 1) / rows_per_page + 1; }

}  // namespace

// A page with more room for styles, graphemes or hyperlinks, in a standard
// block: it pays for the room in rows. Bounded so that it keeps at least half
// the rows of a standard page and the active area needs no more pages than
// with standard ones (the floor of the scrollback limit counts those). Being
// a standard block, it is counted, pooled and recycled as every other page.
std::optional<Capacity> PageList::roomy_capacity(const Capacity& room) const {
  const auto standard = std_capacity.adjust(cols);
  if (!standard) return std::nullopt;  // pages this wide are oversized anyway
  const auto fitted = room.fit_block(cols, kStdBlock);
  if (!fitted) return std::nullopt;
  if (uint64_t{fitted->rows} * 2 < standard->rows) return std::nullopt;
  if (pages_for(rows, fitted->rows) > pages_for(rows, standard->rows)) return std::nullopt;
  return *fitted;
}

// What growth lays out a new page for: with the room earlier pages had to
// grow to, so that output with many styles pays for the growth once and not
// on every page.
Capacity PageList::new_page_capacity() const {
  if (!same_room(start_room_, std_capacity)) {
    if (const auto roomy = roomy_capacity(start_room_)) return *roomy;
  }
  return standard_capacity();
}

// Whether a page now has more room of some kind than any page before it.
bool PageList::raise_peak_room(const Capacity& grown) {
  const Capacity peak = larger_room(peak_room_, grown);
  if (same_room(peak, peak_room_)) return false;
  peak_room_ = peak;
  return true;
}

// The room new pages start with: all that pages grew to, while it fits a
// standard block. When it no longer does, the kind that just grew wins and
// the others start standard again: the output now needs that kind, and room
// it no longer uses must not cost every new page a copy to grow.
void PageList::learn_start_room(const Capacity& grown, CapacityField field) {
  const Capacity start = larger_room(start_room_, grown);
  if (roomy_capacity(start)) {
    start_room_ = start;
    return;
  }
  Capacity alone = std_capacity;
  switch (field) {
    case CapacityField::styles: alone.styles = grown.styles; break;
    case CapacityField::hyperlink_bytes: alone.hyperlink_bytes = grown.hyperlink_bytes; break;
    case CapacityField::grapheme_bytes: alone.grapheme_bytes = grown.grapheme_bytes; break;
    case CapacityField::string_bytes: alone.string_bytes = grown.string_bytes; break;
  }
  if (roomy_capacity(alone)) start_room_ = alone;
}

uint64_t PageList::min_max_bytes_for(uint16_t cols, uint16_t rows) {
  const auto adjusted = std_capacity.adjust(cols);
  const uint64_t per_page = adjusted ? adjusted->rows : std_capacity.rows;
  if (per_page == 0) return 0;
  if (rows <= per_page) return 2 * kStdBlock;
  return ((rows - 1) / per_page + 2) * kStdBlock;
}

// The node is not linked and page_bytes is left to the caller.
Result<PageList::Node*> PageList::create_page(const Capacity& capacity, uint64_t& serial) {
  const auto layout = PageLayout::for_capacity(capacity);
  if (!layout) return layout.error();
  Node* node = pool.nodes.take();
  if (node == nullptr) return Error::OutOfMemory;
  const bool pooled = layout->total_size <= kStdBlock;
  std::byte* block = pooled ? pool.pages.take() : pool.pages.allocator().allocate(layout->total_size);
  if (block == nullptr) {
    pool.nodes.give(node);
    return Error::OutOfMemory;
  }
  auto page = Page::init(block, pooled ? kStdBlock : layout->total_size, capacity, 0);
  if (!page) {
    if (pooled) {
      pool.pages.give(block);
    } else {
      pool.pages.allocator().free(block, layout->total_size);
    }
    pool.nodes.give(node);
    return page.error();
  }
  *node = Node{nullptr, nullptr, *page, serial++};
  return node;
}

// Zeroes a page's block for reuse by handing all its memory back to the page
// allocator: a block kept for reuse holds no resident memory, and parts of it
// never written are not faulted in to be zeroed.
void PageList::zero_block(const Page& page) { pool.pages.allocator().zero(page.memory.ptr, page.memory.len); }

// All but the cells and the sets' items (which a set writes as it hands
// their ids out), for a block whose next page takes its rows as stale and is
// laid out at once: the structures by plain writes; the two chunk areas,
// large and rarely written, by handing their memory back to the page
// allocator, unless nothing was ever allocated from them (they are zero and
// not resident still).
void PageList::zero_block_but_cells(const Page& page) {
  std::byte* block = page.memory.ptr;
  const auto layout = PageLayout::for_capacity(page.capacity);
  if (!layout) {
    std::memset(block, 0, page.memory.len);
    return;
  }
  const uint64_t c0 = layout->cells_start;
  const uint64_t c1 = layout->cells_start + layout->cells_size;
  const uint64_t i0 = layout->styles_start + layout->styles_layout.items_start;
  const uint64_t i1 = layout->styles_start + layout->styles_layout.total_size;
  const uint64_t g0 = layout->grapheme_alloc_start + layout->grapheme_alloc_layout.chunks_start;
  const uint64_t g1 = layout->grapheme_alloc_start + layout->grapheme_alloc_layout.total_size;
  const uint64_t s0 = layout->string_alloc_start + layout->string_alloc_layout.chunks_start;
  const uint64_t s1 = layout->string_alloc_start + layout->string_alloc_layout.total_size;
  const uint64_t h0 = layout->hyperlink_set_start + layout->hyperlink_set_layout.items_start;
  const uint64_t h1 = layout->hyperlink_set_start + layout->hyperlink_set_layout.total_size;
  PageAllocator& alloc = pool.pages.allocator();
  const auto zero = [block](uint64_t from, uint64_t to) { std::memset(block + from, 0, to - from); };
  zero(0, c0);
  zero(c1, i0);
  zero(i1, g0);
  if (page.grapheme_alloc.used) alloc.zero(block + g0, g1 - g0);
  zero(g1, s0);
  if (page.string_alloc.used) alloc.zero(block + s0, s1 - s0);
  zero(s1, h0);
  zero(h1, page.memory.len);
}

void PageList::populate_cells(const Page& page) {
  pool.pages.allocator().populate(page.memory.ptr + page.cells.offset,
                                  size_t{page.capacity.rows} * page.capacity.cols * sizeof(Cell));
}

void PageList::destroy_node(Node* node) {
  Page& page = node->page;
  page_bytes -= block_bytes(page);
  if (page.memory.len <= kStdBlock) {
    zero_block(page);
    pool.pages.give(page.memory.ptr);
  } else {
    pool.pages.allocator().free(page.memory.ptr, page.memory.len);
  }
  pool.nodes.give(node);
}

Result<PageList::Node*> PageList::new_page(const Capacity& capacity) {
  auto node = create_page(capacity, next_serial);
  if (!node) return node.error();
  page_bytes += block_bytes((*node)->page);
  return *node;
}

void PageList::insert_after(Node* at, Node* node) {
  node->prev = at;
  node->next = at->next;
  if (at->next != nullptr) {
    at->next->prev = node;
  } else {
    last = node;
  }
  at->next = node;
}

Result<PageList::InitPages> PageList::init_pages(uint64_t& serial) {
  const Capacity capacity = standard_capacity();
  InitPages result;
  uint64_t remaining = rows;
  while (remaining > 0) {
    auto node = create_page(capacity, serial);
    if (!node) {
      for (Node* n = result.first; n != nullptr;) {
        Node* next = n->next;
        if (n->page.memory.len > kStdBlock) pool.pages.allocator().free(n->page.memory.ptr, n->page.memory.len);
        n = next;
      }
      return node.error();
    }
    Node* n = *node;
    n->page.size.rows = static_cast<uint16_t>(std::min<uint64_t>(remaining, capacity.rows));
    n->prev = result.last;
    if (result.last != nullptr) result.last->next = n;
    if (result.first == nullptr) result.first = n;
    result.last = n;
    result.page_bytes += block_bytes(n->page);
    remaining -= n->page.size.rows;
  }
  return result;
}

Status PageList::init(Allocator& general, PageAllocator& page_alloc, uint16_t cols_in, uint16_t rows_in,
                      uint64_t max_bytes) {
  cols = cols_in;
  rows = rows_in;
  if (const Status st = pool.init(general, page_alloc, 4); !st) return st;
  uint64_t serial = 0;
  auto pages = init_pages(serial);
  if (!pages) {
    pool.deinit();
    return pages.error();
  }
  first = pages->first;
  last = pages->last;
  min_max_bytes = min_max_bytes_for(cols, rows);
  auto vp = track_pin(Pin{first, 0, 0, false});
  if (!vp) {
    first = last = nullptr;
    tracked_pins.clear();
    pool.deinit();
    return vp.error();
  }
  viewport_pin = *vp;
  next_serial = serial;
  min_serial = 0;
  page_bytes = pages->page_bytes;
  explicit_max_bytes = max_bytes;
  total_rows = rows;
  viewport_pin_row.reset();
  viewport = Viewport::active;
  return {};
}

void PageList::deinit() {
  tracked_pins.clear();
  for (Node* n = first; n != nullptr; n = n->next) {
    if (n->page.memory.len > kStdBlock) pool.pages.allocator().free(n->page.memory.ptr, n->page.memory.len);
  }
  first = last = nullptr;
  viewport_pin = nullptr;
  pool.deinit();
}

// The new pages are made before the old ones go, so a failure leaves the
// list and every tracked pin as they were.
Status PageList::reset() {
  uint64_t serial = next_serial;
  auto pages = init_pages(serial);
  if (!pages) return pages.error();
  min_serial = next_serial;
  next_serial = serial;
  for (Node* n = first; n != nullptr;) {
    Node* next = n->next;
    if (n->page.memory.len > kStdBlock) {
      pool.pages.allocator().free(n->page.memory.ptr, n->page.memory.len);
    } else {
      pool.pages.drop(n->page.memory.ptr);
    }
    pool.nodes.give(n);
    n = next;
  }
  // Keep no more page memory than the new active area uses.
  pool.pages.release_free();
  first = pages->first;
  last = pages->last;
  page_bytes = pages->page_bytes;
  total_rows = rows;
  for (Pin* p : tracked_pins) *p = Pin{first, 0, 0, true};
  if (viewport_pin != nullptr) viewport_pin->garbage = false;
  viewport = Viewport::active;
  viewport_pin_row.reset();
  // A fresh start: new pages have the standard room again.
  peak_room_ = start_room_ = std_capacity;
  return {};
}

// ---------------------------------------------------------------- growth

// A page copied to a larger one takes a new serial, so serials need not rise
// along the list: the bound never passes the lowest serial still in the list.
void PageList::raise_min_serial(uint64_t candidate) {
  uint64_t lowest = candidate;
  for (Node* n = first; n != nullptr; n = n->next) lowest = std::min(lowest, n->serial);
  min_serial = std::max(min_serial, lowest);
}

Result<PageList::Node*> PageList::grow() {
  Page& tail = last->page;
  if (tail.size.rows < tail.capacity.rows) {
    tail.take_stale_rows(static_cast<uint16_t>(tail.size.rows + 1));
    ++tail.size.rows;
    ++total_rows;
    return static_cast<Node*>(nullptr);
  }
  const Capacity capacity = new_page_capacity();

  if (first != nullptr && first != last && page_bytes + kStdBlock > max_size()) {
    Node* old = first;
    first = old->next;
    first->prev = nullptr;
    const uint64_t pruned_rows = old->page.size.rows;
    total_rows -= pruned_rows;
    if (total_rows + 1 < rows) {
      // Pruning would cut into the active area: grow past the maximum instead.
      old->next = first;
      first->prev = old;
      first = old;
      total_rows += pruned_rows;
    } else {
      if (viewport == Viewport::pin && viewport_pin_row) {
        if (*viewport_pin_row < pruned_rows) {
          viewport = Viewport::top;
        } else {
          *viewport_pin_row -= pruned_rows;
        }
      }
      for (Pin* p : tracked_pins) {
        if (p->node == old) *p = Pin{first, 0, 0, true};
      }
      viewport_pin->garbage = false;
      raise_min_serial(old->serial + 1);

      const auto layout = PageLayout::for_capacity(capacity);
      if (old->page.memory.len <= kStdBlock && layout && layout->total_size <= kStdBlock) {
        // Steady state: the oldest block becomes the newest page. Laid out
        // the same, its cells are blanked row by row as the page takes them,
        // each just before it is written: zeroing the whole block at once
        // costs a pass over memory long out of the caches.
        std::byte* block = old->page.memory.ptr;
        const auto old_layout = PageLayout::for_capacity(old->page.capacity);
        const bool same_cells = old_layout && old_layout->cells_start == layout->cells_start &&
                                old_layout->cells_size == layout->cells_size;
        if (same_cells) {
          zero_block_but_cells(old->page);
        } else {
          zero_block(old->page);
        }
        auto page = Page::init(block, kStdBlock, capacity, 1);
        if (page) {
          old->page = *page;
          if (same_cells) {
            old->page.stale_rows_from = 0;
            old->page.take_stale_rows(1);
          } else {
            populate_cells(old->page);
          }
          old->prev = last;
          old->next = nullptr;
          last->next = old;
          last = old;
          ++total_rows;
          old->serial = next_serial++;
          return old;
        }
      }
      destroy_node(old);
    }
  }

  auto node = create_page(capacity, next_serial);
  if (!node) return node.error();
  Node* n = *node;
  populate_cells(n->page);
  n->page.size.rows = 1;
  n->prev = last;
  last->next = n;
  last = n;
  page_bytes += block_bytes(n->page);
  ++total_rows;
  return n;
}

namespace {

template <class T>
Result<T> grown(T value, T standard) {
  constexpr T max = std::numeric_limits<T>::max();
  constexpr T top_bit = T{1} << (sizeof(T) * 8 - 1);
  if (value == max) return Error::OutOfSpace;
  if (value >= top_bit) return max;
  // Doubling nothing gives nothing: an empty structure starts at the standard size.
  if (value == 0) return standard;
  return static_cast<T>(value * 2);
}

template <class T>
Status grow_field(T& field, T standard) {
  const auto v = grown(field, standard);
  if (!v) return v.error();
  field = *v;
  return {};
}

}  // namespace

Result<PageList::Node*> PageList::increase_capacity(Node* node, std::optional<CapacityField> field) {
  Capacity capacity = node->page.capacity;
  if (field) {
    Status st;
    switch (*field) {
      case CapacityField::styles: st = grow_field(capacity.styles, std_capacity.styles); break;
      case CapacityField::hyperlink_bytes:
        st = grow_field(capacity.hyperlink_bytes, std_capacity.hyperlink_bytes);
        break;
      case CapacityField::grapheme_bytes: st = grow_field(capacity.grapheme_bytes, std_capacity.grapheme_bytes); break;
      case CapacityField::string_bytes: st = grow_field(capacity.string_bytes, std_capacity.string_bytes); break;
    }
    if (!st) return st.error();
    if (const auto layout = PageLayout::for_capacity(capacity); !layout) return Error::OutOfSpace;
  }
  // Once per growth of the list's room, not for every page that grows as
  // far as one did before.
  if (field && raise_peak_room(capacity)) {
    log::info("page_list", "adjusting page capacity=%s", capacity.format().c_str());
  }

  auto created = create_page(capacity, next_serial);
  if (!created) return created.error() == Error::OutOfSpace ? Error::OutOfSpace : Error::OutOfMemory;
  Node* fresh = *created;
  page_bytes += block_bytes(fresh->page);
  Page& old_page = node->page;
  Page& new_page = fresh->page;
  new_page.size = old_page.size;
  for (uint16_t y = 0; y < old_page.size.rows; ++y) {
    const Status st =
        new_page.clone_partial_row_from(old_page, new_page.get_row(y), old_page.get_row(y), 0, old_page.size.cols);
    if (!st) {
      // Every field of the new page is at least the old one; a failure here
      // means the page structures are broken.
      log::err("page_list", "increaseCapacity clone failed err=error.%s", error_name(st.error()));
      log::err(nullptr, "unexpected clone failure");
      std::abort();
    }
  }
  new_page.dirty = old_page.dirty;
  for (Pin* p : tracked_pins) {
    if (p->node == node) p->node = fresh;
  }
  fresh->prev = node->prev;
  fresh->next = node->next;
  if (fresh->prev != nullptr) fresh->prev->next = fresh;
  if (fresh->next != nullptr) fresh->next->prev = fresh;
  if (first == node) first = fresh;
  if (last == node) last = fresh;
  destroy_node(node);
  if (field) learn_start_room(capacity, *field);
  return fresh;
}

// ---------------------------------------------------------------- pins and points

Result<PageList::Pin*> PageList::track_pin(const Pin& value) {
  Pin* p = pool.pins.take();
  if (p == nullptr) return Error::OutOfMemory;
  *p = value;
  try {
    tracked_pins.insert(p);
  } catch (const std::bad_alloc&) {
    pool.pins.give(p);
    return Error::OutOfMemory;
  }
  return p;
}

void PageList::untrack_pin(Pin* p) {
  if (p == viewport_pin) return;
  if (tracked_pins.erase(p) > 0) pool.pins.give(p);
}

PageList::Pin PageList::active_top() const {
  Node* node = last;
  uint64_t remaining = rows;
  while (remaining > node->page.size.rows && node->prev != nullptr) {
    remaining -= node->page.size.rows;
    node = node->prev;
  }
  return Pin{node, static_cast<uint16_t>(node->page.size.rows - std::min<uint64_t>(remaining, node->page.size.rows)), 0,
             false};
}

PageList::Pin PageList::get_top_left(Point::Tag tag) const {
  switch (tag) {
    case Point::Tag::screen:
    case Point::Tag::history: return Pin{first, 0, 0, false};
    case Point::Tag::active: return active_top();
    case Point::Tag::viewport:
      switch (viewport) {
        case Viewport::active: return active_top();
        case Viewport::top: return Pin{first, 0, 0, false};
        case Viewport::pin: return *viewport_pin;
      }
  }
  return Pin{first, 0, 0, false};
}

std::optional<PageList::Pin> PageList::get_bottom_right(Point::Tag tag) const {
  switch (tag) {
    case Point::Tag::active:
    case Point::Tag::screen:
      return Pin{last, static_cast<uint16_t>(last->page.size.rows - 1), static_cast<uint16_t>(last->page.size.cols - 1),
                 false};
    case Point::Tag::history: {
      const Pin top = active_top();
      if (top.y > 0) {
        return Pin{top.node, static_cast<uint16_t>(top.y - 1), static_cast<uint16_t>(top.node->page.size.cols - 1),
                   false};
      }
      Node* prev = top.node->prev;
      if (prev == nullptr) return std::nullopt;
      return Pin{prev, static_cast<uint16_t>(prev->page.size.rows - 1), static_cast<uint16_t>(prev->page.size.cols - 1),
                 false};
    }
    case Point::Tag::viewport: {
      const Pin top = get_top_left(Point::Tag::viewport);
      Pin br = top.down_overflow(rows == 0 ? 0 : rows - 1).pin;
      br.x = static_cast<uint16_t>(br.node->page.size.cols - 1);
      return br;
    }
  }
  return std::nullopt;
}

namespace {

// Built in place: a pin assembled in a temporary and copied out stalls the
// loads that follow on every call. Clang 14 (the fuzz build) lacks the
// parenthesised form of aggregate initialisation and builds a temporary.
std::optional<PageList::Pin> pin_at(PageList::Node* node, uint16_t y, uint16_t x) {
#if __cpp_aggregate_paren_init >= 201902L
  return std::optional<PageList::Pin>(std::in_place, node, y, x, false);
#else
  return PageList::Pin{node, y, x, false};
#endif
}

}  // namespace

std::optional<PageList::Pin> PageList::pin(const Point& point) const {
  if (point.coord.x >= cols) return std::nullopt;
  const Pin top = get_top_left(point.tag);
  const auto x = static_cast<uint16_t>(point.coord.x);
  const uint64_t y = top.y + uint64_t{point.coord.y};
  if (y < top.node->page.size.rows) return pin_at(top.node, static_cast<uint16_t>(y), x);
  const Pin::Overflow below = top.down_overflow(point.coord.y);
  if (below.overflow > 0) return std::nullopt;
  return pin_at(below.pin.node, below.pin.y, x);
}

std::optional<Point> PageList::point_from_pin(Point::Tag tag, const Pin& p) const {
  const Pin top = get_top_left(tag);
  Point result{tag, {p.x, 0}};
  if (p.node == top.node) {
    if (p.y < top.y) return std::nullopt;
    result.coord.y = p.y - top.y;
    return result;
  }
  uint64_t y = top.node->page.size.rows - top.y;
  for (Node* n = top.node->next; n != nullptr; n = n->next) {
    if (n == p.node) {
      result.coord.y = static_cast<uint32_t>(y + p.y);
      return result;
    }
    y += n->page.size.rows;
  }
  return std::nullopt;
}

PageList::Pin::Overflow PageList::Pin::down_overflow(uint64_t n) const {
  const uint64_t below = node->page.size.rows - y - 1;
  if (n <= below) return {Pin{node, static_cast<uint16_t>(y + n), x, false}, 0};
  uint64_t k = n - below;
  Node* m = node;
  while (m->next != nullptr) {
    m = m->next;
    if (m->page.size.rows >= k) return {Pin{m, static_cast<uint16_t>(k - 1), x, false}, 0};
    k -= m->page.size.rows;
  }
  return {Pin{m, static_cast<uint16_t>(m->page.size.rows - 1), x, false}, k};
}

PageList::Pin::Overflow PageList::Pin::up_overflow(uint64_t n) const {
  if (n <= y) return {Pin{node, static_cast<uint16_t>(y - n), x, false}, 0};
  uint64_t k = n - y;
  Node* m = node;
  while (m->prev != nullptr) {
    m = m->prev;
    if (m->page.size.rows >= k) return {Pin{m, static_cast<uint16_t>(m->page.size.rows - k), x, false}, 0};
    k -= m->page.size.rows;
  }
  return {Pin{m, 0, x, false}, k};
}

std::optional<PageList::Pin> PageList::Pin::down(uint64_t n) const {
  const Overflow r = down_overflow(n);
  if (r.overflow > 0) return std::nullopt;
  return r.pin;
}

std::optional<PageList::Pin> PageList::Pin::up(uint64_t n) const {
  const Overflow r = up_overflow(n);
  if (r.overflow > 0) return std::nullopt;
  return r.pin;
}

bool PageList::Pin::is_between(const Pin& top, const Pin& bottom) const {
  const auto bottom_rule = [&] {
    if (y > bottom.y) return false;
    if (y < bottom.y) return true;
    return x <= bottom.x;
  };
  if (node == top.node) {
    if (y < top.y) return false;
    if (y > top.y) return node == bottom.node ? bottom_rule() : true;
    if (x < top.x) return false;
  }
  if (node == bottom.node) return bottom_rule();
  if (top.node == bottom.node) return false;
  for (Node* n = top.node; n != nullptr; n = n->next) {
    if (n == bottom.node) return false;
    if (n == node) return true;
  }
  return false;
}

}  // namespace halvane::terminal
