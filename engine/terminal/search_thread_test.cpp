#include "terminal/search_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "terminal/testing/search_matches.h"
#include "terminal/testing/test_terminal.h"
#include "test_wait.h"

namespace halvane::terminal::search {
namespace {

using terminal::testing::TestTerminal;
using testing::match_text;
using Tag = Thread::Event::Tag;

struct Recorded {
  Tag tag;
  uint64_t total = 0;
  std::optional<uint64_t> index;
  std::optional<highlight::Flattened> selected;
  std::vector<highlight::Flattened> viewport;
};

// Drives a search thread over a terminal the way a surface does, and keeps
// a copy of every event.
class Harness {
 public:
  explicit Harness(uint16_t cols = 40, uint16_t rows = 10, uint64_t scrollback = 10'000'000)
      : term(cols, rows, scrollback) {}
  ~Harness() { finish(); }

  void start() {
    Thread::Options o;
    o.mutex = &mutex;
    o.terminal = &term.t;
    o.event_cb = &Harness::on_event;
    o.event_userdata = this;
    auto t = Thread::init(o);
    ASSERT_TRUE(t);
    thread = std::move(*t);
    auto spawned = os::Thread::spawn("search", [this] { thread->thread_main(); });
    ASSERT_TRUE(spawned);
    runner = std::move(*spawned);
  }

  void finish() {
    if (!thread) return;
    EXPECT_TRUE(thread->stop());
    runner.join();
    thread.reset();
  }

  // Waits (generously) until `done` holds for the events so far.
  bool wait_for(const std::function<bool(const std::vector<Recorded>&)>& done) {
    std::unique_lock lock(events_mutex);
    return changed.wait_for(lock, test_wait::kHangLimit, [&] { return done(events); });
  }

  std::vector<Recorded> snapshot() {
    std::lock_guard lock(events_mutex);
    return events;
  }

  // The viewport matches a surface shows once the search has taken in all
  // output: the feed that does so clears the viewport's dirty mark, and the
  // answer to a select after it is reported after that feed's matches.
  std::optional<Recorded> settled_viewport() {
    const auto clean = test_wait::until(
        [&] {
          std::lock_guard lock(mutex);
          return (term->flags & Terminal::kSearchViewportDirty) == 0;
        },
        "the search to take in the output");
    if (!clean) return std::nullopt;
    const size_t mark = snapshot().size();
    if (!thread->select(0)) return std::nullopt;
    const bool answered = wait_for([&](const auto& ev) {
      return std::any_of(ev.begin() + static_cast<std::ptrdiff_t>(mark), ev.end(),
                         [](const Recorded& r) { return r.tag == Tag::selected_match; });
    });
    if (!answered) return std::nullopt;
    const auto ev = snapshot();
    const auto last =
        std::find_if(ev.rbegin(), ev.rend(), [](const Recorded& r) { return r.tag == Tag::viewport_matches; });
    if (last == ev.rend()) return std::nullopt;
    return *last;
  }

  size_t count(Tag tag) {
    std::lock_guard lock(events_mutex);
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [&](const Recorded& r) { return r.tag == tag; }));
  }

  // Called on the search thread; set to check matches against the pages.
  std::function<void(const Thread::Event&)> inspect;

  TestTerminal term;
  std::mutex mutex;
  std::unique_ptr<Thread> thread;
  os::Thread runner;
  std::mutex events_mutex;
  std::condition_variable changed;
  std::vector<Recorded> events;

 private:
  static void on_event(const Thread::Event& e, void* userdata) {
    auto* self = static_cast<Harness*>(userdata);
    if (self->inspect) self->inspect(e);
    Recorded r{e.tag, e.total, std::nullopt, std::nullopt, {}};
    if (e.selected) {
      r.index = e.selected->index;
      r.selected = *e.selected->match;
    }
    r.viewport.assign(e.viewport.begin(), e.viewport.end());
    std::lock_guard lock(self->events_mutex);
    self->events.push_back(std::move(r));
    self->changed.notify_all();
  }
};

