#include "framework/events.h"

#include <algorithm>

namespace kavel::framework {

EventHub::EventHub(GMainContext* main_context) : main_context_(g_main_context_ref(main_context)) {}

EventHub::~EventHub() {
  for (auto& c : connections_) {
    g_signal_handlers_disconnect_by_data(c.socket, this);
    g_object_unref(c.socket);
  }
  g_main_context_unref(main_context_);
}

std::string EventHub::message_text(const std::string& event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json message;
  message["event"] = event;
  message["payload"] = payload;
  return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
struct Delivery {
  EventHub* hub;
  std::string window;  // empty: every window
  std::string text;
};
}  // namespace

void EventHub::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  post("", message_text(event, payload));
}

void EventHub::emit_to(const std::string& window, const std::string& event,
                       const nlohmann::ordered_json& payload) {
  if (window.empty()) return;
  post(window, message_text(event, payload));
}

// The text is made by the caller so the payload need not outlive the call;
// libsoup is used from the main loop only, so the write itself is handed over
// (run at once when the caller is the main loop).
void EventHub::post(const std::string& window, std::string text) {
  auto* delivery = new Delivery{this, window, std::move(text)};
  g_main_context_invoke_full(
      main_context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        d->hub->deliver(d->window, d->text);
        return G_SOURCE_REMOVE;
      },
      delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
}

void EventHub::add_connection(const std::string& window, SoupWebsocketConnection* connection) {
  connections_.push_back({window, SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))});
  g_signal_connect(connection, "closed", G_CALLBACK(on_closed), this);
}

void EventHub::on_closed(SoupWebsocketConnection* socket, gpointer self) {
  auto* hub = static_cast<EventHub*>(self);
  auto it = std::find_if(hub->connections_.begin(), hub->connections_.end(),
                         [socket](const Connection& c) { return c.socket == socket; });
  if (it == hub->connections_.end()) return;
  g_signal_handlers_disconnect_by_data(socket, hub);
  hub->connections_.erase(it);
  g_object_unref(socket);
}

void EventHub::deliver(const std::string& window, const std::string& text) {
  for (auto& c : connections_) {
    if (!window.empty() && c.window != window) continue;
    if (soup_websocket_connection_get_state(c.socket) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    soup_websocket_connection_send_text(c.socket, text.c_str());
  }
}

}  // namespace kavel::framework
