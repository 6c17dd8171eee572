/*
 * Keeps a text search of a terminal's screens up to date and reports changes as events.
 * thread_main loops over three jobs: report what changed, advance the screen searches by one step
 * on text already copied, and take the terminal mutex to feed them when no search can advance
 * without more text. Mailbox messages, the stop signal and a refresh timer arrive as loop
 * callbacks on that same thread, so search_ needs no lock of its own. Screen searches hold pins
 * into the terminal's pages, so they are created, fed and dropped under the mutex, while events
 * are sent with it released.
 */
#include "terminal/search_thread.h"

#include <algorithm>

#include "platform/thread.h"
#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::terminal::search {
namespace {

using backend::CallbackAction;
using backend::Completion;
using backend::CompletionResult;
using backend::Loop;
using Node = PageList::Node;
using Pin = PageList::Pin;

constexpr const char* kScope = "search_thread";
// Milliseconds between timed feeds. Once all searches are complete the loop blocks, so this sets
// roughly how long new output waits before it is searched.
constexpr uint64_t kRefreshMs = 24;
constexpr std::array<ScreenKey, 2> kKeys{ScreenKey::primary, ScreenKey::alternate};

const char* key_name(ScreenKey key) { return key == ScreenKey::primary ? "primary" : "alternate"; }
// The key's numeric value indexes the two-element arrays in Search, so the values have to stay 0
// and 1.
size_t slot(ScreenKey key) { return static_cast<size_t>(key); }

void warn(const std::string& text) { log::warn(kScope, "%s", text.c_str()); }
std::string err_text(terminal::Error e) { return std::string("error.") + error_name(e); }
std::string err_text(halvane::Error e) { return std::string("error.") + halvane::error_name(e); }

// The pages the viewport shows, top to bottom.
std::vector<Node*> viewport_pages(const PageList& list) {
  std::vector<Node*> pages;
  const Pin top = list.get_top_left(Point::Tag::viewport);
  uint64_t remaining = list.rows;
  Node* node = top.node;
  uint64_t available = node->page.size.rows - top.y;
  pages.push_back(node);
  // With 24 rows in view and the top at row 90 of a 100-row page, 10 rows are available; 24 > 10,
  // so 14 remain and the next page is added. A view that ends exactly at a page's end adds no
  // further page.
  while (remaining > available && node->next != nullptr) {
    remaining -= available;
    node = node->next;
    available = node->page.size.rows;
    pages.push_back(node);
  }
  return pages;
}

// The viewport's rows as one chunk per page.
std::vector<highlight::Chunk> viewport_chunks(const PageList& list) {
  std::vector<highlight::Chunk> chunks;
  const Pin top = list.get_top_left(Point::Tag::viewport);
  uint64_t remaining = list.rows;
  Node* node = top.node;
  uint16_t y = top.y;
  while (node != nullptr && remaining > 0) {
    const uint64_t here = std::min<uint64_t>(remaining, node->page.size.rows - y);
    // The end row is exclusive. The same 24-row view starting at row 90 of 100 gives rows 90 to
    // 100 on the first page and 0 to 14 on the next.
    chunks.push_back(highlight::Chunk{node, node->serial, y, static_cast<uint16_t>(y + here)});
    remaining -= here;
    node = node->next;
    y = 0;
  }
  return chunks;
}

bool last_row_wraps(const Node* node) {
  // The row count is tested first because an empty page would make the last row's index wrap
  // around.
  return node->page.size.rows > 0 && node->page.get_row(static_cast<uint16_t>(node->page.size.rows - 1)).wrap();
}

}  // namespace

halvane::Result<std::unique_ptr<Thread>> Thread::init(const Options& options) {
  std::unique_ptr<Thread> t(new Thread(options));
  t->mailbox_ = std::make_unique<Mailbox>();
  if (auto st = t->loop_.init(); !st) return st.error();
  auto wakeup = watcher::Async::init();
  if (!wakeup) {
    t->loop_.deinit();
    return wakeup.error();
  }
  t->wakeup_ = *wakeup;
  auto stop = watcher::Async::init();
  if (!stop) {
    t->wakeup_.deinit();
    t->loop_.deinit();
    return stop.error();
  }
  t->stop_ = *stop;
  return t;
}

