// Column reflow: every logical line (rows joined by soft wraps) laid out
// again at the new width, into a new chain of pages written cell by cell.
// Tracked pins travel with the cells they name.
//
// The old pages are kept until the new chain is complete, so that a reflow
// that runs out of memory leaves the list and every pin as they were. Plain
// pages are the exception that makes a long scrollback fast: each block,
// once laid out again, holds later pages of the new chain, and everything
// that could fail is taken before the first block is reused.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "terminal/page_list.h"

namespace halvane::terminal {

using Pin = PageList::Pin;
using Node = PageList::Node;
using Wide = Cell::Wide;

// The write position of a reflow.
class ReflowCursor {
 public:
  ReflowCursor(PageList& list, Node* node) : list_(list), node(node) {}

  PageList& list_;
  Node* node;
  uint64_t owed_line_breaks = 0;
  uint64_t new_rows = 1;
  uint16_t x = 0;
  uint16_t y = 0;
  bool pending_wrap = false;

  Page& page() const { return node->page; }
  Row& row() const { return page().get_row(y); }
  Cell& cell() const { return page().get_cells(row())[x]; }

  // Blocks of source pages already laid out again, used before any other:
  // resident, they cost no fault and no fresh memory. All zero but the cells
  // they held.
  struct Spare {
    std::byte* block;
    uint64_t cells_start;
    uint64_t cells_end;
  };
  std::vector<Spare> spare;

  Status new_page(const Capacity& k) {
    Node* fresh = nullptr;
    if (!spare.empty()) {
      auto made = recycled_page(spare.back(), k);
      if (!made) return made.error();
      spare.pop_back();
      fresh = *made;
    } else {
      auto created = list_.new_page(k);
      if (!created) return created.error();
      fresh = *created;
      list_.populate_cells(fresh->page);
    }
    fresh->page.size.rows = 1;
    list_.insert_after(node, fresh);
    node = fresh;
    x = 0;
    y = 0;
    pending_wrap = false;
    return {};
  }

  Status new_row(const Capacity& k) {
    if (y + 1 >= page().capacity.rows) {
      if (const Status st = new_page(k); !st) return st;
    } else {
      page().take_stale_rows(static_cast<uint16_t>(y + 2));
      ++page().size.rows;
      ++y;
    }
    x = 0;
    pending_wrap = false;
    ++new_rows;
    return {};
  }

  void advance() {
    if (x + 1 >= page().size.cols) {
      pending_wrap = true;
    } else {
      ++x;
    }
  }

  static constexpr uint32_t kReplacement = 0xFFFD;

  // Cells that own nothing in their page (no grapheme, link or style, no
  // kitty placeholder) are written as they are, a run of them as one copy:
  // narrow cells, second halves, and wide characters whose second half comes
  // with them. Not for a width of 1 column, which drops wide characters.
  static constexpr uint64_t kOwns = uint64_t{1} | (uint64_t{0xFFFF} << 26) | (uint64_t{1} << 45);
  static bool owns_nothing(const Cell& c) { return (c.raw & kOwns) == 0 && c.codepoint() != kKittyPlaceholder; }
  static uint16_t plain_run(const Cell* cells, uint16_t from, uint16_t end) {
    uint16_t i = from;
    // Plain narrow text four cells at a time: most of any scrollback.
    constexpr uint64_t kWideBits = uint64_t{3} << 42;
    // Unsigned, so that four cells are tested with `&` and no branch between them.
    const auto narrow = [](uint64_t raw) -> unsigned {
      return (raw & (kOwns | kWideBits)) == 0 && ((raw >> 2) & 0x1FFFFF) != kKittyPlaceholder;
    };
    while (i + 4 <= end && narrow(cells[i].raw) & narrow(cells[i + 1].raw) & narrow(cells[i + 2].raw) &
                               narrow(cells[i + 3].raw)) {
      i = static_cast<uint16_t>(i + 4);
    }
    while (i < end && owns_nothing(cells[i])) {
      const Wide w = cells[i].wide();
      if (w == Wide::narrow || w == Wide::spacer_tail) {
        ++i;
      } else if (w == Wide::wide && i + 1 < end && cells[i + 1].wide() == Wide::spacer_tail &&
                 owns_nothing(cells[i + 1])) {
        i = static_cast<uint16_t>(i + 2);
      } else {
        break;
      }
    }
    return static_cast<uint16_t>(i - from);
  }

