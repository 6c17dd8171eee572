#pragma once
// Runs a text search over one surface's terminal on a thread of its own, so
// that searching a long scrollback never holds up the I/O or renderer
// threads. The owner pushes needle changes and navigation through a mailbox
// and hears back through one callback, called on the search thread.
//
// The thread holds the terminal mutex for short steps only (one feed, one
// selection, creating and dropping a search); it matches on text copied out
// of the pages under the mutex, and reads page memory only while holding it.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/epoll_loop.h"
#include "platform/datastruct/blocking_queue.h"
#include "platform/datastruct/message_data.h"
#include "platform/error.h"
#include "platform/watcher/async.h"
#include "terminal/highlight.h"
#include "terminal/search_screen.h"
#include "terminal/search_sliding_window.h"
#include "terminal/terminal_types.h"

namespace halvane::terminal::search {

class Thread {
 public:
  struct Message {
    enum class Tag : uint8_t { change_needle = 0, select = 1 };
    datastruct::MessageData<uint8_t, 255> needle;  // change_needle, UTF-8
    uint8_t select = 0;                             // 0: next, 1: previous
    Tag tag = Tag::change_needle;
  };
  using Mailbox = datastruct::BlockingQueue<Message, 64>;

  struct SelectedMatch {
    uint64_t index = 0;
    const highlight::Flattened* match = nullptr;
  };

  // Payloads are borrowed: the callback copies what it keeps.
  struct Event {
    enum class Tag : uint8_t { quit = 0, complete = 1, total_matches = 2, selected_match = 3, viewport_matches = 4 };
    Tag tag = Tag::quit;
    uint64_t total = 0;
    std::optional<SelectedMatch> selected;
    std::span<const highlight::Flattened> viewport;

    static Event of(Tag tag) {
      Event e;
      e.tag = tag;
      return e;
    }
    static Event total_matches(uint64_t total) {
      Event e = of(Tag::total_matches);
      e.total = total;
      return e;
    }
    static Event selected_match(std::optional<SelectedMatch> selected) {
      Event e = of(Tag::selected_match);
      e.selected = selected;
      return e;
    }
    static Event viewport_matches(std::span<const highlight::Flattened> matches) {
      Event e = of(Tag::viewport_matches);
      e.viewport = matches;
      return e;
    }
  };
  using EventCallback = void (*)(const Event& event, void* userdata);

  struct Options {
    std::mutex* mutex = nullptr;
    Terminal* terminal = nullptr;
    EventCallback event_cb = nullptr;
    void* event_userdata = nullptr;
  };

  static halvane::Result<std::unique_ptr<Thread>> init(const Options& options);
  // After the thread has been joined, before the terminal goes away. Takes
  // the terminal mutex to release the search's pins.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The thread's body; the owner runs it on a thread of its own.
  void thread_main();

  // The owner's side: push (waiting for room) and wake the thread.
  halvane::Status change_needle(std::string_view needle);
  halvane::Status select(uint8_t direction);
  halvane::Status stop();

 private:
  struct ViewportSearch {
    SlidingWindow window;
    struct Page {
      PageList::Node* node;
      uint64_t serial;
      bool operator==(const Page&) const = default;
    };
    std::optional<std::vector<Page>> fingerprint;
    bool active_dirty = true;

    explicit ViewportSearch(std::string_view needle) : window(Direction::forward, needle) {}
  };

  struct LastSelected {
    uint64_t index;
    PageList::Pin start;
    PageList::Pin end;
    bool operator==(const LastSelected&) const = default;
  };

  struct Search {
    std::string needle;
    ViewportSearch viewport;
    std::array<std::unique_ptr<ScreenSearch>, 2> screens;
    std::array<uint64_t, 2> replacement_counts{};
    std::optional<uint64_t> last_total;
    std::optional<LastSelected> last_selected;
    ScreenKey active_screen = ScreenKey::primary;
    bool complete_sent = false;
    bool viewport_stale = true;

    explicit Search(std::string_view n) : needle(n), viewport(n) {}
  };

  enum class TickOutcome { progress, feed_needed, nothing };

  explicit Thread(const Options& options) : opts_(options) {}

  static backend::CallbackAction on_wakeup(void* userdata, backend::Loop& loop, backend::Completion& c,
                                           const backend::CompletionResult& result);
  static backend::CallbackAction on_stop(void* userdata, backend::Loop& loop, backend::Completion& c,
                                         const backend::CompletionResult& result);
  static backend::CallbackAction on_refresh(void* userdata, backend::Loop& loop, backend::Completion& c,
                                            const backend::CompletionResult& result);

  halvane::Status push(const Message& message);
  void send(const Event& event);
  void send_quit();
  terminal::Status handle(Message& message);
  terminal::Status change_needle_now(std::string_view needle);
  terminal::Status select_now(uint8_t direction);
  void destroy_search();
  void drop_gone_screens();
  void report();
  bool all_complete() const;
  TickOutcome tick();
  void feed();
  terminal::Status update_viewport();
  void scroll_into_view(ScreenSearch& screen_search);

  Options opts_;
  std::unique_ptr<Mailbox> mailbox_;
  backend::Loop loop_;
  backend::Completion wakeup_c_;
  backend::Completion stop_c_;
  backend::Completion refresh_c_;
  watcher::Async wakeup_;
  watcher::Async stop_;
  std::unique_ptr<Search> search_;
  bool refresh_active_ = false;
};

}  // namespace halvane::terminal::search
