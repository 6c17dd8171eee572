/*
 * Keeps the matches of one needle in two lists and a selection that survives changes to the
 * screen. A reload refills the active window, brings the history up to the page that now holds the
 * top of the active area, collects the active matches and then finds the selected match again by
 * its pins. The history advances by turns, tick_history emptying its window and feed_history
 * adding older pages, with `state` saying whose turn it is. Both lists share one numbering, so a
 * change in the length of either can shift the selected index. The pins belong to the screen's
 * page list and must be untracked while it exists, or forgotten through abandon.
 */
#include "terminal/search_screen.h"

#include <algorithm>
#include <string>

#include "platform/log.h"

namespace halvane::terminal::search {
namespace {

using Node = PageList::Node;
using Pin = PageList::Pin;

// The history search's position pin names a page; it stands on the page's
// first cell because a tracked pin on a blank bottom row would stop a shrink
// from trimming blank rows, pushing the screen's text into the history.
Pin first_cell(Node* node) { return Pin{node, 0, 0, false}; }

// Compares position alone; the `garbage` flag takes no part.
bool same_place(const Pin& a, const Pin& b) { return a.node == b.node && a.y == b.y && a.x == b.x; }

}  // namespace

// The match must have at least one chunk, here and in match_end: `front` and `back` of an empty
// vector are undefined.
Pin match_start(const highlight::Flattened& match) {
  const highlight::Chunk& c = match.chunks.front();
  return Pin{c.node, c.start, match.top_x, false};
}

// A chunk's `end` is one past its last row, so a chunk of rows 3 and 4 has end 5 and the match
// ends on row 4.
Pin match_end(const highlight::Flattened& match) {
  const highlight::Chunk& c = match.chunks.back();
  return Pin{c.node, static_cast<uint16_t>(c.end - 1), match.bot_x, false};
}

// The caller owns both pins and gives them back with untrack. If the second cannot be tracked the
// first is released, so a failure leaves no pin behind.
Result<TrackedHighlight> track(PageList& list, const highlight::Flattened& match) {
  auto start = list.track_pin(match_start(match));
  if (!start) return start.error();
  auto end = list.track_pin(match_end(match));
  if (!end) {
    list.untrack_pin(*start);
    return end.error();
  }
  return TrackedHighlight{*start, *end};
}

// Clears the pointers as well, so a second call on the same highlight does nothing.
void untrack(PageList& list, TrackedHighlight& highlight) {
  if (highlight.start != nullptr) list.untrack_pin(highlight.start);
  if (highlight.end != nullptr) list.untrack_pin(highlight.end);
  highlight = {};
}

// The chunk's node may be gone, so its address is only compared with nodes reached from the list
// and never followed. The serial must agree too, and the page must still have the chunk's rows. A
// match without chunks is not live.
bool match_is_live(const PageList& list, const highlight::Flattened& match) {
  for (const highlight::Chunk& c : match.chunks) {
    bool found = false;
    for (const Node* n = list.first; n != nullptr && !found; n = n->next) {
      found = n == c.node && n->serial == c.serial && c.end <= n->page.size.rows;
    }
    if (!found) return false;
  }
  return !match.chunks.empty();
}

const char* state_name(ScreenSearch::State state) {
  switch (state) {
    case ScreenSearch::State::active: return "active";
    case ScreenSearch::State::history: return "history";
    case ScreenSearch::State::history_feed: return "history_feed";
    case ScreenSearch::State::complete: return "complete";
  }
  return "unknown";
}

ScreenSearch::ScreenSearch(Screen& s, std::string_view needle)
    : screen(&s), active(Direction::forward, needle), rows(s.rows()), cols(s.cols()), needle_(needle) {}

// If the first reload fails, the half-built search is destroyed on return and its destructor
// releases the pins taken so far.
Result<std::unique_ptr<ScreenSearch>> ScreenSearch::init(Screen& screen, std::string_view needle) {
  std::unique_ptr<ScreenSearch> search(new ScreenSearch(screen, needle));
  if (auto st = search->reload_active(); !st) return st.error();
  return search;
}

// Both steps untrack pins, so the page list must still exist; if it does not, abandon has to come
// first.
ScreenSearch::~ScreenSearch() {
  history.reset();
  drop_selection();
}

// Null pins make the destructors of the history skip the page list. The selection is reset
// directly because drop_selection would untrack through the list.
void ScreenSearch::abandon() {
  if (history) {
    history->start = nullptr;
    history->search.pin = nullptr;
  }
  selected.reset();
}

// With 3 active results, index 0 is active_results[2], index 2 is active_results[0] and index 3 is
// history_results[0]. Past the total the result is null.
const highlight::Flattened* ScreenSearch::match(uint64_t index) const {
  const uint64_t count = active_results.size();
  if (index < count) return &active_results[count - 1 - index];
  if (index - count < history_results.size()) return &history_results[index - count];
  return nullptr;
}

// SelectedMatch holds plain pointers and releases nothing itself, so the pins are untracked before
// it is reset.
void ScreenSearch::drop_selection() {
  if (selected) untrack(screen->page_list, selected->highlight);
  selected.reset();
}

// Called from reload_active and calls it in turn. The selection must be dropped beforehand:
// without one the inner reload has no reason to reselect, and the recursion ends there.
void ScreenSearch::reselect(bool previous) {
  Status st = reload_active();
  if (st) {
    prune_history();
    auto chosen = previous ? select_prev() : select_next();
    if (!chosen) st = chosen.error();
  }
  if (!st) {
    log::info("search_screen", "reload failed to reset search selection err=error.%s", error_name(st.error()));
  }
}

// Leaves the active window holding whole pages, oldest first: the context pages, then the top page
// and all after it. Rows of the top page above the active area are therefore searched too.
Status ScreenSearch::refill_active() {
  PageList& list = screen->page_list;
  active.clear_and_retain_capacity();
  context_serials_.clear();
  const Pin top = list.get_top_left(Point::Tag::active);

  // Earlier pages whose text runs on into the top page, oldest first.
  std::vector<std::pair<Node*, PageText>> context;
  size_t context_bytes = 0;
  // A match that reaches the top page has at most all but one of its bytes before it: 4 for a
  // needle of 5. The test for an empty needle keeps the unsigned subtraction from wrapping.
  const size_t wanted = needle_.empty() ? 0 : needle_.size() - 1;
  for (Node* n = top.node->prev; n != nullptr && context_bytes < wanted; n = n->prev) {
    // Without a soft wrap on its last row the page's text ends in a newline and does not run on
    // into the next page.
    if (!n->page.get_row(static_cast<uint16_t>(n->page.size.rows - 1)).wrap()) break;
    PageText text;
    format_page_text(n->page, text);
    context_bytes += text.text.size();
    context.emplace_back(n, std::move(text));
  }
  // The walk above went from newer to older pages; the window searches forward, so they are
  // appended in reverse.
  for (auto it = context.rbegin(); it != context.rend(); ++it) {
    auto added = active.append_text(it->first, it->second);
    if (!added) return added.error();
    context_serials_.push_back(it->first->serial);
  }
  for (Node* n = top.node; n != nullptr; n = n->next) {
    auto added = active.append(n);
    if (!added) return added.error();
  }
  return {};
}

// Tracks two pins on the same page: `search.pin` moves to older pages with each feed, `start`
// follows the top of the active area. An early return destroys `created` and with it the pins it
// holds; `history` is set only once everything has succeeded.
Status ScreenSearch::create_history(const Pin& top) {
  PageList& list = screen->page_list;
  auto created = std::make_unique<History>(list, needle_);
  auto pin = list.track_pin(first_cell(top.node));
  if (!pin) return pin.error();
  created->search.pin = *pin;
  // The top page goes in first so that a match starting on an older page and running into it is
  // found; tick_history skips those that start on it.
  if (auto added = created->search.window.append(top.node); !added) return added.error();
  auto start = list.track_pin(first_cell(top.node));
  if (!start) return start.error();
  created->start = *start;
  created->boundary_node = top.node;
  created->boundary_serial = top.node->serial;
  history = std::move(created);
  return {};
}

// Pages that moved from the active area into the history since the last
// reload are searched once, alone, and their matches go to the history.
Status ScreenSearch::take_moved_pages(const Pin& top) {
  // The window runs from the old start page through the new top page, so matches across their
  // borders are found. The old start page's own matches were left to the active area until now,
  // and tick_history goes on skipping the page its window began with, so they are not added twice.
  SlidingWindow moved(Direction::forward, needle_);
  Node* node = history->start->node;
  if (auto added = moved.append(node); !added) return added.error();
  while (node != top.node) {
    node = node->next;
    if (node == nullptr) {
      // The start page is not above the top any more: search the history anew.
      history.reset();
      history_results.clear();
      return create_history(top);
    }
    if (auto added = moved.append(node); !added) return added.error();
  }
  std::vector<highlight::Flattened> found;
  while (const highlight::Flattened* m = moved.next()) {
    const highlight::Chunk& first = m->chunks.front();
    // Matches that start on the top page still belong to the active results.
    if (first.node == top.node && first.serial == top.node->serial) continue;
    found.push_back(*m);
  }
  *history->start = Pin{top.node, 0, 0, false};
  // The new matches go in front of the older history, so a selection there moves back by their
  // number: index 5 with 2 active results and 3 found becomes 8. `active_results` must still be
  // the old list at this point.
  if (selected && selected->index >= active_results.size()) selected->index += found.size();
  // `found` runs top to bottom and the history newest first, hence the reverse iterators.
  history_results.insert(history_results.begin(), std::make_move_iterator(found.rbegin()),
                         std::make_move_iterator(found.rend()));
  return {};
}

Status ScreenSearch::reload_active() {
  PageList& list = screen->page_list;
  bool reselect_previous = false;
  // The selected match has lost a page. Once the reload is over, select_prev starts from no
  // selection and so takes the highest index, the oldest match.
  if (selected && (selected->highlight.start->garbage || selected->highlight.end->garbage)) {
    drop_selection();
    reselect_previous = true;
  }
  // Every return after this point goes through here, so a dropped selection is replaced even when
  // the reload fails.
  auto finish = [&](Status st) {
    if (reselect_previous) reselect(true);
    return st;
  };

  if (auto st = refill_active(); !st) return finish(st);
  const Pin top = list.get_top_left(Point::Tag::active);

  if (!screen->scrollback_disabled) {
    Status st;
    if (!history) {
      st = create_history(top);
    } else if (history->start->garbage) {
      history.reset();
      history_results.clear();
      st = create_history(top);
    } else if (history->start->node != top.node) {
      st = take_moved_pages(top);
    }
    if (!st) return finish(st);
  }

  // Taken after the history was brought up to date, which may have shifted the index, and before
  // the active results are cleared.
  const size_t old_active = active_results.size();
  const std::optional<uint64_t> old_index = selected ? std::optional<uint64_t>(selected->index) : std::nullopt;
  const State before = state;
  active_results.clear();
  if (auto st = tick_active(); !st) {
    if (old_index && *old_index < old_active) {
      drop_selection();
      auto chosen = select_next();
      if (!chosen) log::info("search_screen", "reload failed to reset search selection err=error.OutOfMemory");
    }
    return finish(st);
  }
  // tick_active always leaves `history`; a later reload puts back the state it began with.
  if (before != State::active) state = before;

  // With no history to own them, matches that end on a context page or on a row above the active
  // area are removed.
  if (screen->scrollback_disabled) {
    auto ends_above_active = [&](const highlight::Flattened& m) {
      const Pin end = match_end(m);
      if (end.node != top.node) {
        return std::find(context_serials_.begin(), context_serials_.end(), m.chunks.back().serial) !=
               context_serials_.end();
      }
      return end.y < top.y || (end.y == top.y && end.x == 0);
    };
    // Results run top to bottom, so the ones to remove are all at the front.
    auto keep = std::find_if_not(active_results.begin(), active_results.end(), ends_above_active);
    active_results.erase(active_results.begin(), keep);
  }

  // An active selection is found again by the place of its pins, since its index says nothing
  // about the new list.
  if (selected && old_index) {
    if (*old_index < old_active) {
      const Pin start = *selected->highlight.start;
      const Pin end = *selected->highlight.end;
      auto same = std::find_if(active_results.begin(), active_results.end(), [&](const highlight::Flattened& m) {
        return same_place(match_start(m), start) && same_place(match_end(m), end);
      });
      // The match may have scrolled out of the active area with its page:
      // then it is among the history results just taken from that page.
      auto moved = history_results.end();
      if (same == active_results.end()) {
        moved = std::find_if(history_results.begin(), history_results.end(), [&](const highlight::Flattened& m) {
          return same_place(match_start(m), start) && same_place(match_end(m), end);
        });
      }
      if (same != active_results.end()) {
        // Turns a position from the top into an index from the bottom: position 1 of 5 results is
        // index 3.
        selected->index = active_results.size() - 1 - static_cast<uint64_t>(same - active_results.begin());
      } else if (moved != history_results.end()) {
        selected->index = active_results.size() + static_cast<uint64_t>(moved - history_results.begin());
      } else {
        // No result stands at the pins any more, so the selection goes and reselect takes index 0,
        // the newest match that is live.
        drop_selection();
        reselect(false);
      }
    } else {
      // A selection in the history keeps its place there: index 7 with 4 active results before and
      // 6 now becomes 9. Adding first keeps the unsigned value from going below zero.
      selected->index = selected->index + active_results.size() - old_active;
    }
  }
  return finish({});
}

// With a history, matches that start on a context page are left to it. Without one they are kept
// here and reload_active removes those that end too early.
Status ScreenSearch::tick_active() {
  while (const highlight::Flattened* m = active.next()) {
    if (history) {
      const uint64_t serial = m->chunks.front().serial;
      if (std::find(context_serials_.begin(), context_serials_.end(), serial) != context_serials_.end()) continue;
    }
    active_results.push_back(*m);
  }
  state = State::history;
  return {};
}

void ScreenSearch::tick_history() {
  if (!history) {
    state = State::complete;
    return;
  }
  while (const highlight::Flattened* m = history->search.window.next()) {
    const highlight::Chunk& first = m->chunks.front();
    if (first.node == history->boundary_node && first.serial == history->boundary_serial) continue;
    history_results.push_back(*m);
  }
  state = State::history_feed;
}

// The history is newest first, so everything from the first match whose top page lies below the
// lowest serial is dropped. The total shrinks with it, and a selection past the new end goes too.
void ScreenSearch::prune_history() {
  const uint64_t lowest = screen->page_list.min_serial;
  auto pruned = std::find_if(history_results.begin(), history_results.end(),
                             [&](const highlight::Flattened& m) { return m.chunks.front().serial < lowest; });
  history_results.erase(pruned, history_results.end());
  if (selected && selected->index >= total()) drop_selection();
}

Status ScreenSearch::feed_history() {
  if (!history) {
    state = State::complete;
    return {};
  }
  Pin* pin = history->search.pin;
  if (pin->garbage || pin->node->prev == nullptr) {
    state = State::complete;
    prune_history();
    return {};
  }
  // Counts bytes of text, though pages are added whole. For a needle of 5, pages of 2 and 80 bytes
  // take the budget to 3 and then 0. A page without text leaves it unchanged and the walk goes on;
  // the `min` keeps it from wrapping.
  size_t budget = needle_.size();
  size_t appended = 0;
  for (Node* n = pin->node->prev; n != nullptr && budget > 0; n = n->prev) {
    auto added = history->search.window.append(n);
    // The pin still names the last page that was appended, so another feed takes up from there.
    if (!added) return added.error();
    *pin = first_cell(n);
    appended += *added;
    budget -= std::min(budget, *added);
  }
  // Nothing was added, either because no older page has text or because the needle is empty: the
  // search is complete.
  if (appended > 0) {
    if (state == State::history_feed) state = State::history;
  } else {
    state = State::complete;
    prune_history();
  }
  return {};
}

// Steps round the joined numbering in a circle. With 4 matches, forward from 3 gives 0 and
// backward from 0 gives 3; without a selection, forward starts at the newest and backward at the
// oldest.
Result<bool> ScreenSearch::select_step(bool forward) {
  const uint64_t count = total();
  if (count == 0) return false;
  PageList& list = screen->page_list;
  uint64_t index;
  if (selected) {
    index = forward ? (selected->index + 1) % count : (selected->index == 0 ? count - 1 : selected->index - 1);
  } else {
    index = forward ? 0 : count - 1;
  }
  // A page copied or rewritten since the match was found cannot hold a pin
  // for it: move on to the next match that is still in place.
  for (uint64_t tries = 0; tries < count; ++tries) {
    const highlight::Flattened* m = match(index);
    if (m != nullptr && match_is_live(list, *m)) {
      // The new pins are tracked before the old ones are released, so a failure leaves the current
      // selection as it was.
      auto tracked = track(list, *m);
      if (!tracked) return tracked.error();
      drop_selection();
      selected = SelectedMatch{index, *tracked};
      return true;
    }
    index = forward ? (index + 1) % count : (index == 0 ? count - 1 : index - 1);
  }
  // No match is live; an existing selection is kept.
  return false;
}

Result<bool> ScreenSearch::select_next() { return select_step(true); }
Result<bool> ScreenSearch::select_prev() { return select_step(false); }

// Reloading and pruning first makes the step count over current results. Any direction other than
// 0 selects the previous match.
Result<bool> ScreenSearch::select(uint8_t direction) {
  if (auto st = reload_active(); !st) return st.error();
  prune_history();
  return direction == 0 ? select_next() : select_prev();
}

}  // namespace halvane::terminal::search