bool complete_since(const std::vector<Recorded>& ev, size_t from) {
  for (size_t i = from; i < ev.size(); ++i) {
    if (ev[i].tag == Tag::complete) return true;
  }
  return false;
}

std::optional<uint64_t> last_total(const std::vector<Recorded>& ev) {
  for (auto it = ev.rbegin(); it != ev.rend(); ++it) {
    if (it->tag == Tag::total_matches) return it->total;
  }
  return std::nullopt;
}

void print_lines(Terminal& t, int from, int to, const std::string& prefix) {
  for (int i = from; i < to; ++i) ASSERT_TRUE(t.print_string(prefix + std::to_string(i) + "\n"));
}

TEST(SearchThread, ReportsTotalViewportMatchesAndCompletionOnce) {
  Harness h;
  print_lines(h.term.t, 0, 300, "a Hit on line ");
  h.start();
  ASSERT_TRUE(h.thread->change_needle("hit"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  const auto ev = h.snapshot();
  size_t total_at = SIZE_MAX;
  size_t complete_at = SIZE_MAX;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].tag == Tag::total_matches && ev[i].total == 300) total_at = std::min(total_at, i);
    if (ev[i].tag == Tag::complete) complete_at = std::min(complete_at, i);
  }
  EXPECT_LT(total_at, complete_at);
  EXPECT_EQ(last_total(ev), 300u);
  EXPECT_EQ(h.count(Tag::complete), 1u);
  const auto viewport =
      std::find_if(ev.begin(), ev.end(), [](const Recorded& r) { return r.tag == Tag::viewport_matches; });
  ASSERT_NE(viewport, ev.end());
  EXPECT_GE(viewport->viewport.size(), 9u);  // the rows in view, at least
  std::lock_guard lock(h.mutex);
  for (const auto& m : viewport->viewport) EXPECT_EQ(match_text(m), "Hit");
}

// A change of letter case only keeps the search; any other change first
// reports nothing found, then the new search.
TEST(SearchThread, NeedleChangesRestartOnlyWhenMoreThanCaseDiffers) {
  Harness h;
  print_lines(h.term.t, 0, 50, "hit line ");
  h.start();
  ASSERT_TRUE(h.thread->change_needle("hit"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  const size_t mark = h.snapshot().size();
  ASSERT_TRUE(h.thread->change_needle("HIT"));
  ASSERT_TRUE(h.thread->select(0));
  ASSERT_TRUE(h.wait_for([&](const auto& ev) { return ev.size() > mark && ev.back().tag == Tag::selected_match; }));
  auto ev = h.snapshot();
  for (size_t i = mark; i < ev.size(); ++i) EXPECT_NE(ev[i].tag, Tag::total_matches) << "the search restarted";
  EXPECT_EQ(ev.back().index, 0u);

  const size_t restart = ev.size();
  ASSERT_TRUE(h.thread->change_needle("line"));
  ASSERT_TRUE(h.wait_for([&](const auto& ev) { return complete_since(ev, restart); }));
  ev = h.snapshot();
  ASSERT_GE(ev.size(), restart + 3);
  EXPECT_EQ(ev[restart].tag, Tag::total_matches);
  EXPECT_EQ(ev[restart].total, 0u);
  EXPECT_EQ(ev[restart + 1].tag, Tag::selected_match);
  EXPECT_FALSE(ev[restart + 1].index);
  EXPECT_EQ(ev[restart + 2].tag, Tag::viewport_matches);
  EXPECT_TRUE(ev[restart + 2].viewport.empty());
  EXPECT_EQ(last_total(ev), 50u);
}

TEST(SearchThread, SelectingAMatchAboveTheViewportScrollsToIt) {
  Harness h;
  print_lines(h.term.t, 0, 300, "hit ");
  h.start();
  ASSERT_TRUE(h.thread->change_needle("hit"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  ASSERT_TRUE(h.thread->select(0));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return !ev.empty() && ev.back().tag == Tag::selected_match; }));
  {
    std::lock_guard lock(h.mutex);
    EXPECT_EQ(h.term.screen().page_list.viewport, PageList::Viewport::active) << "a visible match does not scroll";
  }
  ASSERT_TRUE(h.thread->select(1));  // from index 0 back to the top-most, 299
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return !ev.empty() && ev.back().index == 299u; }));
  std::lock_guard lock(h.mutex);
  const PageList& list = h.term.screen().page_list;
  EXPECT_NE(list.viewport, PageList::Viewport::active);
  const PageList::Pin top = list.get_top_left(Point::Tag::viewport);
  EXPECT_EQ(testing::absolute_row(list, top.node, top.y), 0u);
  EXPECT_EQ(match_text(*h.snapshot().back().selected), "hit");
}

