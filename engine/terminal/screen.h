#pragma once
// One of a terminal's two screens: its page list (scrollback and active area)
// and the cursor, which is kept both as a position and as a tracked pin with
// its row and cell cached, so printing writes a cell without walking pages.

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/allocator.h"
#include "terminal/charsets.h"
#include "terminal/error.h"
#include "terminal/hyperlink.h"
#include "terminal/image_storage.h"
#include "terminal/page.h"
#include "terminal/page_allocator.h"
#include "terminal/page_list.h"
#include "terminal/selection.h"
#include "terminal/style.h"

namespace halvane::terminal {

class Screen {
 public:
  using Pin = PageList::Pin;
  using Node = PageList::Node;

  struct Options {
    uint64_t max_scrollback = 0;
    uint64_t image_storage_limit = ImageStorage::kDefaultLimit;
    uint16_t cols = 80;
    uint16_t rows = 24;
    uint8_t image_loading_limits = 0;
  };

  enum class VisualStyle : uint8_t { bar = 0, block = 1, underline = 2, block_hollow = 3 };
  enum class ProtectionMode : uint8_t { off = 0, iso = 1, dec = 2 };
  enum class PromptClickMode : uint8_t { none = 0, click_events = 1, cl = 2 };

  // Bits of `dirty`.
  static constexpr uint8_t kDirtySelection = 1 << 0;
  static constexpr uint8_t kDirtyHoveredLink = 1 << 1;

  struct Cursor {
    Hyperlink* hyperlink = nullptr;  // owned, allocated with the screen's allocator
    Pin* pin = nullptr;              // tracked by the page list
    Row* cached_row = nullptr;
    Cell* cached_cell = nullptr;
    Style style;
    uint32_t next_implicit_link_id = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t style_id = 0;
    uint16_t hyperlink_id = 0;
    VisualStyle visual_style = VisualStyle::block;
    bool pending_wrap = false;
    bool protected_ = false;
    Cell::SemanticContent semantic_content = Cell::SemanticContent::output;
    bool terminate_input_at_eol = false;
  };

  struct SavedCursor {
    Style style;
    uint16_t x = 0;
    uint16_t y = 0;
    bool protected_ = false;
    bool pending_wrap = false;
    bool origin = false;
    charsets::State charset_state;
  };

  Allocator* allocator = nullptr;
  PageAllocator* page_allocator = nullptr;
  PageList page_list;
  Cursor cursor;
  ImageStorage image_storage;
  std::optional<SavedCursor> saved_cursor;
  bool scrollback_disabled = false;
  charsets::State charset_state;
  ProtectionMode protection_mode = ProtectionMode::off;
  std::array<uint8_t, 8> keyboard_flag_stack{};
  uint8_t keyboard_flag_index = 0;
  bool prompt_marks_seen = false;
  PromptClickMode prompt_click_mode = PromptClickMode::none;
  uint8_t prompt_click_value = 0;
  uint8_t dirty = 0;
  // The selection the screen keeps; its pins are tracked.
  std::optional<Selection> selection;
  // The limits the screen was created with; a full reset goes back to them.
  Options options;

  Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The record is allocated with `allocator`; destroy() releases it.
  static Result<Screen*> create(Allocator& allocator, PageAllocator& page_allocator, const Options& options);
  static void destroy(Screen* screen);

  uint16_t cols() const { return page_list.cols; }
  uint16_t rows() const { return page_list.rows; }
  Page& cursor_page() const { return cursor.pin->node->page; }

  // Cursor movement. Moves that stay in the cursor's page, as most do, are
  // inline: no page walk, and no style or hyperlink to carry over.
  void cursor_absolute(uint16_t x, uint16_t y) {
    const int row = int{cursor.pin->y} + int{y} - int{cursor.y};
    if (row < 0 || row >= cursor.pin->node->page.size.rows) return cursor_absolute_across_pages(x, y);
    cursor_within_page(static_cast<uint16_t>(row), x);
    cursor.x = x;
    cursor.y = y;
  }
  void cursor_down(uint16_t n) {
    const Pin& pin = *cursor.pin;
    if (pin.y + n >= pin.node->page.size.rows) return cursor_down_across_pages(n);
    cursor_within_page(static_cast<uint16_t>(pin.y + n), pin.x);
    cursor.y = static_cast<uint16_t>(cursor.y + n);
  }
  void cursor_up(uint16_t n) {
    const Pin& pin = *cursor.pin;
    if (pin.y < n) return cursor_up_across_pages(n);
    cursor_within_page(static_cast<uint16_t>(pin.y - n), pin.x);
    cursor.y = static_cast<uint16_t>(cursor.y - n);
  }
  // Moves along the cursor's row (x, the pin's column and the cached cell).
  void cursor_horizontal(uint16_t x) {
    if (x == cursor.x) return;
    cursor.cached_row->set_dirty(true);
    cursor_along_marked_row(x);
  }
  // For a caller that has marked the row dirty already.
  void cursor_along_marked_row(uint16_t x) {
    // The cursor's cell is where printing writes: past the row's end it would
    // land in the next row's cells, inside the page where no sanitizer sees it.
    assert(x < cursor.pin->node->page.size.cols);
    cursor.cached_cell += static_cast<int>(x) - static_cast<int>(cursor.x);
    cursor.pin->x = x;
    cursor.x = x;
  }
  void cursor_reload();
  Cell* cursor_cell_end_of_prev() const;
  void cursor_repin(const Pin& target);
  void cursor_recache();

