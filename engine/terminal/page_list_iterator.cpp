/*
 * Walks a page list by page chunks, by rows, by cells and by prompts. The chunk walk follows the
 * page links from a start pin to a limit; the row walk steps through each chunk it gets, and the
 * cell walk steps across each row. The prompt walk moves row by row over the semantic prompt
 * marks. They hold raw node pointers, so the pages they stand on must outlive the walk. An empty
 * position means the walk is over, and next() keeps returning nothing from then on.
 */
#include "terminal/page_list.h"

namespace halvane::terminal {

using Pin = PageList::Pin;
using PageChunk = PageList::PageChunk;
using Limit = PageList::PageIterator::Limit;

// Each chunk is a half-open row range [start, end) of one page, written top to bottom even when
// the walk goes up.
std::optional<PageChunk> PageList::PageIterator::next() {
  if (!row) return std::nullopt;
  const Pin at = *row;
  const uint16_t page_rows = at.node->page.size.rows;
  if (direction == Direction::down) {
    if (limit.kind == Limit::Kind::count) {
      row.reset();
      return PageChunk{at.node, at.y, static_cast<uint16_t>(at.y + std::min<uint64_t>(page_rows - at.y, limit.count))};
    }
    // The limit row is inclusive, so end is one past it: a limit at y = 2 gives end 3. A start
    // already below the limit in the same page is an empty range.
    if (limit.kind == Limit::Kind::row && limit.row.node == at.node) {
      row.reset();
      if (at.y > limit.row.y) return std::nullopt;
      return PageChunk{at.node, at.y, static_cast<uint16_t>(limit.row.y + 1)};
    }
    if (at.node->next != nullptr) {
      row = Pin{at.node->next, 0, 0, false};
    } else {
      row.reset();
    }
    return PageChunk{at.node, at.y, page_rows};
  }
  if (limit.kind == Limit::Kind::row && limit.row.node == at.node) {
    row.reset();
    if (at.y < limit.row.y) return std::nullopt;
    return PageChunk{at.node, limit.row.y, static_cast<uint16_t>(at.y + 1)};
  }
  // Going up enters the page above at its last row, so that page must hold at least one row or the
  // subtraction would wrap.
  if (Node* prev = at.node->prev; prev != nullptr) {
    row = Pin{prev, static_cast<uint16_t>(prev->page.size.rows - 1), 0, false};
  } else {
    row.reset();
  }
  return PageChunk{at.node, 0, static_cast<uint16_t>(at.y + 1)};
}

PageList::PageIterator PageList::page_iterator(Direction direction, const Point& top_left,
                                               std::optional<Point> bottom_right) const {
  PageIterator it;
  it.direction = direction;
  const auto tl = pin(top_left);
  const auto br = bottom_right ? pin(*bottom_right) : get_bottom_right(top_left.tag);
  // A point that names no row leaves the iterator without a position, so its first next() returns
  // nothing.
  if (!tl || !br) return it;
  it.limit.kind = Limit::Kind::row;
  if (direction == Direction::down) {
    it.row = *tl;
    it.limit.row = *br;
  } else {
    it.row = *br;
    it.limit.row = *tl;
  }
  return it;
}

PageList::RowIterator PageList::row_iterator(Direction direction, const Point& top_left,
                                             std::optional<Point> bottom_right) const {
  RowIterator it;
  it.pages = page_iterator(direction, top_left, bottom_right);
  it.chunk = it.pages.next();
  // end is exclusive, so a walk up starts at end - 1: chunk [0, 3) gives rows 2, 1, 0.
  if (it.chunk) it.offset = direction == Direction::down ? it.chunk->start : static_cast<uint16_t>(it.chunk->end - 1);
  return it;
}

std::optional<Pin> PageList::RowIterator::next() {
  if (!chunk) return std::nullopt;
  const Pin result{chunk->node, offset, 0, false};
  if (pages.direction == Direction::down) {
    if (++offset >= chunk->end) {
      chunk = pages.next();
      if (chunk) offset = chunk->start;
    }
  } else if (offset == chunk->start) {
    // The chunk's first row: the next chunk continues above, or this was the limit.
    chunk = pages.next();
    if (chunk) offset = static_cast<uint16_t>(chunk->end - 1);
  } else {
    --offset;
  }
  return result;
}

PageList::CellIterator PageList::cell_iterator(Direction direction) const {
  CellIterator it;
  it.direction = direction;
  it.rows = row_iterator(direction, Point{Point::Tag::screen, {}}, std::nullopt);
  if (const auto r = it.rows.next()) {
    it.cell = *r;
    // Row pins arrive with x = 0, which suits a walk down; going up, the row has to begin at its
    // last column.
    if (direction == Direction::up) it.cell->x = static_cast<uint16_t>(r->node->page.size.cols - 1);
  }
  return it;
}

std::optional<Pin> PageList::CellIterator::next() {
  if (!cell) return std::nullopt;
  const Pin result = *cell;
  if (direction == Direction::down) {
    if (cell->x + 1 < cell->node->page.size.cols) {
      ++cell->x;
    } else {
      cell = rows.next();
    }
  } else if (cell->x > 0) {
    --cell->x;
  } else {
    cell = rows.next();
    if (cell) cell->x = static_cast<uint16_t>(cell->node->page.size.cols - 1);
  }
  return result;
}

namespace {

Row::SemanticPrompt mark(const Pin& p) { return p.row().semantic_prompt(); }

}  // namespace

bool PageList::PromptIterator::at_limit(const Pin& r) const {
  // The limit counts only in the column of current, which is why next() carries current->x over to
  // each position it stores.
  return limit && limit->node == r.node && limit->y == r.y && current && limit->x == current->x;
}

std::optional<Pin> PageList::PromptIterator::next() {
  if (!current) return std::nullopt;
  using SP = Row::SemanticPrompt;
  if (direction == Direction::down) {
    Pin r = *current;
    for (;;) {
      // The mark is tested before the limit, so a marked limit row is still reported.
      if (mark(r) != SP::none) break;
      if (at_limit(r)) {
        current.reset();
        return std::nullopt;
      }
      const auto below = r.down(1);
      if (!below) {
        current.reset();
        return std::nullopt;
      }
      r = *below;
    }
    const Pin found{r.node, r.y, 0, false};
    if (at_limit(r)) {
      current.reset();
      return found;
    }
    // Skip the rest of this prompt so that it is reported once: with a prompt on row 1 and
    // continuations on 2 and 3, current ends on row 4.
    Pin s = r;
    for (;;) {
      const auto below = s.down(1);
      if (!below) {
        current.reset();
        return found;
      }
      s = *below;
      if (mark(s) != SP::prompt_continuation) break;
      if (at_limit(s)) {
        current.reset();
        return found;
      }
    }
    current = Pin{s.node, s.y, current->x, false};
    return found;
  }

  Pin r = *current;
  while (mark(r) == SP::none) {
    const auto above = r.up(1);
    if (at_limit(r) || !above) {
      current.reset();
      return std::nullopt;
    }
    r = *above;
  }
  const Pin found{r.node, r.y, 0, false};
  if (at_limit(r)) {
    current.reset();
    return found;
  }
  const auto continue_above = [&](const Pin& p) {
    if (const auto above = p.up(1)) {
      current = Pin{above->node, above->y, current->x, false};
    } else {
      current.reset();
    }
  };
  if (mark(r) == SP::prompt) {
    continue_above(r);
    return found;
  }
  // A continuation row: climb to the prompt it continues.
  Pin last_continuation = r;
  for (;;) {
    const auto above = last_continuation.up(1);
    if (!above || at_limit(*above)) {
      current.reset();
      return Pin{last_continuation.node, last_continuation.y, 0, false};
    }
    const SP m = mark(*above);
    if (m == SP::prompt_continuation) {
      last_continuation = *above;
      continue;
    }
    if (m == SP::prompt) {
      continue_above(*above);
      return Pin{above->node, above->y, 0, false};
    }
    // The continuations have no prompt above them, so the topmost one stands in for it, and the
    // next search starts on the unmarked row.
    current = Pin{above->node, above->y, current->x, false};
    return Pin{last_continuation.node, last_continuation.y, 0, false};
  }
}

}  // namespace halvane::terminal