  // Writes n plain cells from the cursor on; n fits the rest of the row.
  void write_plain(const Cell* cells, uint16_t n) {
    std::memcpy(&cell(), cells, n * sizeof(Cell));
    x = static_cast<uint16_t>(x + n - 1);
    advance();
  }

  // written: the part is in the cell; failed: it could not be stored even
  // with more room (`error` says why); kept: the page is at its largest on
  // its first row, so the cell keeps what it has; rewrite: the row moved to
  // a page of its own and the cell is to be written again; fatal: no memory.
  enum class Outcome { written, failed, kept, rewrite, fatal };
  struct Part {
    Outcome outcome;
    Error error = Error::OutOfMemory;
  };

  template <class Write>
  Part write_part(const Write& write, const Capacity& k) {
    unsigned grown = 0;  // one bit per capacity field; the top one for a rebuild
    for (;;) {
      const Status st = write();
      if (st) return {Outcome::written};
      bool retry = false;
      const auto field = PageList::capacity_field_for(st.error(), retry);
      const unsigned bit = field ? 1u << static_cast<unsigned>(*field) : 1u << 7;
      if (!retry || (grown & bit) != 0) return {Outcome::failed, st.error()};
      grown |= bit;
      auto larger = list_.increase_capacity(node, field);
      if (larger) {
        node = *larger;
        continue;
      }
      if (larger.error() != Error::OutOfSpace) return {Outcome::fatal};
      if (y > 0) {
        if (const Status moved = move_last_row_to_new_page(k); !moved) return {Outcome::fatal};
        return {Outcome::rewrite};
      }
      log::warn("page_list", "reflowRow OutOfSpace on first row, discarding cell managed memory");
      return {Outcome::kept};
    }
  }

  static void log_link_failure(Error e) {
    switch (e) {
      case Error::StringAllocOutOfMemory:
        return log::err("page_list", "link dupe failed with capacity check err=error.%s", error_name(e));
      case Error::HyperlinkMapOutOfMemory:
        return log::err("page_list", "setHyperlink failed after capacity increase err=error.%s", error_name(e));
      default:
        return log::err("page_list", "addWithIdContext failed after capacity increase err=error.%s", error_name(e));
    }
  }

  // The page cannot grow and the row being written is not its first: that
  // row moves to a page of its own, with the pins on it, and the cursor
  // stands on it where it stood.
  Status move_last_row_to_new_page(const Capacity& k) {
    Node* const full = node;
    const uint16_t row_y = y;
    const uint16_t row_x = x;
    if (const Status st = new_page(k); !st) return st;
    Row& moved = full->page.get_row(row_y);
    if (const Status st = page().clone_partial_row_from(full->page, row(), moved, 0, page().size.cols); !st) {
      // An empty page of the same width always holds one row; ending the
      // reflow here puts the old screen back.
      log::err("page_list", "error cloning single row for moveLastRowToNewPage err=error.%s", error_name(st.error()));
      return Error::OutOfMemory;
    }
    for (Pin* p : list_.tracked_pins) {
      if (p->node == full && p->y == row_y) *p = Pin{node, 0, p->x, false};
    }
    full->page.clear_cells(moved, 0, full->page.size.cols);
    --full->page.size.rows;
    x = row_x;
    return {};
  }

