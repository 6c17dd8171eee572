#pragma once
// All rows of one screen, scrollback and active area alike: a doubly linked
// list of pages. The active area is always the last `rows` rows.

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "platform/allocator.h"
#include "terminal/error.h"
#include "terminal/page.h"
#include "terminal/page_allocator.h"
#include "terminal/pool.h"

namespace halvane::terminal {

// A cell named logically: a column and a row from the top of a frame.
struct Point {
  enum class Tag : uint8_t { active = 0, viewport = 1, screen = 2, history = 3 };
  struct Coordinate {
    uint16_t x = 0;
    uint32_t y = 0;
    bool operator==(const Coordinate&) const = default;
  };

  Tag tag = Tag::active;
  Coordinate coord;

  bool operator==(const Point&) const = default;
};

class PageList {
 public:
  struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    Page page;
    uint64_t serial = 0;
  };

  // A cell named physically. Valid until the next structural change, unless
  // tracked: the list rewrites tracked pins in place.
  struct Pin {
    Node* node = nullptr;
    uint16_t y = 0;
    uint16_t x = 0;
    bool garbage = false;

    bool operator==(const Pin& o) const { return node == o.node && y == o.y && x == o.x; }

    struct Overflow;
    Overflow down_overflow(uint64_t n) const;
    Overflow up_overflow(uint64_t n) const;
    std::optional<Pin> down(uint64_t n) const;
    std::optional<Pin> up(uint64_t n) const;
    bool is_between(const Pin& top, const Pin& bottom) const;

    Row& row() const { return node->page.get_row(y); }
    Cell& cell() const { return node->page.get_cells(row())[x]; }
  };

  enum class Viewport : uint8_t { active = 0, top = 1, pin = 2 };


  enum class Direction : uint8_t { up, down };

  struct PageChunk {
    Node* node = nullptr;
    uint16_t start = 0;
    uint16_t end = 0;
    bool operator==(const PageChunk&) const = default;
  };

  class PageIterator {
   public:
    struct Limit {
      enum class Kind : uint8_t { none, count, row } kind = Kind::none;
      uint64_t count = 0;
      Pin row;
    };
    std::optional<Pin> row;
    Limit limit;
    Direction direction = Direction::down;

    std::optional<PageChunk> next();
  };

  class RowIterator {
   public:
    PageIterator pages;
    std::optional<PageChunk> chunk;
    uint16_t offset = 0;

    std::optional<Pin> next();
  };

  class CellIterator {
   public:
    RowIterator rows;
    std::optional<Pin> cell;
    Direction direction = Direction::down;

    std::optional<Pin> next();
  };

  class PromptIterator {
   public:
    std::optional<Pin> current;
    std::optional<Pin> limit;
    Direction direction = Direction::down;

    std::optional<Pin> next();

   private:
    bool at_limit(const Pin& row) const;
  };

  struct Scroll {
    enum class Kind : uint8_t { active = 0, top = 1, row = 2, delta_rows = 3, delta_prompts = 4, pin = 5 };
    Kind kind = Kind::active;
    int64_t delta = 0;  // delta_rows, delta_prompts
    uint64_t row = 0;   // row
    Pin pin;            // pin

    static Scroll make(Kind kind, int64_t delta = 0, uint64_t row = 0) {
      Scroll s;
      s.kind = kind;
      s.delta = delta;
      s.row = row;
      return s;
    }
    static Scroll to_active() { return make(Kind::active); }
    static Scroll to_top() { return make(Kind::top); }
    static Scroll to_row(uint64_t n) { return make(Kind::row, 0, n); }
    static Scroll delta_rows(int64_t n) { return make(Kind::delta_rows, n); }
    static Scroll delta_prompts(int64_t n) { return make(Kind::delta_prompts, n); }
    static Scroll to_pin(Pin p) {
      Scroll s = make(Kind::pin);
      s.pin = p;
      return s;
    }
  };

  // Capacity fields that increase_capacity can grow.
  enum class CapacityField : uint8_t { styles = 0, grapheme_bytes = 1, hyperlink_bytes = 2, string_bytes = 3 };

  struct MemoryPool {
    Allocator* alloc = nullptr;
    ItemPool<Node> nodes;
    PageBlockPool pages;
    ItemPool<Pin> pins;

    Status init(Allocator& general, PageAllocator& page_alloc, size_t preheat);
    void deinit();
  };

  // What a resize changes: the columns, the active rows, whether soft-wrapped
  // lines are laid out again, and the cursor that must keep its place.
  struct ResizeRequest {
    struct Cursor {
      Pin* pin = nullptr;  // null: derived from x and y
      uint16_t x = 0;
      uint16_t y = 0;
    };
    std::optional<Cursor> cursor;
    std::optional<uint16_t> cols;
    std::optional<uint16_t> rows;
    bool reflow = false;
  };

