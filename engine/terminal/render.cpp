/*
 * Copies the part of a terminal that its viewport shows into rows of cells held by the state
 * itself. The update pass chooses between a full rebuild and refreshing only marked rows,
 * consuming the dirty marks of rows, pages, screen and terminal, then lays the selection over the
 * result. Highlights go on in a separate call after it, since rebuilding a row drops the ones it
 * had. Rebuilt rows and rows whose highlights change are flagged dirty, and one state-wide flag
 * sums that up.
 */
#include "terminal/render.h"

#include <new>

#include "terminal/terminal.h"

namespace halvane::terminal::render {

// Cells are filled in a local vector and moved into the entry only once complete, so running out
// of memory leaves the entry's old cells and flags in place.
Status RenderState::rebuild_row(Row& entry, const PageList::Pin& pin) {
  const Page& page = pin.node->page;
  const terminal::Row& row = pin.row();
  const Cell* cs = page.get_cells(row);
  try {
    std::vector<CellData> cells(cols);
    // A page may be narrower or wider than the state: with 80 state columns and a 60-column page,
    // cells 60 to 79 keep their defaults.
    const uint16_t n = std::min(cols, page.size.cols);
    const bool managed = row.managed_memory();
    for (uint16_t x = 0; x < n; ++x) {
      CellData& d = cells[x];
      d.raw = cs[x];
      if (!managed) continue;
      if (cs[x].style_id() != 0) d.style = page.style(cs[x].style_id());
      if (cs[x].has_grapheme()) {
        if (const auto extra = page.lookup_grapheme(cs[x])) d.grapheme.assign(extra->begin(), extra->end());
      }
      if (cs[x].content_tag() == Cell::ContentTag::bg_color_palette) {
        d.style = Style{};
        d.style.bg_color = Color::palette(cs[x].color_palette());
      } else if (cs[x].content_tag() == Cell::ContentTag::bg_color_rgb) {
        d.style = Style{};
        d.style.bg_color = Color::rgb(cs[x].color_rgb());
      }
    }
    entry.cells = std::move(cells);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  entry.raw = row;
  entry.dirty = true;
  entry.selection.reset();
  entry.highlights.clear();
  return {};
}

Status RenderState::update(Terminal& t) {
  Screen& s = t.screen();
  PageList& list = s.page_list;
  // First, so that a selection dropped here forces the full rebuild.
  const Selection* selection = s.current_selection();
  const PageList::Pin top = list.get_top_left(Point::Tag::viewport);

  // Without one of these changes, the entries in row_data still describe the same viewport rows,
  // so unmarked ones can be kept.
  const bool full = t.screens.active_key != screen || (t.flags & Terminal::kDirtyMask) != 0 || s.dirty != 0 ||
                    list.rows != rows || list.cols != cols || (viewport_pin && !(*viewport_pin == top));
  rows = list.rows;
  cols = list.cols;
  viewport_pin = top;

  const auto& c = s.cursor;
  cursor.cell = *c.cached_cell;
  cursor.active.x = c.x;
  cursor.active.y = c.y;
  cursor.style = c.style;
  cursor.visual_style = c.visual_style;
  cursor.password_input = t.flags & Terminal::kPasswordInput;
  cursor.visible = t.modes.get(modes::mode::cursor_visible);
  cursor.blinking = t.modes.get(modes::mode::cursor_blinking);
  cursor.viewport.reset();

  colors.palette = t.colors.palette.current;
  colors.cursor = t.colors.cursor.get();
  const auto bg = t.colors.background.get();
  const auto fg = t.colors.foreground.get();
  // Both colors must be known before either is stored, because reverse mode swaps them; otherwise
  // the previous pair stays.
  if (bg && fg) {
    const bool reverse = t.modes.get(modes::mode::reverse_colors);
    colors.background = reverse ? *fg : *bg;
    colors.foreground = reverse ? *bg : *fg;
  }

  try {
    row_data.resize(rows);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  bool rebuilt = false;
  PageList::Node* page_left = nullptr;
  PageList::Pin pin = top;
  pin.x = 0;
  for (uint16_t i = 0; i < rows; ++i) {
    // Stays unset when no row shown is the cursor's, as when the viewport is scrolled away from
    // it. The test on x keeps the look at the cell to the left inside the row.
    if (!cursor.viewport && pin.node == c.pin->node && pin.y == c.pin->y) {
      const bool tail = c.x > 0 && c.cached_cell[-1].wide() == Cell::Wide::wide;
      cursor.viewport = Cursor::Viewport{c.x, i, tail};
    }
    Row& entry = row_data[i];
    entry.pin = pin;
    terminal::Row& row = pin.row();
    if (full || pin.node->page.dirty || row.dirty()) {
      if (const Status st = rebuild_row(entry, pin); !st) return st;
      row.set_dirty(false);
      rebuilt = true;
    }
    // A page's mark covers all its rows, so it is cleared only once the walk has moved on to
    // another page.
    if (!full && page_left != nullptr && page_left != pin.node) page_left->page.dirty = false;
    page_left = pin.node;
    const auto next = pin.down(1);
    if (!next) break;
    pin = *next;
  }
  if (!full && page_left != nullptr) page_left->page.dirty = false;
  // A full rebuild also clears pages outside the viewport, which the walk never visits.
  if (full) {
    for (auto* n = list.first; n != nullptr; n = n->next) n->page.dirty = false;
  }

  update_selection(s, selection, full, rebuilt);

  if (full) {
    dirty = Dirty::full;
    // A partial change never lowers a full mark that is still standing.
    screen = t.screens.active_key;
  } else if (rebuilt && dirty == Dirty::false_) {
    dirty = Dirty::partial;
  }
  t.flags &= ~Terminal::kDirtyMask;
  s.dirty = 0;
  return {};
}

void RenderState::update_selection(const Screen& s, const Selection* selection, bool full, bool rebuilt) {
  // Row spans are not touched here; they go when rebuild_row resets them.
  if (selection == nullptr) {
    selection_cache.reset();
    return;
  }
  if (!selection_cache || full || !Selection::eql(selection_cache->selection, *selection)) {
    selection_cache = SelectionCache{Selection::untracked(selection->start(), selection->end(), selection->rectangle),
                                     selection->top_left(s), selection->bottom_right(s)};
  } else if (!rebuilt) {
    return;
  }
  const SelectionCache& c = *selection_cache;
  const auto tlp = Selection::position(s, c.top_left);
  const auto brp = Selection::position(s, c.bottom_right);
  for (Row& row : row_data) {
    if (row.pin.node == nullptr) continue;
    const auto part = c.selection.contained_row_cached(s, c.top_left, c.bottom_right, row.pin, tlp, brp,
                                                       Selection::position(s, row.pin));
    if (part) {
      row.selection = std::array<uint16_t, 2>{part->start().x, part->end().x};
    } else {
      row.selection.reset();
    }
  }
}

void RenderState::clear_highlights() {
  for (Row& row : row_data) {
    if (row.highlights.empty()) continue;
    row.highlights.clear();
    row.dirty = true;
    if (dirty == Dirty::false_) dirty = Dirty::partial;
  }
}

Status RenderState::update_highlights_flattened(uint8_t tag, const std::vector<highlight::Flattened>& highlights) {
  bool appended = false;
  try {
    for (Row& row : row_data) {
      for (const highlight::Flattened& h : highlights) {
        for (size_t k = 0; k < h.chunks.size(); ++k) {
          const highlight::Chunk& chunk = h.chunks[k];
          if (chunk.node != row.pin.node || row.pin.y < chunk.start || row.pin.y >= chunk.end) continue;
          // The end row is exclusive. For a single chunk with start 3, end 6, top_x 5 and bot_x 9
          // in 80 columns, row 3 gets 5 to 79, row 4 gets 0 to 79 and row 5 gets 0 to 9.
          const bool first = k == 0 && row.pin.y == chunk.start;
          const bool last = k + 1 == h.chunks.size() && row.pin.y + 1 == chunk.end;
          row.highlights.push_back(Highlight{{first ? h.top_x : uint16_t{0}, last ? h.bot_x : static_cast<uint16_t>(cols - 1)}, tag});
          row.dirty = true;
          appended = true;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (appended && dirty == Dirty::false_) dirty = Dirty::partial;
  return {};
}

}  // namespace halvane::terminal::render