  // Writes a text cell with what it owns in its source page: its grapheme,
  // hyperlink and style, each part making room once for every kind of page
  // storage it runs out of. A part that still fails is lost and logged.
  Status write_text(Page& src, const Cell& c, const Capacity& k) {
    for (;;) {
      Cell plain = c;
      plain.set_content_tag(Cell::ContentTag::codepoint);
      plain.set_hyperlink(false);
      plain.set_style_id(0);
      cell() = plain;
      if (c.is_kitty_placeholder()) row().set_kitty_virtual_placeholder(true);

      auto part = write_part([&] { return page().copy_grapheme_from(src, row(), cell(), c); }, k);
      if (part.outcome == Outcome::failed) {
        log::err("page_list", "setGraphemes failed after capacity increase err=error.%s", error_name(part.error));
        cell().set_codepoint(kReplacement);
      }
      if (part.outcome == Outcome::written || part.outcome == Outcome::failed) {
        part = write_part([&] { return page().copy_link_from(src, row(), cell(), c); }, k);
        if (part.outcome == Outcome::failed) log_link_failure(part.error);
      }
      if ((part.outcome == Outcome::written || part.outcome == Outcome::failed) && c.style_id() != 0) {
        if (style_memo_.src == &src && style_memo_.src_id == c.style_id() && style_memo_.serial == node->serial) {
          // The style the cell before took into this page: one more reference.
          page().styles.use(page().base(), style_memo_.id);
          cell().set_style_id(style_memo_.id);
          row().set_styled(true);
        } else {
          part = write_part([&] { return page().copy_style_from(src, row(), cell(), c); }, k);
          if (part.outcome == Outcome::failed) {
            log::err("page_list", "addWithId failed after capacity increase err=error.%s", error_name(part.error));
          } else if (part.outcome == Outcome::written) {
            style_memo_ = {&src, c.style_id(), node->serial, cell().style_id()};
          }
        }
      }
      if (part.outcome == Outcome::fatal) return Error::OutOfMemory;
      if (part.outcome != Outcome::rewrite) break;
      // The row moved to a page of its own with the cell half written.
      page().clear_cells(row(), x, static_cast<uint16_t>(x + 1));
    }
    advance();
    return {};
  }

 private:
  // A page in a spare block: what the old cells leave of its other areas
  // zeroed now, each row blanked as the page takes it, as growth does with a
  // block it recycles.
  Result<Node*> recycled_page(const Spare& spare_block, const Capacity& k) {
    const auto layout = PageLayout::for_capacity(k);
    if (!layout) return layout.error();
    Node* made = list_.pool.nodes.take();
    if (made == nullptr) return Error::OutOfMemory;
    std::byte* const block = spare_block.block;
    const uint64_t cells_end = layout->cells_start + layout->cells_size;
    const auto zero = [&](uint64_t from, uint64_t to) {
      if (from < to) std::memset(block + from, 0, to - from);
    };
    zero(spare_block.cells_start, std::min(spare_block.cells_end, layout->cells_start));
    zero(std::max(spare_block.cells_start, cells_end), spare_block.cells_end);
    auto page = Page::init(block, PageBlockPool::kBlockSize, k, 0);
    if (!page) {
      list_.pool.nodes.give(made);
      return page.error();
    }
    *made = Node{nullptr, nullptr, *page, list_.next_serial++};
    made->page.stale_rows_from = 0;
    made->page.take_stale_rows(1);
    list_.page_bytes += PageBlockPool::kBlockSize;
    return made;
  }