// An empty needle ends the search: nothing found is reported, then no more.
TEST(SearchThread, EmptyNeedleStopsSearching) {
  Harness h;
  print_lines(h.term.t, 0, 20, "hit ");
  h.start();
  ASSERT_TRUE(h.thread->change_needle("hit"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  ASSERT_TRUE(h.thread->change_needle(""));
  ASSERT_TRUE(h.wait_for([](const auto& ev) {
    return !ev.empty() && ev.back().tag == Tag::viewport_matches && ev.back().viewport.empty();
  }));
  EXPECT_EQ(last_total(h.snapshot()), 0u);
  h.finish();
  EXPECT_EQ(h.snapshot().back().tag, Tag::quit);
}

// Messages still queued when the thread stops are dropped (heap copies of
// long needles freed, which the sanitizer build checks) and quit is sent.
TEST(SearchThread, StopWithQueuedMessagesStillSendsQuit) {
  Harness h;
  print_lines(h.term.t, 0, 20, "hit ");
  Thread::Options o;
  o.mutex = &h.mutex;
  o.terminal = &h.term.t;
  h.start();
  const std::string long_needle(300, 'x');
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(h.thread->change_needle(i % 2 ? long_needle : "hit"));
  h.finish();
  const auto ev = h.snapshot();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().tag, Tag::quit);
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const Recorded& r) { return r.tag == Tag::quit; }), 1);
}

