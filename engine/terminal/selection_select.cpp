// Selections built from a unit of text around a cell: a word, a soft-wrapped
// line, one command's output, everything written; and the arrow presses that
// move the shell's cursor to a clicked cell.

#include <algorithm>

#include "terminal/screen.h"
#include "terminal/selection_cells.h"

namespace halvane::terminal {

using namespace selection_cells;
using Content = Cell::SemanticContent;

namespace {

bool in_set(std::span<const uint32_t> set, uint32_t cp) { return std::find(set.begin(), set.end(), cp) != set.end(); }

Content content(const Pin& p) { return p.cell().semantic_content(); }

Pin with_x(Pin p, uint16_t x) {
  p.x = x;
  return p;
}

// A hard line end: the last column of a row that does not wrap.
bool at_hard_line_end(const Pin& p) { return p.x == last_col(p) && !p.row().wrap(); }

}  // namespace

// Grows from the given cell over neighbours of the same class: boundary characters if it holds
// one, other text if not. With brackets in the boundary set, a click on one of two adjacent
// brackets takes both. Empty cells end a word. It can run on through soft-wrapped rows but not
// across a hard line end.
std::optional<Selection> Screen::select_word(const Pin& pin, std::span<const uint32_t> boundary) const {
  if (!has_text(pin)) return std::nullopt;
  const bool boundary_word = in_set(boundary, pin.cell().codepoint());
  const auto accepts = [&](const Pin& p) {
    return has_text(p) && in_set(boundary, p.cell().codepoint()) == boundary_word;
  };

  Pin end = pin;
  // From the last column of an unwrapped row, the next cell already belongs to another line, so
  // the forward walk must not begin.
  if (!at_hard_line_end(end)) {
    for (auto p = next_cell(pin); p && accepts(*p); p = next_cell(*p)) {
      end = *p;
      if (at_hard_line_end(*p)) break;
    }
  }
  Pin start = pin;
  // A hard line end met going left belongs to the line above, so it is tested first and left out,
  // whereas the forward walk takes it in before stopping.
  for (auto p = prev_cell(pin); p && !at_hard_line_end(*p) && accepts(*p); p = prev_cell(*p)) start = *p;
  return Selection::untracked(start, end);
}

// Tries the cells from start towards end, both included, and returns the first word found, which
// can reach past end. With equal pins just that one cell is tried.
std::optional<Selection> Screen::select_word_between(const Pin& start, const Pin& end,
                                                     std::span<const uint32_t> boundary) const {
  const bool forward = before(start, end);
  for (std::optional<Pin> p = start; p; p = forward ? next_cell(*p) : prev_cell(*p)) {
    if (forward ? before(end, *p) : before(*p, end)) return std::nullopt;
    if (auto word = select_word(*p, boundary)) return word;
  }
  return std::nullopt;
}

// Finds the start, then the end, then trims. With content_boundary set, the line also stops where
// the semantic content differs from that of the origin, so typed input is kept apart from the
// prompt before it.
std::optional<Selection> Screen::select_line(const SelectLineOptions& options) const {
  const Pin& origin = options.origin;
  const bool bounded = options.content_boundary;
  const Content kind = content(origin);
  const auto differs = [&](const Pin& p) { return content(p) != kind; };

  // Start: leftwards on the clicked row, then up through soft-wrapped rows.
  std::optional<Pin> start;
  if (bounded) {
    // The counter is signed so that it can pass 0 and end the loop. The start is the cell just
    // right of the first one that differs.
    for (int x = origin.x - 1; x >= 0 && !start; --x) {
      if (differs(with_x(origin, static_cast<uint16_t>(x)))) start = with_x(origin, static_cast<uint16_t>(x + 1));
    }
  }
  Pin row = with_x(origin, 0);
  while (!start) {
    auto above = row.up(1);
    if (!above || !above->row().wrap()) {
      start = row;
      break;
    }
    if (bounded) {
      const uint16_t last = last_col(*above);
      // A last cell that differs must be caught here, because the cell to its right would be off
      // the row.
      if (differs(with_x(*above, last))) {
        start = row;
        break;
      }
      for (int x = last - 1; x >= 0 && !start; --x) {
        if (differs(with_x(*above, static_cast<uint16_t>(x)))) start = with_x(*above, static_cast<uint16_t>(x + 1));
      }
    }
    row = with_x(*above, 0);
  }

  // End: rightwards from the click, then down through soft-wrapped rows.
  std::optional<Pin> end;
  row = origin;
  bool clicked_row = true;
  while (!end) {
    const uint16_t last = last_col(row);
    if (bounded) {
      // Checking column 0 first keeps the x - 1 in the scan below from going under 0. If a
      // continuation row differs at once, the line ends on the last cell of the row above, which
      // exists because the walk came down from it.
      if (!clicked_row || origin.x == 0) {
        if (differs(with_x(row, 0))) {
          auto above = row.up(1);
          end = with_x(*above, last_col(*above));
          break;
        }
      }
      for (uint32_t x = clicked_row ? origin.x : 0; x <= last && !end; ++x) {
        if (differs(with_x(row, static_cast<uint16_t>(x)))) end = with_x(row, static_cast<uint16_t>(x - 1));
      }
      if (end) break;
    }
    if (!row.row().wrap()) {
      end = with_x(row, last);
      break;
    }
    auto below = row.down(1);
    // A row marked as wrapped with no row after it has no line end to find, so there is no
    // selection.
    if (!below) return std::nullopt;
    row = with_x(*below, 0);
    clicked_row = false;
  }

  if (options.trim_chars) {
    // Cells without text are dropped whatever the trim set holds. With spaces in the set, two
    // spaces followed by "ls -l" keep columns 2 to 6, inner space included. A line with nothing
    // left gives no selection.
    const auto trimmed = [&](const Pin& p) {
      return !has_text(p) || in_set(*options.trim_chars, p.cell().codepoint());
    };
    std::optional<Pin> first;
    for (std::optional<Pin> p = start; p && !before(*end, *p); p = next_cell(*p)) {
      if (!trimmed(*p)) {
        first = p;
        break;
      }
    }
    if (!first) return std::nullopt;
    std::optional<Pin> last;
    for (std::optional<Pin> p = end; p && !before(*p, *first); p = prev_cell(*p)) {
      if (!trimmed(*p)) {
        last = p;
        break;
      }
    }
    if (!last) return std::nullopt;
    start = first;
    end = last;
  }
  return Selection::untracked(*start, *end);
}

// Bounds the output by prompts: the nearest one found upwards and the next one after it. A cell
// whose content is not output gives no selection.
std::optional<Selection> Screen::select_output(const Pin& pin) const {
  if (content(pin) != Content::output) return std::nullopt;
  const Pin top_left{page_list.first, 0, 0, false};
  PageList::PromptIterator up{with_x(pin, 0), std::nullopt, PageList::Direction::up};
  if (const auto prompt = up.next()) {
    PageList::PromptIterator down{*prompt, std::nullopt, PageList::Direction::down};
    (void)down.next();  // the prompt itself
    Pin limit;
    if (const auto next_prompt = down.next()) {
      // There is a row above, since the earlier prompt lies higher in the list.
      const auto above = next_prompt->up(1);
      limit = with_x(*above, last_col(*above));
    } else {
      limit = Pin{page_list.last, static_cast<uint16_t>(page_list.last->page.size.rows - 1), 0, false};
      limit.x = last_col(limit);
    }
    std::optional<Pin> start;
    std::optional<Pin> p = *prompt;
    // Walks from the prompt over whatever is not output, and over blank output cells, to the first
    // output cell with text.
    for (; p && !before(limit, *p); p = next_cell(*p)) {
      if (content(*p) == Content::output && has_text(*p)) {
        start = p;
        break;
      }
    }
    if (!start) return std::nullopt;
    Pin end = *start;
    // Goes on from the start just found. The end moves only to cells with text, so blanks inside
    // the output are kept and trailing ones dropped. The first cell of another kind ends the run.
    for (; p && !before(limit, *p) && content(*p) == Content::output; p = next_cell(*p)) {
      if (has_text(*p)) end = *p;
    }
    return Selection::untracked(*start, end);
  }

  // With no prompt above, the output runs from the list's first cell to the last text before the
  // first prompt below. Without a prompt there either, nothing bounds it and there is no
  // selection.
  PageList::PromptIterator down{with_x(pin, 0), std::nullopt, PageList::Direction::down};
  const auto prompt = down.next();
  if (!prompt) return std::nullopt;
  // This value stays if the prompt is on the first row or no text comes before it.
  Pin end = top_left;
  if (const auto above = prompt->up(1)) {
    for (std::optional<Pin> p = with_x(*above, last_col(*above)); p; p = prev_cell(*p)) {
      if (has_text(*p)) {
        end = *p;
        break;
      }
    }
  }
  return Selection::untracked(top_left, end);
}

std::optional<Selection> Screen::select_all() const {
  // has_text() accepts spaces and tabs, so they are ruled out here to keep the selection from
  // beginning or ending on them.
  const auto written = [](const Pin& p) {
    if (!has_text(p)) return false;
    const uint32_t cp = p.cell().codepoint();
    return cp != '\t' && cp != ' ';
  };
  std::optional<Pin> start;
  for (std::optional<Pin> p = Pin{page_list.first, 0, 0, false}; p; p = next_cell(*p)) {
    if (written(*p)) {
      start = p;
      break;
    }
  }
  if (!start) return std::nullopt;
  Pin last{page_list.last, static_cast<uint16_t>(page_list.last->page.size.rows - 1), 0, false};
  last.x = last_col(last);
  // Walks back from the list's last cell and meets the start cell at the latest. Blanks between
  // the two ends stay selected.
  for (std::optional<Pin> p = last; p; p = prev_cell(*p)) {
    if (written(*p)) return Selection::untracked(*start, *p);
  }
  return std::nullopt;
}

// Counts input cells from the cursor to the click: the first number is for a click before the
// cursor, the second for one after it. The cursor must be at input, either by its own state or by
// the cell under it.
Screen::PromptClickMove Screen::prompt_click_move(const Pin& clicked) const {
  const Pin cur = *cursor.pin;
  const bool on_input = cur.cell().semantic_content() == Content::input;
  if (cursor.semantic_content != Content::input && !on_input) return {};
  if (prompt_click_mode != PromptClickMode::cl) return {};
  if (clicked == cur) return {};

  uint32_t count = 0;
  if (before(clicked, cur)) {
    Pin row = cur;
    int x = cur.x - 1;
    for (;;) {
      for (; x >= 0; --x) {
        const Pin p = with_x(row, static_cast<uint16_t>(x));
        // Cells other than input cost no press. With input in columns 2 to 8 of a single row and
        // the cursor in column 9, a click on column 5 gives 4. A click on column 0 matches no
        // input cell, so all 7 are counted.
        if (content(p) != Content::input) continue;
        ++count;
        if (p == clicked) return {count, 0};
      }
      if (!row.row().wrap_continuation()) return {count, 0};
      const auto above = row.up(1);
      if (!above) return {count, 0};
      row = *above;
      x = last_col(row);
    }
  }

  Pin row = cur;
  uint32_t x = cur.x + 1u;
  for (;;) {
    for (; x <= last_col(row); ++x) {
      const Pin p = with_x(row, static_cast<uint16_t>(x));
      if (content(p) != Content::input) continue;
      ++count;
      if (p == clicked) return {0, count};
    }
    // The click lies past the input. From an input cell in column 3, with input up to column 8,
    // five cells are counted and one more press leads to column 9, just after the text. A cursor
    // that is not on an input cell gets no extra press.
    if (!row.row().wrap()) return {0, on_input ? count + 1 : count};
    const auto below = row.down(1);
    // Counting goes on only into a row marked as a prompt continuation. Any other row below ends
    // it with the count so far.
    if (!below || below->row().semantic_prompt() != Row::SemanticPrompt::prompt_continuation) return {0, count};
    row = *below;
    // A continuation row counts from its first input cell.
    x = 0;
    while (x <= last_col(row) && content(with_x(row, static_cast<uint16_t>(x))) != Content::input) ++x;
  }
}

}  // namespace halvane::terminal
