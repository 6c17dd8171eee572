/*
 * Turns a pointer move into a selection between the pressed cell and the cell under the pointer.
 * drag() first turns away a gesture whose screen is inactive or replaced, then records movement
 * and edge, then chooses a path by granularity. Lines, outputs and words are looked up on the
 * screen at both ends and joined, while single cells go to drag_cells(), which decides by pixel
 * offset whether each end cell counts. An empty result means there is nothing to select.
 */
#include "terminal/selection_gesture.h"

#include <algorithm>
#include <cmath>

#include "terminal/screen.h"
#include "terminal/selection_cells.h"

namespace halvane::terminal {

using namespace selection_cells;

namespace {

constexpr uint32_t kLineTrim[] = {0, ' ', '\t'};

// The pointer's offset inside its cell, in whole pixels.
uint32_t cell_offset(double x, const SelectionGesture::DragInput& d) {
  const uint64_t limit = uint64_t{d.columns} * d.cell_width;
  const double inside = std::max(0.0, x - d.padding_left);
  // Non-finite input gives 0, and the 1e18 cap keeps the cast in range. With 10 pixel cells and 4
  // pixels of padding, x = 37 gives offset 3, and an x past the last column gives 9.
  uint64_t px = std::isfinite(inside) ? static_cast<uint64_t>(std::min(inside, 1e18)) : 0;
  px = std::min(px, limit == 0 ? 0 : limit - 1);
  return static_cast<uint32_t>(d.cell_width == 0 ? px : px % d.cell_width);
}

}  // namespace

std::optional<Selection> SelectionGesture::drag(const ScreenSet& screens, const DragInput& d) {
  if (click_count == 0 || anchor == nullptr || screen_key != screens.active_key) return std::nullopt;
  const Screen* screen = screens.get(screen_key);
  if (screen == nullptr) return std::nullopt;
  // The anchor pin belongs to the pressed screen's page list, so a changed replacement count has
  // to end the drag before the pin is read.
  if (screen_stamp && screens.replacement_counts[static_cast<size_t>(screen_key)] != *screen_stamp) {
    return std::nullopt;
  }
  const Pin a = *anchor;
  const Pin& p = d.pin;
  // Stays set when the pointer returns to the pressed cell.
  if (!(p == a)) dragged = true;
  edge = d.y <= 1.0 ? Edge::top : d.y > static_cast<double>(d.surface_height) - 1 ? Edge::bottom : Edge::none;
  const bool pointer_first = before(p, a);

  const auto join = [&](const Selection& at_anchor, const Selection& at_pointer) {
    // Runs from the start of the earlier unit to the end of the later one, so both are covered in
    // full.
    return pointer_first ? Selection::untracked(at_pointer.start(), at_anchor.end())
                         : Selection::untracked(at_anchor.start(), at_pointer.end());
  };

  switch (granularity) {
    case Granularity::line: {
      const auto pointer_line = screen->select_line({p, kLineTrim, true});
      if (!pointer_line) return std::nullopt;
      auto anchor_line = screen->select_line({a, kLineTrim, true});
      // A blank line has nothing left after trimming, so a press there anchors on the untrimmed
      // line. A blank line under the pointer gives no selection.
      if (!anchor_line) anchor_line = screen->select_line({a, std::nullopt, true});
      if (!anchor_line) return std::nullopt;
      return join(*anchor_line, *pointer_line);
    }
    case Granularity::output: {
      const auto anchor_output = screen->select_output(a);
      if (!anchor_output) return std::nullopt;
      const auto pointer_output = screen->select_output(p);
      if (!pointer_output) return anchor_output;
      return join(*anchor_output, *pointer_output);
    }
    case Granularity::word: {
      // Each search walks from one end towards the other, so an end on an empty cell takes the
      // nearest word in between.
      const auto from_anchor = screen->select_word_between(a, p, d.boundary);
      const auto from_pointer = screen->select_word_between(p, a, d.boundary);
      if (!from_anchor || !from_pointer) return std::nullopt;
      return pointer_first ? Selection::untracked(from_pointer->start(), from_anchor->end())
                           : Selection::untracked(from_anchor->start(), from_pointer->end());
    }
    case Granularity::cell: {
      auto result = drag_cells(d);
      if (result) dragged = true;
      return result;
    }
  }
  return std::nullopt;
}

// Half-covered cells: a cell joins the selection once the pointer has
// crossed 60 % of it in the direction of the drag.
std::optional<Selection> SelectionGesture::drag_cells(const DragInput& d) const {
  const Pin a = *anchor;
  const Pin& p = d.pin;
  const bool rect = d.rectangle;
  const auto cut = static_cast<uint32_t>(std::lround(d.cell_width * 0.6));
  const uint32_t pointer_offset = cell_offset(d.x, d);
  const uint32_t anchor_offset = cell_offset(press_x, d);
  const bool same = p == a;

  bool backwards;
  if (same) {
    backwards = pointer_offset < anchor_offset;
  } else if (rect) {
    // A rectangle's direction is that of its columns, whatever its rows do. Within one column the
    // pixel offsets decide.
    backwards = p.x != a.x ? p.x < a.x : pointer_offset < anchor_offset;
  } else {
    backwards = before(p, a);
  }
  // A width of 10 puts the cut at 6. Going forward, the pressed cell counts if the press was at
  // offset 0 to 5, and the pointer's cell once its offset reaches 6. Going backward, both tests
  // flip.
  const bool keep_anchor = backwards ? anchor_offset >= cut : anchor_offset < cut;
  const bool keep_pointer = backwards ? pointer_offset < cut : pointer_offset >= cut;

  const uint16_t last = static_cast<uint16_t>(std::max<uint32_t>(d.columns, 1) - 1);
  // In a rectangle a step stays on its row and stops at the edge columns. Otherwise it can cross
  // into the neighbouring row.
  const auto left = [&](const Pin& c) {
    if (rect) {
      Pin n = c;
      n.x = c.x == 0 ? 0 : std::min<uint16_t>(static_cast<uint16_t>(c.x - 1), last);
      return n;
    }
    return prev_cell(c).value_or(c);
  };
  const auto right = [&](const Pin& c) {
    if (rect) {
      Pin n = c;
      n.x = std::min<uint16_t>(static_cast<uint16_t>(c.x + 1), last);
      return n;
    }
    return next_cell(c).value_or(c);
  };

  // An end cell that does not count gives way to its neighbour on the side of the other end.
  // Forward from column 3, offset 8, to column 6, offset 2, this gives columns 4 to 5.
  const Pin start = keep_anchor ? a : backwards ? left(a) : right(a);
  const Pin end = keep_pointer ? p : backwards ? right(p) : left(p);
  // After such steps the ends can pass each other. With the pointer in column 4 instead, the start
  // would be 4 and the end 3, so nothing is selected.
  if (!keep_anchor && (same || (rect && a.x == p.x) || end == a || (rect && end.x == a.x))) return std::nullopt;
  if (!keep_pointer && (start == p || (rect && start.x == p.x))) return std::nullopt;
  return Selection::untracked(start, end, rect);
}

}  // namespace halvane::terminal