Thread::~Thread() {
  wakeup_.deinit();
  stop_.deinit();
  loop_.deinit();
  if (mailbox_) {
    while (auto m = mailbox_->pop()) m->needle.deinit();
  }
  destroy_search();
}

// The message is queued before the notify, so the wakeup it causes finds it in the mailbox. When
// the mailbox is full the caller waits for the search thread to drain it. Whoever pops the message
// must release its needle.
halvane::Status Thread::push(const Message& message) {
  mailbox_->push(message, datastruct::PushTimeout::forever());
  return wakeup_.notify();
}

halvane::Status Thread::change_needle(std::string_view needle) {
  auto data = datastruct::MessageData<uint8_t, 255>::init(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(needle.data()), needle.size()));
  if (!data) return data.error();
  Message m;
  m.tag = Message::Tag::change_needle;
  m.needle = *data;
  return push(m);
}

halvane::Status Thread::select(uint8_t direction) {
  Message m;
  m.tag = Message::Tag::select;
  m.select = direction;
  return push(m);
}

halvane::Status Thread::stop() { return stop_.notify(); }

// Call this without the terminal mutex held: a callback may lock it to look at the pages, and a
// std::mutex cannot be locked twice by one thread.
void Thread::send(const Event& event) {
  if (opts_.event_cb != nullptr) opts_.event_cb(event, opts_.event_userdata);
}

void Thread::send_quit() { send(Event::of(Event::Tag::quit)); }

void Thread::thread_main() {
  os::set_current_thread_name("search");
  os::set_thread_priority(os::ThreadPriority::utility, kScope);
  wakeup_.wait(loop_, wakeup_c_, this, on_wakeup);
  stop_.wait(loop_, stop_c_, this, on_stop);
  // The thread wakes itself once, so the first blocking tick returns and drains whatever was
  // queued before it started.
  if (auto st = wakeup_.notify(); !st) {
    warn("search thread err=" + err_text(st.error()));
    return;
  }
  refresh_active_ = true;
  if (refresh_c_.state == backend::CompletionState::dead) loop_.timer_run(refresh_c_, kRefreshMs, this, on_refresh);

  while (true) {
    if (loop_.stopped()) {
      while (auto m = mailbox_->pop()) m->needle.deinit();
      send_quit();
      return;
    }
    halvane::Status st;
    if (!search_) {
      st = loop_.tick(true);
    } else {
      // Reporting comes before the next step, so results from the last step or feed go out before
      // the loop can block. report() dereferences the active screen's search, hence the check.
      if (opts_.event_cb != nullptr && search_->screens[slot(search_->active_screen)]) report();
      if (all_complete()) {
        // Nothing is left to match, so sleep until a message, a stop or the refresh timer arrives.
        st = loop_.tick(true);
      } else {
        // Matching runs without the mutex. It is taken only when no screen could progress and one
        // has run out of copied text.
        if (tick() == TickOutcome::feed_needed) {
          std::lock_guard lock(*opts_.mutex);
          feed();
        }
        // This tick does not block, so between two search steps a new needle or a stop is still
        // noticed.
        st = loop_.tick(false);
      }
    }
    if (!st) {
      send_quit();
      warn("search thread err=" + err_text(st.error()));
      return;
    }
  }
}

CallbackAction Thread::on_wakeup(void* userdata, Loop&, Completion&, const CompletionResult& result) {
  auto* self = static_cast<Thread*>(userdata);
  if (result.error != halvane::Error::None) {
    warn("error in wakeup err=" + err_text(result.error));
    return CallbackAction::rearm;
  }
  while (auto m = self->mailbox_->pop()) {
    const terminal::Status st = self->handle(*m);
    if (!st) {
      warn("error draining mailbox err=" + err_text(st.error()));
      break;
    }
  }
  return CallbackAction::rearm;
}

CallbackAction Thread::on_stop(void*, Loop& loop, Completion&, const CompletionResult&) {
  // Only marks the loop as stopped; thread_main sees that at the top of its next pass, empties the
  // mailbox and sends quit.
  loop.stop();
  return CallbackAction::disarm;
}