  // Style and hyperlink of the cursor.
  Status manual_style_update() { return manual_style_update(cursor.style.key()); }
  // The same, with the key of the cursor's style already worked out.
  Status manual_style_update(Style::Key key);
  Result<Node*> increase_capacity(Node* node, std::optional<PageList::CapacityField> field);
  Status start_hyperlink(std::string_view uri, std::optional<std::string_view> id);
  Status start_hyperlink_once(const Hyperlink& link);
  void end_hyperlink();
  Status cursor_set_hyperlink();
  // Pushes the active area into the scrollback; the cursor goes to the new
  // top-left with its style and hyperlink.
  Status scroll_clear();

  // Scrolling and clearing.
  Status cursor_scroll_above();
  Status cursor_scroll_above_rotate();
  // The cell an erase leaves: the cursor's background colour, if any.
  Cell blank_cell() const;
  void clear_cells(Page& page, Row& row, uint16_t first, uint16_t count);
  void clear_rows(const Point& top_left, std::optional<Point> bottom_right, bool protected_);
  void split_cell_boundary(uint16_t x);
  Status append_grapheme(Cell& cell, uint32_t codepoint);
  void cursor_reset_wrap();

  // The row after the cursor's, in this page or the next; none at the end.
  std::optional<Pin> row_below_cursor() const;

  // The kept selection: a new one is tracked, the old one untracked.
  Status select(const std::optional<Selection>& value);
  void clear_selection();
  // The kept selection, dropped first when its rows were pruned away.
  const Selection* current_selection();

  // Selections of the text around a cell; results are untracked.
  struct SelectLineOptions {
    Pin origin;
    std::optional<std::span<const uint32_t>> trim_chars;
    bool content_boundary = true;
  };
  struct PromptClickMove {
    uint32_t left = 0;
    uint32_t right = 0;
    bool operator==(const PromptClickMove&) const = default;
  };
  std::optional<Selection> select_word(const Pin& pin, std::span<const uint32_t> boundary) const;
  std::optional<Selection> select_word_between(const Pin& start, const Pin& end,
                                               std::span<const uint32_t> boundary) const;
  std::optional<Selection> select_line(const SelectLineOptions& options) const;
  std::optional<Selection> select_output(const Pin& pin) const;
  std::optional<Selection> select_all() const;
  PromptClickMove prompt_click_move(const Pin& clicked) const;

  // A selection's text, soft wraps joined; with `map`, the pin of every byte.
  struct SelectionStringOptions {
    Selection selection;
    bool trim = true;
    StringMap* map = nullptr;
  };
  Result<std::string> selection_string(const SelectionStringOptions& options) const;

 private:
  Status init(Allocator& allocator, PageAllocator& page_allocator, const Options& options);
  void deinit();
  Status split_cursor_page();
  // The pin, its cache and the dirty rows of a move to (x, row) of the cursor's page.
  void cursor_within_page(uint16_t row, uint16_t x) {
    Pin& pin = *cursor.pin;
    Page& page = pin.node->page;
    Row& target_row = page.get_row(row);
    if (row != pin.y || x != pin.x) {
      cursor.cached_row->set_dirty(true);
      target_row.set_dirty(true);
    }
    assert(x < page.size.cols);  // as in cursor_along_marked_row
    pin.y = row;
    pin.x = x;
    pin.garbage = false;
    cursor.cached_row = &target_row;
    cursor.cached_cell = page.get_cells(target_row) + x;
  }
  void cursor_absolute_across_pages(uint16_t x, uint16_t y);
  void cursor_down_across_pages(uint16_t n);
  void cursor_up_across_pages(uint16_t n);
  static void free_hyperlink(Allocator& allocator, Hyperlink* link);
  Hyperlink* new_hyperlink(const Hyperlink& value);
};

}  // namespace halvane::terminal