  // The capacity field that a named page error asks to grow; `retry` is
  // false for errors that growing does not mend.
  static std::optional<CapacityField> capacity_field_for(Error error, bool& retry);

  MemoryPool pool;
  Node* first = nullptr;
  Node* last = nullptr;
  uint64_t next_serial = 0;
  uint64_t min_serial = 0;
  uint64_t page_bytes = 0;
  uint64_t explicit_max_bytes = 0;
  uint64_t min_max_bytes = 0;
  uint64_t total_rows = 0;
  std::unordered_set<Pin*> tracked_pins;
  Pin* viewport_pin = nullptr;
  std::optional<uint64_t> viewport_pin_row;
  uint16_t cols = 0;
  uint16_t rows = 0;
  Viewport viewport = Viewport::active;

  PageList() = default;
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;
  ~PageList() { deinit(); }

  // Structure and pools.
  Status init(Allocator& general, PageAllocator& page_alloc, uint16_t cols, uint16_t rows, uint64_t max_bytes);
  void deinit();
  Status reset();
  void destroy_node(Node* node);
  // A page of the given capacity, not yet linked; page_bytes counts it.
  Result<Node*> new_page(const Capacity& capacity);
  // Makes a page's cells resident in one call, for a page about to be written
  // row after row (growth, a reflow), rather than by a fault every 4 KiB.
  void populate_cells(const Page& page);
  void insert_after(Node* at, Node* node);
  uint64_t max_size() const { return std::max(explicit_max_bytes, min_max_bytes); }
  static uint64_t min_max_bytes_for(uint16_t cols, uint16_t rows);

  // Pins and points.
  Result<Pin*> track_pin(const Pin& pin);
  void untrack_pin(Pin* pin);
  std::optional<Pin> pin(const Point& point) const;
  std::optional<Point> point_from_pin(Point::Tag tag, const Pin& pin) const;
  Pin get_top_left(Point::Tag tag) const;
  std::optional<Pin> get_bottom_right(Point::Tag tag) const;

  // Growth and capacity.
  Result<Node*> grow();  // null when the row fitted into the last page
  Result<Node*> increase_capacity(Node* node, std::optional<CapacityField> field);

  // Iterators.
  PageIterator page_iterator(Direction direction, const Point& top_left, std::optional<Point> bottom_right) const;
  RowIterator row_iterator(Direction direction, const Point& top_left, std::optional<Point> bottom_right) const;
  CellIterator cell_iterator(Direction direction) const;

  // Resizing.
  Status resize(const ResizeRequest& request);
  Status resize_without_reflow(const ResizeRequest& request);
  Status resize_cols(uint16_t cols, const ResizeRequest& request);

  // Erasing and scrolling.
  void erase_rows(const Point& top_left, std::optional<Point> bottom_right);
  void erase_page(Node* node);
  Status erase_row_bounded(const Point& point, uint64_t limit);
  Status scroll_clear();
  void scroll(const Scroll& request);

 private:
  struct InitPages {
    Node* first = nullptr;
    Node* last = nullptr;
    uint64_t page_bytes = 0;
  };
  Result<InitPages> init_pages(uint64_t& serial);
  Capacity standard_capacity() const;
  Capacity new_page_capacity() const;
  std::optional<Capacity> roomy_capacity(const Capacity& room) const;
  bool raise_peak_room(const Capacity& grown);
  void learn_start_room(const Capacity& grown, CapacityField field);
  Result<Node*> create_page(const Capacity& capacity, uint64_t& serial);
  static uint64_t block_bytes(const Page& page);
  Pin active_top() const;
  bool at_or_below_active_top(const Pin& p) const;
  void settle_viewport(const Pin& row);
  Status copy_first_row_up(Node*& to, Node& from);
  void raise_min_serial(uint64_t candidate);
  void zero_block(const Page& page);
  void zero_block_but_cells(const Page& page);
  Status shrink_cols_without_reflow(uint16_t cols);
  Status grow_cols_without_reflow(uint16_t cols);
  void restore_cut_wide_tails(uint16_t old_cols);
  Status resize_rows(uint16_t rows, const ResizeRequest& request);
  Capacity capacity_for_cols(const Page& page, uint16_t cols) const;
  uint64_t wrapped_rows_through(const Pin& cursor) const;
  void settle_viewport_after_resize();

  // Room for styles, graphemes and hyperlinks (the capacity's cols and rows
  // are not used): the most any page of this list has grown to, and what the
  // pages that growth creates start with.
  Capacity peak_room_ = std_capacity;
  Capacity start_room_ = std_capacity;
};

// A pin moved by rows, with the rows left over when the list ended first.
struct PageList::Pin::Overflow {
  Pin pin;
  uint64_t overflow = 0;
};

}  // namespace halvane::terminal
