#pragma once
// A WebSocket client of the bridge's /events, on its own GLib main context.

#include <libsoup/soup.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "test_wait.h"

namespace bridge_test {

class EventsClient {
 public:
  EventsClient();
  ~EventsClient();
  // Opens ws://127.0.0.1:PORT/events?token=TOKEN&lines=KEPT, as a page that
  // keeps KEPT of a run's newest output lines; false when refused.
  bool connect(uint16_t port, const std::string& token, std::size_t kept = 2000);
  // The next event's text ({"event":…,"payload":…}), waiting up to `seconds`.
  std::optional<std::string> next(double seconds = test_wait::kHangSeconds);
  // Closes with a close frame, as a page does when it goes away, and waits
  // for the bridge's answering close.
  void close();
  // WebSocket messages received so far (one may carry several events).
  std::size_t frames() const { return frames_; }

 private:
  // Queues the events of one message.
  void take(std::string_view text);
  void iterate_until(const bool& flag, double seconds);
  GMainContext* context_;
  SoupSession* session_;
  SoupWebsocketConnection* socket_ = nullptr;
  std::deque<std::string> messages_;
  std::size_t frames_ = 0;
};

}  // namespace bridge_test
