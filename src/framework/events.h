#pragma once
// Events for the page: each window's WebSocket connections at /events, and
// the EventSink that native code emits through from any thread.

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "common/event_sink.h"

namespace kavel::framework {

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

  // Main loop only: a window opened an events connection.
  void add_connection(const std::string& window, SoupWebsocketConnection* connection);

  // The text message of one event: {"event":NAME,"payload":VALUE}.
  static std::string message_text(const std::string& event, const nlohmann::ordered_json& payload);

 private:
  struct Connection {
    std::string window;
    SoupWebsocketConnection* socket;  // one reference held
  };
  void post(const std::string& window, std::string text);
  // Main loop only: writes `text` to every open connection of `window`
  // (every window when empty).
  void deliver(const std::string& window, const std::string& text);
  static void on_closed(SoupWebsocketConnection* socket, gpointer self);

  GMainContext* main_context_;
  std::vector<Connection> connections_;
};

}  // namespace kavel::framework
