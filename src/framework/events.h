#pragma once
// Events for the page: each window's WebSocket connections at /events, and
// the EventSink that native code emits through from any thread.
//
// Emitted events wait in one queue until the main loop's next turn, which
// writes everything that is ready to each connection as one message: a lone
// event as {"event":NAME,"payload":VALUE}, several as a JSON array of them
// (a batch of a run's output lines is one element of its own, see OutputBatch).
// A connection with a bounded amount queued holds the output back while it
// keeps reading (the emitting threads then wait), so a slow page loses
// nothing. One that has taken nothing for a moment is stalled: it gets no
// more output lines until it has caught up, then one line per run and
// stream saying how many lines it missed (a batch of its own, whose index is
// that of the last line it stands for, so the lines' indices stay true), followed by
// the newest lines of each run it was held back from (about as many as its
// page said it keeps of a run), so a page always ends with a run's last lines. Other events are always queued; a
// connection that still does not read is closed.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/event_sink.h"
#include "framework/event_socket.h"

namespace kavel::framework {

// Output waits for a connection holding more than this...
inline constexpr std::size_t kEventQueueBytes = 1024 * 1024;
// ...unless it has taken nothing for this long; then its lines are dropped.
inline constexpr std::chrono::milliseconds kEventStall{500};
// A stalled connection is still given about as many of each run's newest
// lines as its page keeps, within this many bytes of messages a run.
inline constexpr std::size_t kKeptTailBytes = 4 * 1024 * 1024;
// A connection holding more than this has stopped reading for good.
inline constexpr std::size_t kEventQueueCloseBytes = 16 * 1024 * 1024;
// Emitting threads wait while this much is waiting for the main loop.
inline constexpr std::size_t kHandOffBytes = 2 * 1024 * 1024;

class EventHub : public EventSink {
 public:
  // `main_context` is the loop that owns the server's connections.
  explicit EventHub(GMainContext* main_context);
  ~EventHub() override;
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void emit_to(const std::string& window, const std::string& event,
               const nlohmann::ordered_json& payload) override;
  void emit_output(OutputBatch batch) override;
  std::size_t output_lines_wanted() const override {
    return lines_wanted_.load(std::memory_order_relaxed);
  }

  // Main loop only: a window opened an events connection (the stream after
  // the WebSocket handshake) whose page keeps `kept_lines` of the newest
  // output lines of a run.
  void add_connection(const std::string& window, GIOStream* stream, std::size_t kept_lines);

  // The text message of one event: {"event":NAME,"payload":VALUE}.
  static std::string message_text(const std::string& event, const nlohmann::ordered_json& payload);
  // The line that stands for `count` lines a window missed; it comes as a
  // batch of one line, in order with the run's other lines.
  static std::string dropped_line(std::size_t count);

 private:
  struct Pending {
    std::string window;  // empty: every window
    std::string text;    // messages joined by ","
    std::size_t count = 1;
    bool output = false;  // lines that may be dropped for a slow window
    std::int64_t run_id = 0;  // output: the run and stream
    std::string stream;
    std::size_t first = 0;  // output: the stream's index of the first line
  };
  struct Missed {
    std::size_t count = 0;
    std::size_t end = 0;  // the stream's index after the last line missed
  };
  // A run's newest output batches, both streams in order, kept while stalled.
  struct Tail {
    std::deque<Pending> batches;
    std::size_t lines = 0, bytes = 0;
  };
  struct Connection {
    std::string window;
    std::unique_ptr<EventSocket> socket;
    std::size_t kept_lines = 0;  // of a run, by its page
    bool dropping = false;  // stalled: output lines are counted, not queued
    std::map<std::pair<std::int64_t, std::string>, Missed> missed;
    // While stalled: each run's newest output batches, told after the markers.
    std::map<std::int64_t, Tail> tails;
  };

  void post(Pending pending);
  // Main loop only: hands every pending event to the connections.
  void flush();
  // True while a reading connection is too full for more: output waits.
  bool output_held();
  // A stalled connection keeps `p` among its run's newest lines; what falls
  // out of the run's tail is counted as missed.
  static void keep_in_tail(Connection& c, const Pending& p);
  // Counts the lines of `p`, a batch that was only counted, as missed by `c`.
  static void count_skipped(Connection& c, const Pending& p);
  // Appends to `parts` the markers of what `c` missed (their texts owned by
  // `markers`) and then its tails; returns how many events that is.
  static std::size_t take_missed(Connection& c, std::deque<std::string>& markers,
                                 std::vector<std::string_view>& parts);
  void send_missed(Connection& c);
  void update_lines_wanted();
  void sweep_closed();
  void note_burst(std::size_t bytes);

  GMainContext* main_context_;
  std::vector<std::unique_ptr<Connection>> connections_;

  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Pending> pending_;
  std::size_t pending_bytes_ = 0;
  bool flush_scheduled_ = false;

  std::atomic<std::size_t> lines_wanted_{0};
  bool sweep_scheduled_ = false;
  GSource* retry_ = nullptr;  // the flush that follows a hold
  bool in_flush_ = false;
  guint trim_timer_ = 0;
  std::size_t burst_bytes_ = 0;
};

}  // namespace kavel::framework