  // The last style written, by source page and id, and where it went (a
  // page's serial is never reused, not even for a page grown in place).
  struct StyleMemo {
    const Page* src = nullptr;
    uint16_t src_id = 0;
    uint64_t serial = 0;
    uint16_t id = 0;
  };
  StyleMemo style_memo_;
};

namespace {

// 1 + the index of the last cell with content: a background colour, a
// codepoint other than 0, or any width but narrow (styles, links and the
// protected flag alone are not content). Blank runs are skipped four cells
// at a time.
uint16_t content_length(const Cell* cells, uint16_t cols) {
  constexpr uint64_t kContent = (uint64_t{1} << 1) | (uint64_t{0x1FFFFF} << 2) | (uint64_t{3} << 42);
  uint16_t x = cols;
  while (x >= 4 && ((cells[x - 1].raw | cells[x - 2].raw | cells[x - 3].raw | cells[x - 4].raw) & kContent) == 0) {
    x = static_cast<uint16_t>(x - 4);
  }
  while (x > 0 && (cells[x - 1].raw & kContent) == 0) --x;
  return x;
}

// Whether a reflow to `new_cols` columns may reuse the blocks of the pages it
// has finished, and then the blocks (and nodes) it must hold beforehand so
// that it never needs one it cannot have: every page plain (no styles,
// graphemes or links, so no cell can ask for more room) and laid out in a
// standard block at the new width. The bound takes every row as full, with
// a spacer tail added; a wrap comes at most every new_cols - 1 cells of a
// line (one cell of a full row may be a spacer head), and each row that does
// not wrap owes one line break. While page i is read, i blocks are spare.
template <class CapacityFor>
std::optional<uint64_t> recycling_reserve(const Node* first, uint16_t new_cols, const CapacityFor& capacity_for) {
  if (new_cols < 2) return std::nullopt;
  uint64_t min_rows = UINT64_MAX;
  for (const Node* n = first; n != nullptr; n = n->next) {
    const Page& page = n->page;
    if (page.memory.len > PageBlockPool::kBlockSize) return std::nullopt;
    const Capacity k = capacity_for(page);
    const auto layout = PageLayout::for_capacity(k);
    if (!layout || layout->total_size > PageBlockPool::kBlockSize || k.rows == 0) return std::nullopt;
    min_rows = std::min<uint64_t>(min_rows, k.rows);
    for (uint16_t y = 0; y < page.size.rows; ++y) {
      if (page.get_row(y).managed_memory()) return std::nullopt;
    }
  }
  uint64_t rows = 1;
  uint64_t line_cells = 0;
  uint64_t finished = 0;
  uint64_t reserve = 0;
  for (const Node* n = first; n != nullptr; n = n->next, ++finished) {
    const Page& page = n->page;
    for (uint16_t y = 0; y < page.size.rows; ++y) {
      line_cells += page.size.cols + 1u;
      if (!page.get_row(y).wrap()) {
        rows += line_cells / (new_cols - 1u) + 1;
        line_cells = 0;
      }
    }
    const uint64_t pages = (rows + line_cells / (new_cols - 1u)) / min_rows + 1;
    reserve = std::max(reserve, pages > finished ? pages - finished : 0);
  }
  return reserve;
}

}  // namespace

uint64_t PageList::wrapped_rows_through(const Pin& cursor) const {
  if (!at_or_below_active_top(cursor)) return 0;
  uint64_t n = 0;
  Pin p = active_top();
  for (;;) {
    if (p.row().wrap_continuation()) ++n;
    if (p.node == cursor.node && p.y == cursor.y) break;
    const auto next = p.down(1);
    if (!next) break;
    p = *next;
  }
  return n;
}

Status PageList::resize_cols(uint16_t new_cols, const ResizeRequest& request) {
  Pin* cursor_pin = nullptr;
  bool own_pin = false;
  uint64_t w0 = 0;
  uint64_t b0 = 0;
  if (request.cursor) {
    cursor_pin = request.cursor->pin;
    if (cursor_pin == nullptr) {
      if (const auto p = pin(Point{Point::Tag::active, {request.cursor->x, request.cursor->y}})) {
        auto tracked = track_pin(*p);
        if (!tracked) return tracked.error();
        cursor_pin = *tracked;
        own_pin = true;
      }
    }
    if (cursor_pin != nullptr) {
      w0 = wrapped_rows_through(*cursor_pin);
      b0 = rows > request.cursor->y + 1 ? rows - (request.cursor->y + 1) : 0;
    }
  }
  const auto untrack_own = [&] {
    if (own_pin) untrack_pin(cursor_pin);
  };

  // Everything a failure puts back.
  std::vector<std::pair<Pin*, Pin>> saved_pins;
  saved_pins.reserve(tracked_pins.size());
  for (Pin* p : tracked_pins) saved_pins.emplace_back(p, *p);
  Node* const old_first = first;
  Node* const old_last = last;
  const uint16_t old_cols = cols;
  const uint64_t old_total = total_rows;

  const auto reserve =
      recycling_reserve(old_first, new_cols, [&](const Page& page) { return capacity_for_cols(page, new_cols); });
  if (reserve) {
    std::vector<Node*> nodes;
    nodes.reserve(*reserve);
    bool held = pool.pages.preheat(*reserve);
    for (uint64_t i = 0; held && i < *reserve; ++i) {
      Node* n = pool.nodes.take();
      held = n != nullptr;
      if (held) nodes.push_back(n);
    }
    for (Node* n : nodes) pool.nodes.give(n);
    if (!held) {
      pool.pages.release_free();
      untrack_own();
      return Error::OutOfMemory;
    }
  }

  cols = new_cols;
  auto created = new_page(capacity_for_cols(old_first->page, new_cols));
  if (!created) {
    cols = old_cols;
    untrack_own();
    return Error::OutOfMemory;
  }
  Node* start = *created;
  start->page.size.rows = 1;
  first = last = start;
  ReflowCursor w(*this, start);

  // Only before a block is reused: from then on every page comes from the
  // reserve or a spare, and plain cells ask for no room.
  const auto fail = [&](Error e) -> Status {
    for (Node* n = first; n != nullptr;) {
      Node* next = n->next;
      destroy_node(n);
      n = next;
    }
    first = old_first;
    last = old_last;
    cols = old_cols;
    total_rows = old_total;
    for (auto& [p, value] : saved_pins) *p = value;
    untrack_own();
    return e;
  };

  // The tracked pins of each source page, by row: a row looks at its own
  // pins only, and a row without any copies its plain cells in runs.
  std::unordered_map<const Node*, std::vector<std::pair<uint16_t, Pin*>>> pins_by_page;
  for (Pin* p : tracked_pins) pins_by_page[p->node].emplace_back(p->y, p);
  for (auto& [node, pins] : pins_by_page) {
    std::sort(pins.begin(), pins.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::span<const std::pair<uint16_t, Pin*>> row_pins;
  const auto move_pins = [&](Node* node, uint16_t y, uint16_t x) {
    for (const auto& [row_y, p] : row_pins) {
      if (p->node == node && p->y == y && p->x == x) *p = Pin{w.node, w.y, w.x, false};
    }
  };

  for (Node* s = old_first; s != nullptr;) {
    Page& src = s->page;
    const Capacity k = capacity_for_cols(src, new_cols);
    std::span<const std::pair<uint16_t, Pin*>> page_pins;
    if (const auto found = pins_by_page.find(s); found != pins_by_page.end()) page_pins = found->second;
    for (uint16_t r = 0; r < src.size.rows; ++r) {
      size_t row_begin = 0;
      while (!page_pins.empty() && page_pins.front().first < r) page_pins = page_pins.subspan(1);
      while (row_begin < page_pins.size() && page_pins[row_begin].first == r) ++row_begin;
      row_pins = page_pins.first(row_begin);
      Row& row = src.get_row(r);
      const Cell* cs = src.get_cells(row);
      // The rows of a long scrollback are long out of the caches: ask for the
      // one after next while this one is written.
      if (r + 2 < src.size.rows) {
        const auto* ahead = reinterpret_cast<const char*>(src.get_cells(src.get_row(static_cast<uint16_t>(r + 2))));
        for (size_t b = 0; b < src.size.cols * sizeof(Cell); b += 64) __builtin_prefetch(ahead + b);
      }
      // Length: the whole row when soft-wrapped, else up to its last content.
      uint16_t len = 0;
      if (row.wrap()) {
        len = src.size.cols;
      } else {
        len = content_length(cs, src.size.cols);
        if (len == 0 && row.semantic_prompt() != Row::SemanticPrompt::none) len = 1;
      }
      for (const auto& [row_y, p] : row_pins) {
        if (p->node != s || p->y != r) continue;
        if (p == cursor_pin) {
          len = std::max<uint16_t>(len, static_cast<uint16_t>(p->x + 1));
          continue;
        }
        if (p->x >= len) {
          p->x = std::min<uint16_t>(p->x, static_cast<uint16_t>(new_cols - 1 - w.x));
          len = std::max<uint16_t>(len, static_cast<uint16_t>(p->x + 1));
        }
      }
      len = std::min(len, src.size.cols);
      if (len == 0) {
        if (!row.wrap_continuation()) ++w.owed_line_breaks;
        continue;
      }
      for (; w.owed_line_breaks > 0; --w.owed_line_breaks) {
        if (const Status st = w.new_row(k); !st) return fail(st.error());
      }
      w.row().set_semantic_prompt(row.semantic_prompt());

      bool repeat = false;
      for (uint16_t i = 0; i < len;) {
        if (w.pending_wrap) {
          w.row().set_wrap(true);
          if (const Status st = w.new_row(k); !st) return fail(st.error());
          w.row().set_semantic_prompt(row.semantic_prompt());
          w.row().set_wrap_continuation(true);
        }
        if (!repeat) move_pins(s, r, i);
        repeat = false;
        if (row_pins.empty() && new_cols > 1) {
          const uint16_t room = static_cast<uint16_t>(w.page().size.cols - w.x);
          const uint16_t run = ReflowCursor::plain_run(cs, i, static_cast<uint16_t>(std::min<int>(len, i + room)));
          if (run > 0) {
            w.write_plain(cs + i, run);
            i = static_cast<uint16_t>(i + run);
            continue;
          }
        }
        const Cell& c = cs[i];
        if (c.content_tag() == Cell::ContentTag::bg_color_palette ||
            c.content_tag() == Cell::ContentTag::bg_color_rgb) {
          w.cell() = c;
          w.advance();
          ++i;
          continue;
        }
        if (c.wide() == Wide::spacer_head) {
          ++i;
          continue;
        }
        if (c.wide() == Wide::spacer_tail && new_cols == 1) {
          ++i;
          continue;
        }
        if (c.wide() == Wide::wide && new_cols == 1) {
          w.cell() = Cell{};
          w.advance();
          if (i + 1 < src.size.cols) move_pins(s, r, static_cast<uint16_t>(i + 1));
          i = static_cast<uint16_t>(i + 2);
          continue;
        }
        if (c.wide() == Wide::wide && w.x + 1 >= w.page().size.cols) {
          Cell head;
          head.set_wide(Wide::spacer_head);
          w.cell() = head;
          w.pending_wrap = true;
          repeat = true;
          continue;
        }
        if (const Status st = w.write_text(src, c, k); !st) return fail(st.error());
        ++i;
        if (c.wide() == Wide::wide && i >= src.size.cols) {
          // The first half a cut row kept in its last column: its second half
          // comes back, protected as the first half is (a protected erase
          // must keep or clear the pair whole).
          Cell tail;
          tail.set_wide(Wide::spacer_tail);
          tail.set_protected(c.protected_());
          w.cell() = tail;
          w.advance();
        }
      }
      if (!row.wrap()) ++w.owed_line_breaks;
    }
    Node* const next = s->next;
    if (reserve) {
      zero_block_but_cells(src);
      const uint64_t cells_bytes = uint64_t{src.capacity.rows} * src.capacity.cols * sizeof(Cell);
      w.spare.push_back({src.memory.ptr, src.cells.offset, src.cells.offset + cells_bytes});
      page_bytes -= PageBlockPool::kBlockSize;
      pool.nodes.give(s);
    }
    s = next;
  }

  // The new chain is whole: the old pages (or their unused blocks) go back
  // to the system; kept, they would wait for growth that recycles its own.
  if (reserve) {
    for (const auto& unused : w.spare) pool.pages.drop(unused.block);
  } else {
    for (Node* n = old_first; n != nullptr;) {
      Node* next = n->next;
      destroy_node(n);
      n = next;
    }
  }
  pool.pages.release_free();
  raise_min_serial(UINT64_MAX);
  total_rows = w.new_rows;
  Status result;
  for (uint64_t held = total_rows; held < rows && result; ++held) {
    if (const auto grown = grow(); !grown) result = grown.error();
  }
  settle_viewport_after_resize();
  if (result && cursor_pin != nullptr && at_or_below_active_top(*cursor_pin)) {
    const auto point = point_from_pin(Point::Tag::active, *cursor_pin);
    const uint64_t y1 = point ? point->coord.y : 0;
    const uint64_t w1 = wrapped_rows_through(*cursor_pin);
    const uint64_t b1 = rows > y1 + 1 ? rows - (y1 + 1) : 0;
    const uint64_t e = w1 > w0 ? w1 - w0 : 0;
    const uint64_t kept = b0 > e ? b0 - e : 0;
    for (uint64_t a = kept > b1 ? kept - b1 : 0; a > 0 && result; --a) {
      if (const auto grown = grow(); !grown) result = grown.error();
    }
  }
  untrack_own();
  return result;
}

}  // namespace halvane::terminal