CallbackAction Thread::on_refresh(void* userdata, Loop& loop, Completion& c, const CompletionResult&) {
  auto* self = static_cast<Thread*>(userdata);
  if (self == nullptr) {
    warn("refresh callback fired without data set");
    return CallbackAction::disarm;
  }
  if (self->search_) {
    std::lock_guard lock(*self->opts_.mutex);
    self->feed();
  }
  // The timer is started anew on the same completion, which is why the callback itself returns
  // disarm.
  if (self->refresh_active_) loop.timer_run(c, kRefreshMs, self, on_refresh);
  return CallbackAction::disarm;
}

terminal::Status Thread::handle(Message& message) {
  if (message.tag == Message::Tag::select) return select_now(message.select);
  const auto bytes = message.needle.slice();
  // The slice points into the message's own storage, so the text is copied before that storage is
  // released.
  const std::string needle(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  message.needle.deinit();
  return change_needle_now(needle);
}

terminal::Status Thread::change_needle_now(std::string_view needle) {
  // A needle that counts as the same, such as "HIT" after "hit", keeps the results and the
  // selection.
  if (search_ && same_needle(search_->needle, needle)) return {};
  if (search_) {
    destroy_search();
    // Clears what the receiver still shows from the old needle. This happens before the mutex is
    // taken below, as the callback may want it.
    send(Event::total_matches(0));
    send(Event::selected_match(std::nullopt));
    send(Event::viewport_matches({}));
  }
  // An empty needle leaves no search at all. update_viewport relies on this: it computes the
  // needle's size minus one, which would wrap around for zero.
  if (needle.empty()) return {};
  search_ = std::make_unique<Search>(needle);
  std::lock_guard lock(*opts_.mutex);
  feed();
  return {};
}

// Takes the mutex itself, so the caller must not hold it. Screens that are gone are abandoned
// first; the remaining searches are then destroyed under the lock because that releases their
// pins.
void Thread::destroy_search() {
  if (!search_) return;
  {
    std::lock_guard lock(*opts_.mutex);
    drop_gone_screens();
    for (auto& s : search_->screens) s.reset();
  }
  search_.reset();
}

// Searches of screens the terminal no longer has: their page lists are gone,
// so their pins are forgotten rather than released.
void Thread::drop_gone_screens() {
  const Terminal& t = *opts_.terminal;
  for (const ScreenKey key : kKeys) {
    auto& s = search_->screens[slot(key)];
    if (!s) continue;
    // The pointer alone is not enough, since a new screen can sit at the old one's address. The
    // replacement count saved when the search was created tells the two apart.
    if (t.screens.get(key) != s->screen || t.screens.replacement_counts[slot(key)] != search_->replacement_counts[slot(key)]) {
      s->abandon();
      s.reset();
    }
  }
}

terminal::Status Thread::select_now(uint8_t direction) {
  if (!search_) return {};
  ScreenSearch* ss = search_->screens[slot(search_->active_screen)].get();
  if (ss == nullptr) return {};
  std::lock_guard lock(*opts_.mutex);
  // The screen may have been replaced since the last feed.
  drop_gone_screens();
  ss = search_->screens[slot(search_->active_screen)].get();
  if (ss == nullptr) return {};
  auto chosen = ss->select(direction);
  if (!chosen) return chosen.error();
  if (*chosen) {
    // Forgetting the last report makes report() answer this select even if it lands on the match
    // already selected, as when there is only one.
    search_->last_selected.reset();
    scroll_into_view(*ss);
  }
  return {};
}

void Thread::scroll_into_view(ScreenSearch& ss) {
  Terminal& t = *opts_.terminal;
  Screen* screen = t.screens.get(search_->active_screen);
  if (screen == nullptr || screen != ss.screen || !ss.selected) return;
  const highlight::Flattened* m = ss.match(ss.selected->index);
  if (m == nullptr) return;
  const auto view = viewport_chunks(screen->page_list);
  for (const highlight::Chunk& v : view) {
    for (const highlight::Chunk& c : m->chunks) {
      // Both ranges exclude their end, and one shared row is enough to skip scrolling. Against a
      // view of rows 90 to 100, a match on 99 to 100 is visible, while one on 89 to 90 is not.
      if (c.node == v.node && c.start < v.end && v.start < c.end) return;
    }
  }
  screen->image_storage.dirty = true;
  screen->page_list.scroll(PageList::Scroll::to_pin(*ss.selected->highlight.start));
}

// A slot without a search counts as complete, so a missing screen does not keep the thread busy.
bool Thread::all_complete() const {
  for (const auto& s : search_->screens) {
    if (s && s->state != ScreenSearch::State::complete) return false;
  }
  return true;
}

// Sends only what differs from the last report, in a fixed order: total, viewport matches,
// selection, completion. Runs without the mutex.
void Thread::report() {
  Search& s = *search_;
  ScreenSearch& ss = *s.screens[slot(s.active_screen)];

  const uint64_t total = ss.total();
  // last_total starts out unset, so a first total of 0 is sent too.
  if (s.last_total != total) {
    s.last_total = total;
    send(Event::total_matches(total));
  }

  if (s.viewport_stale) {
    s.viewport_stale = false;
    // The matches are gathered in a vector because the event carries a contiguous span. It is gone
    // when this block ends, so the receiver must copy.
    std::vector<highlight::Flattened> matches;
    while (const highlight::Flattened* m = s.viewport.window.next()) matches.push_back(*m);
    send(Event::viewport_matches(matches));
  }

  if (!ss.selected) {
    if (s.last_selected) {
      s.last_selected.reset();
      send(Event::selected_match(std::nullopt));
    }
  } else if (const highlight::Flattened* m = ss.match(ss.selected->index)) {
    const LastSelected now{ss.selected->index, match_start(*m), match_end(*m)};
    // Index and both end pins are compared, so a match whose number changes is reported again even
    // if it has not moved.
    if (s.last_selected != now) {
      s.last_selected = now;
      send(Event::selected_match(SelectedMatch{ss.selected->index, m}));
    }
  }

  // The flag lasts as long as the Search, so completion is sent once per needle even if later
  // output gives the search more work.
  if (!s.complete_sent && all_complete()) {
    s.complete_sent = true;
    send(Event::of(Event::Tag::complete));
  }
}

// Gives each screen one step. A feed is requested only if neither screen progressed, so one that
// waits for text does not force the lock while the other still has work.
Thread::TickOutcome Thread::tick() {
  bool progress = false;
  bool feed_needed = false;
  for (const ScreenKey key : kKeys) {
    ScreenSearch* ss = search_->screens[slot(key)].get();
    if (ss == nullptr) continue;
    switch (ss->state) {
      case ScreenSearch::State::active:
        if (auto st = ss->tick_active(); !st) {
          warn(std::string("error ticking screen search key=") + key_name(key) + " err=" + err_text(st.error()));
        }
        // A failed step also counts as progress, so the loop carries on after the warning.
        progress = true;
        break;
      case ScreenSearch::State::history:
        ss->tick_history();
        progress = true;
        break;
      case ScreenSearch::State::history_feed:
        feed_needed = true;
        break;
      case ScreenSearch::State::complete:
        break;
    }
  }
  if (progress) return TickOutcome::progress;
  return feed_needed ? TickOutcome::feed_needed : TickOutcome::nothing;
}

// The caller holds the mutex and has made sure search_ exists. Order matters: gone screens are
// dropped first so their slots can be refilled here, and the dirty flag is handled before the
// viewport is compared.
void Thread::feed() {
  Terminal& t = *opts_.terminal;
  Search& s = *search_;
  if (t.screens.active_key != s.active_screen) {
    s.active_screen = t.screens.active_key;
    // The total belonged to the other screen; unsetting it makes report() send the new screen's
    // total even if the number is equal.
    s.last_total.reset();
    s.last_selected.reset();
  }
  drop_gone_screens();
  for (const ScreenKey key : kKeys) {
    Screen* screen = t.screens.get(key);
    if (screen == nullptr || s.screens[slot(key)]) continue;
    auto created = ScreenSearch::init(*screen, s.needle);
    if (!created) {
      warn(std::string("error initializing screen search for key=") + key_name(key) +
           " err=" + err_text(created.error()));
      // The slot stays empty, so the next feed tries again.
      continue;
    }
    s.screens[slot(key)] = std::move(*created);
    s.replacement_counts[slot(key)] = t.screens.replacement_counts[slot(key)];
  }

  if ((t.flags & Terminal::kSearchViewportDirty) != 0) {
    t.flags &= ~Terminal::kSearchViewportDirty;
    // Output can change text while the pages in view stay the same, so update_viewport must not
    // rely on its fingerprint alone.
    s.viewport.active_dirty = true;
    if (ScreenSearch* ss = s.screens[slot(s.active_screen)].get()) {
      if (auto st = ss->reload_active(); !st) {
        warn(std::string("error reloading active area for screen key=") + key_name(s.active_screen) +
             " err=" + err_text(st.error()));
      }
    }
  }

  if (auto st = update_viewport(); !st) {
    s.viewport.fingerprint.reset();
    warn("error updating viewport search err=" + err_text(st.error()));
  }

  for (const ScreenKey key : kKeys) {
    auto& ss = s.screens[slot(key)];
    // Searches in the other states still have copied text to work through, so they are left alone.
    if (!ss || (ss->state != ScreenSearch::State::history_feed && ss->state != ScreenSearch::State::complete)) continue;
    Screen& screen = *ss->screen;
    if (screen.rows() != ss->rows || screen.cols() != ss->cols) {
      // A different size lays the rows out anew, so the search starts over. The old one is
      // replaced only once the new one exists; on failure it stays and the next feed retries.
      auto fresh = ScreenSearch::init(screen, s.needle);
      if (!fresh) {
        warn(std::string("error feeding screen search key=") + key_name(key) + " err=" + err_text(fresh.error()));
        continue;
      }
      ss = std::move(*fresh);
      continue;
    }
    if (auto st = ss->feed_history(); !st) {
      warn(std::string("error feeding screen search key=") + key_name(key) + " err=" + err_text(st.error()));
    }
  }
}

terminal::Status Thread::update_viewport() {
  Terminal& t = *opts_.terminal;
  Search& s = *search_;
  ViewportSearch& vs = s.viewport;
  const PageList& list = t.screen().page_list;

  std::vector<ViewportSearch::Page> pages;
  for (Node* n : viewport_pages(list)) pages.push_back({n, n->serial});

  // The fingerprint names pages, not rows. The window holds the text of whole pages, so scrolling
  // within the same pages needs no new search.
  if (vs.fingerprint && *vs.fingerprint == pages) {
    if (!vs.active_dirty) return {};
    vs.active_dirty = false;
    const Node* active_top = list.get_top_left(Point::Tag::active).node;
    const bool touched = std::any_of(pages.begin(), pages.end(), [&](const ViewportSearch::Page& p) {
      return p.node == active_top || p.node == list.last;
    });
    if (!touched) return {};
  }

  vs.fingerprint = pages;
  vs.active_dirty = false;
  vs.window.clear_and_retain_capacity();
  // A match that touches the shown pages has at least one byte in them, so at most size minus one
  // lie outside: 5 for "needle". Neighbouring pages are added until that many bytes are covered.
  const size_t context = s.needle.size() - 1;

  std::vector<std::pair<Node*, PageText>> before;
  size_t before_bytes = 0;
  // Going further back helps only while the earlier page's last row wraps into the next one;
  // otherwise the line ends there and no match crosses the boundary.
  for (Node* n = pages.front().node->prev; n != nullptr && before_bytes < context && last_row_wraps(n); n = n->prev) {
    PageText text;
    format_page_text(n->page, text);
    before_bytes += text.text.size();
    before.emplace_back(n, std::move(text));
  }
  auto fail = [&](terminal::Error e) {
    // Without a fingerprint the next feed rebuilds the window instead of taking the failed one as
    // current.
    vs.fingerprint.reset();
    vs.window.clear_and_retain_capacity();
    return e;
  };
  // The pages were collected nearest first, but the window reads forward, so they are added in
  // reverse: B then A were found, A then B go in ahead of the view.
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    if (auto added = vs.window.append_text(it->first, it->second); !added) return fail(added.error());
  }
  for (const ViewportSearch::Page& p : pages) {
    if (auto added = vs.window.append(p.node); !added) return fail(added.error());
  }
  size_t after_bytes = 0;
  for (Node* n = pages.back().node; n->next != nullptr && last_row_wraps(n) && after_bytes < context; n = n->next) {
    auto added = vs.window.append(n->next);
    if (!added) return fail(added.error());
    after_bytes += *added;
  }
  // Set only once the window is complete; the next report() then drains it and sends the matches.
  s.viewport_stale = true;
  return {};
}

}  // namespace halvane::terminal::search