// A needle found 10,000 times in a full 10 MB scrollback (the page list filled
// to its 10,000,000-byte limit, nothing pruned yet): the thread reports every
// one; a screen search run to its end over the same screen holds them all in
// order, numbered from the bottom, the total the sum of both lists.
TEST(SearchThread, ReportsTenThousandMatchesInTenMegabytesOfScrollback) {
  Harness h(80, 24, 10'000'000);
  const PageList& list = h.term.screen().page_list;
  int planted = 0;
  for (int i = 0; list.page_bytes + std_size <= list.max_size(); ++i) {
    std::string text = "row " + std::to_string(i) + " ";
    if (i % 3 != 2 && planted < 10'000) {
      text += i % 2 ? "needle and NeedLE" : "NEEDLE, needle";
      planted += 2;
    }
    ASSERT_TRUE(h.term->print_string(text + "\n"));
  }
  ASSERT_EQ(planted, 10'000);
  ASSERT_EQ(list.min_serial, 0u) << "nothing may be pruned yet";
  h.start();
  ASSERT_TRUE(h.thread->change_needle("NEEDLE"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  EXPECT_EQ(last_total(h.snapshot()), 10'000u);
  h.finish();

  auto s = ScreenSearch::init(h.term.screen(), "needle");
  ASSERT_TRUE(s);
  testing::run_to_end(**s);
  EXPECT_EQ((*s)->total(), 10'000u);
  EXPECT_GT((*s)->history_results.size(), 9'000u);
  testing::expect_ordered_matches(**s, h.term.screen().page_list, "needle");
}

// The alternate screen scrolls in place: its page and serial stay, its text
// moves up a row. Once the search has taken in the change, the matches it
// last reported for the viewport cover the needle where it now stands.
TEST(SearchThread, ViewportMatchesFollowTextScrolledWithinItsPage) {
  Harness h(40, 6);
  auto print_needles = [&](int from, int to) {
    for (int i = from; i < to; ++i) ASSERT_TRUE(h.term->print_string(std::string(i % 9, '-') + "needle\n"));
    h.term->flags |= Terminal::kSearchViewportDirty;
  };
  ASSERT_TRUE(h.term->switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, true));
  print_needles(0, 8);
  h.start();
  ASSERT_TRUE(h.thread->change_needle("needle"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  const PageList::Node* page;
  uint64_t serial;
  {
    std::lock_guard lock(h.mutex);
    page = h.term.screen().page_list.first;
    serial = page->serial;
    print_needles(8, 9);
  }
  const auto last = h.settled_viewport();
  ASSERT_TRUE(last);
  std::lock_guard lock(h.mutex);
  ASSERT_EQ(h.term.screen().page_list.first, page);
  ASSERT_EQ(page->serial, serial) << "the scroll was meant to keep the page";
  EXPECT_GE(last->viewport.size(), 5u);
  for (const auto& m : last->viewport) EXPECT_EQ(match_text(m), "needle") << "row " << m.chunks[0].start;
}

// Rows never soft-wrap here, so counting per row is the whole truth.
uint64_t count_in_screen(const Screen& s, std::string_view needle) {
  uint64_t n = 0;
  auto it = s.page_list.row_iterator(PageList::Direction::down, Point{Point::Tag::screen, {0, 0}}, std::nullopt);
  while (const auto row = it.next()) {
    const std::string text = terminal::testing::row_text(row->node->page, row->row());
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
      if (same_needle(std::string_view(text).substr(i, needle.size()), needle)) ++n;
    }
  }
  return n;
}

// A second thread keeps printing (pruning the small scrollback as it goes)
// while the owner searches and navigates. Whenever the search has taken in
// the latest output, every match it has shown for the viewport (the last
// ones reported) and the selected match, on pages still where they were
// found, cover the needle; after the output stops, a fresh search counts
// exactly what the screen holds.
TEST(SearchThread, SearchingWhileOutputArrivesNeverReportsAWrongMatch) {
  // Declared before the harness, whose thread still reports as it stops.
  std::atomic<uint64_t> checked{0};
  std::atomic<uint64_t> wrong{0};
  std::vector<highlight::Flattened> shown;  // what a surface would highlight now
  std::atomic<uint64_t> settled_checks{0};
  std::atomic<int> pauses{0};
  // Called with the terminal's mutex held: a match on a page still where it
  // was found must cover the needle.
  auto check = [&wrong](const PageList& list, const highlight::Flattened& m, Tag tag, std::atomic<uint64_t>& count) {
    if (!testing::still_there(list, m)) return;
    count += 1;
    if (!same_needle(match_text(m), "needle")) {
      wrong += 1;
      ADD_FAILURE() << "wrong match text '" << match_text(m) << "' tag " << static_cast<int>(tag) << " chunks "
                    << m.chunks.size() << " rows " << m.chunks[0].start << "-" << m.chunks[0].end << " x " << m.top_x
                    << "-" << m.bot_x;
    }
  };
  Harness h(60, 12, 1'000'000);
  h.inspect = [&](const Thread::Event& e) {
    if (e.tag == Tag::viewport_matches) shown.assign(e.viewport.begin(), e.viewport.end());
    // A report sends the total first, then the viewport's matches, then the
    // selected match: only from the viewport's on is what is shown current.
    if (e.tag != Tag::viewport_matches && e.tag != Tag::selected_match) return;
    std::lock_guard lock(h.mutex);
    // Matches are taken from text copied under the mutex and reported after
    // it is let go, so output printed in between may have moved text within
    // a page that keeps its serial (the alternate screen scrolls in place).
    // The change marks the viewport dirty and the next feed reports afresh;
    // while the mark is set, what is shown may lag the screen.
    if ((h.term->flags & Terminal::kSearchViewportDirty) != 0) return;
    for (const auto& m : shown) check(h.term.screen().page_list, m, e.tag, checked);
    if (e.tag == Tag::selected_match && e.selected)
      check(h.term.screen().page_list, *e.selected->match, e.tag, checked);
  };
  h.start();
  ASSERT_TRUE(h.thread->change_needle("needle"));

  std::atomic<bool> printing{true};
  std::atomic<int> printed{0};
  constexpr int kLinesPerSelect = 25;
  auto print_all = [&] {
    for (int i = 0; i < 20000; ++i) {
      std::string line = "row " + std::to_string(i) + " ";
      if (i % 3 == 0) line += "a NEEDLE here ";
      if (i % 5 == 0) line += "needl and eedle ";
      if (i % 7 == 0) line += "needleneedle";
      {
        std::lock_guard lock(h.mutex);
        // Now and then the screen changes under the search: the alternate
        // screen comes and goes, the size changes, the terminal is reset.
        if (i % 1500 == 700) {
          ASSERT_TRUE(h.term->switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, true));
        }
        if (i % 1500 == 800) {
          ASSERT_TRUE(h.term->switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, false));
        }
        if (i % 5000 == 2500) {
          ASSERT_TRUE(h.term->resize(i % 10000 == 2500 ? 50 : 60, 12));
        }
        if (i == 9000) h.term->full_reset();
        ASSERT_TRUE(h.term->print_string(line + "\n"));
        h.term->flags |= Terminal::kSearchViewportDirty;
      }
      printed += 1;
      printed.notify_one();
      // Now and then the output pauses until the search has caught up, so
      // that what it shows is checked however rarely the mark is clear
      // while lines keep coming.
      if (i % 500 == 250) {
        const auto last = h.settled_viewport();
        ASSERT_TRUE(last);
        std::lock_guard lock(h.mutex);
        for (const auto& m : last->viewport) check(h.term.screen().page_list, m, Tag::viewport_matches, settled_checks);
        pauses += 1;
      }
    }
  };
  std::thread printer([&] {
    print_all();
    // One count more, so that a waiting owner wakes and sees the end.
    printing = false;
    printed += 1;
    printed.notify_one();
  });
  // One select or needle change at most per few lines printed: each select
  // searches the active area again, so unpaced they would outrun the output.
  for (int i = 0, seen = 0; printing;) {
    const int now = printed.load();
    if (now < seen + kLinesPerSelect) {
      printed.wait(now);
      continue;
    }
    seen = now;
    ASSERT_TRUE(h.thread->select(i % 4 == 0 ? 1 : 0));
    if (i % 50 == 25) {
      ASSERT_TRUE(h.thread->change_needle(i % 100 == 25 ? "NEEDLE" : "needle"));
    }
    ++i;
  }
  printer.join();

  // A fresh thread and search over the settled screen.
  h.finish();
  {
    std::lock_guard lock(h.events_mutex);
    h.events.clear();
  }
  h.start();
  ASSERT_TRUE(h.thread->change_needle("needle"));
  ASSERT_TRUE(h.wait_for([](const auto& ev) { return complete_since(ev, 0); }));
  uint64_t expected;
  {
    std::lock_guard lock(h.mutex);
    expected = count_in_screen(h.term.screen(), "needle");
  }
  EXPECT_EQ(last_total(h.snapshot()), expected);
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(checked.load(), 0u);
  EXPECT_EQ(pauses.load(), 40);
  EXPECT_GE(settled_checks.load(), 40u) << "each pause checks the needles in the viewport";
}

}  // namespace
}  // namespace halvane::terminal::search
