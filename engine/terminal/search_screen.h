#pragma once
// The search of one screen for one needle: the active area (searched again
// whenever it changes), the history (searched once, newest page first, a page
// or so per feed), the matches of both and the selected match.
//
// Matches are numbered from the bottom of the screen upwards: index i below
// the number of active results is active_results[count - 1 - i]; the others
// are history_results[i - count].
//
// Every call is made with the terminal mutex held. The search thread takes
// matches out of the windows without it; the windows hold their own text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "terminal/error.h"
#include "terminal/highlight.h"
#include "terminal/page_list.h"
#include "terminal/screen.h"
#include "terminal/search_sliding_window.h"

namespace halvane::terminal::search {

// A match held by two tracked pins of a page list: its first and last cell.
struct TrackedHighlight {
  PageList::Pin* start = nullptr;
  PageList::Pin* end = nullptr;
};

// The first and last cell of a match.
PageList::Pin match_start(const highlight::Flattened& match);
PageList::Pin match_end(const highlight::Flattened& match);
Result<TrackedHighlight> track(PageList& list, const highlight::Flattened& match);
void untrack(PageList& list, TrackedHighlight& highlight);

// Whether every page of the match is still in the list as it was found.
bool match_is_live(const PageList& list, const highlight::Flattened& match);

// The history: a reverse window fed older and older pages, and the pin of
// the page appended last.
struct PageListSearch {
  PageList* list;
  SlidingWindow window;
  PageList::Pin* pin = nullptr;

  PageListSearch(PageList& l, std::string_view needle) : list(&l), window(Direction::reverse, needle) {}
  ~PageListSearch() {
    if (pin != nullptr) list->untrack_pin(pin);
  }
};

class ScreenSearch {
 public:
  enum class State : uint8_t { active = 0, history = 1, history_feed = 2, complete = 3 };

  struct History {
    PageListSearch search;
    // Column 0, row 0 of the page that holds the top of the active area.
    PageList::Pin* start = nullptr;
    // The page the history window started from. Matches that start on it
    // belong to the active area's results, so the history skips them; the
    // search thread compares against this copy without the mutex.
    PageList::Node* boundary_node = nullptr;
    uint64_t boundary_serial = 0;

    History(PageList& list, std::string_view needle) : search(list, needle) {}
    ~History() {
      if (start != nullptr) search.list->untrack_pin(start);
    }
  };

  struct SelectedMatch {
    uint64_t index = 0;
    TrackedHighlight highlight;
  };

  Screen* screen;
  SlidingWindow active;
  std::unique_ptr<History> history;
  std::optional<SelectedMatch> selected;
  std::vector<highlight::Flattened> history_results;  // newest first
  std::vector<highlight::Flattened> active_results;   // top to bottom
  uint16_t rows;
  uint16_t cols;
  State state = State::active;

  static Result<std::unique_ptr<ScreenSearch>> init(Screen& screen, std::string_view needle);
  ScreenSearch(const ScreenSearch&) = delete;
  ScreenSearch& operator=(const ScreenSearch&) = delete;
  ~ScreenSearch();
  // The screen is gone and its page list with it: forget the pins instead
  // of untracking them.
  void abandon();

  Status reload_active();
  // Takes every match out of the active window; then state history.
  Status tick_active();
  // Takes every match out of the history window; then state history_feed.
  // Made without the terminal mutex: it reads only the window's own text.
  void tick_history();
  // Drops history results on pages pruned from the scrollback.
  void prune_history();
  Result<bool> select_next();
  Result<bool> select_prev();
  // Reloads and prunes first; 0 selects the next match, 1 the previous.
  Result<bool> select(uint8_t direction);

  uint64_t total() const { return active_results.size() + history_results.size(); }
  const highlight::Flattened* match(uint64_t index) const;
  std::string_view needle() const { return needle_; }
  // The history window has found everything on the pages it holds: feed it
  // older ones (the search thread's feed).
  Status feed_history();

 private:
  ScreenSearch(Screen& screen, std::string_view needle);
  Status refill_active();
  Status create_history(const PageList::Pin& top);
  Status take_moved_pages(const PageList::Pin& top);
  Result<bool> select_step(bool forward);
  void drop_selection();
  void reselect(bool previous);

  std::string needle_;
  // Pages before the active area's top page that the active window holds as
  // wrapped context; with a history, matches starting there are the history's.
  std::vector<uint64_t> context_serials_;
};

const char* state_name(ScreenSearch::State state);

}  // namespace halvane::terminal::search
