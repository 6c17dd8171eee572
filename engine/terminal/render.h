#pragma once
// The renderer's own copy of what a frame needs from a terminal, refreshed
// under the terminal mutex once per frame; only changed rows are copied.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "terminal/color.h"
#include "terminal/error.h"
#include "terminal/highlight.h"
#include "terminal/page_list.h"
#include "terminal/style.h"
#include "terminal/screen.h"
#include "terminal/terminal_types.h"

namespace halvane::terminal::render {

class RenderState {
 public:
  enum class Dirty : uint8_t { false_ = 0, partial = 1, full = 2 };

  struct Cursor {
    Cell cell;
    struct {
      uint16_t x = 0;
      uint32_t y = 0;
    } active;
    Style style;
    struct Viewport {
      uint16_t x = 0;
      uint16_t y = 0;
      bool wide_tail = false;
    };
    std::optional<Viewport> viewport;
    Screen::VisualStyle visual_style = Screen::VisualStyle::block;
    bool password_input = false;
    bool visible = true;
    bool blinking = false;
  };

  struct CellData {
    Cell raw;
    std::vector<uint32_t> grapheme;  // the codepoints after the first
    Style style;
  };

  struct Highlight {
    std::array<uint16_t, 2> range{};  // first and last column
    uint8_t tag = 0;
    bool operator==(const Highlight&) const = default;
  };

  struct Row {
    PageList::Pin pin;
    terminal::Row raw;
    std::vector<CellData> cells;
    bool dirty = true;
    std::optional<std::array<uint16_t, 2>> selection;
    std::vector<Highlight> highlights;
  };

  // The screen's selection as last copied, with its ordered corners.
  struct SelectionCache {
    Selection selection;
    PageList::Pin top_left;
    PageList::Pin bottom_right;
  };

  struct Colors {
    RGB background{0, 0, 0};
    RGB foreground{0xFF, 0xFF, 0xFF};
    std::optional<RGB> cursor;
    Palette palette = color::default_palette();
  };

  Cursor cursor;
  std::vector<Row> row_data;
  std::optional<PageList::Pin> viewport_pin;
  std::optional<SelectionCache> selection_cache;
  Colors colors;
  uint16_t rows = 0;
  uint16_t cols = 0;
  Dirty dirty = Dirty::false_;
  ScreenKey screen = ScreenKey::primary;

  // The caller holds the terminal mutex.
  Status update(Terminal& terminal);
  // Empties every row's highlights before they are applied again.
  void clear_highlights();
  // Tag 1 for the selected search match, 0 for the other matches in view.
  Status update_highlights_flattened(uint8_t tag, const std::vector<highlight::Flattened>& highlights);

 private:
  Status rebuild_row(Row& entry, const PageList::Pin& pin);
  void update_selection(const Screen& screen, const Selection* selection, bool full, bool rebuilt);
};

}  // namespace halvane::terminal::render
