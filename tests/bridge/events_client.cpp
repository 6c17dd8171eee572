/*
 * Receives the bridge's events over a WebSocket and hands them to a test one at a time, in arrival
 * order. No thread runs in the background: the socket is read only while connect, next or close
 * turns the private context, so a client left alone stalls as a hung page would. The message
 * handler passes each text message to take, which splits it into single events on a queue that
 * next empties. connect must succeed before next can yield anything.
 */
#include "events_client.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace bridge_test {

namespace {

std::string dump(const nlohmann::ordered_json& value) {
  // Compact output, with invalid UTF-8 replaced instead of making dump throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

EventsClient::EventsClient() : context_(g_main_context_new()) {
  // GLib binds asynchronous work to the thread-default context, so it is pushed around each use of
  // the session; two clients in one test then never run each other's callbacks.
  g_main_context_push_thread_default(context_);
  session_ = soup_session_new();
  g_main_context_pop_thread_default(context_);
}

EventsClient::~EventsClient() {
  g_main_context_push_thread_default(context_);
  if (socket_ != nullptr) {
    // The handler holds a bare pointer to this client, so it must be gone before the context turns
    // again below.
    g_signal_handlers_disconnect_by_data(socket_, this);
    g_object_unref(socket_);
  }
  g_object_unref(session_);
  // Runs what the releases above left ready, without blocking, before the context itself goes.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// The flag is a reference because a callback run by the iteration sets it. The caller must already
// have pushed the context.
void EventsClient::iterate_until(const bool& flag, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!flag && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(context_, FALSE)) g_usleep(2000);
  }
}

bool EventsClient::connect(uint16_t port, const std::string& token, std::size_t kept) {
  g_main_context_push_thread_default(context_);
  std::string uri =
      "ws://127.0.0.1:" + std::to_string(port) + "/events?token=" + token + "&lines=" + std::to_string(kept);
  SoupMessage* msg = soup_message_new("GET", uri.c_str());
  struct State {
    bool done = false;
    SoupWebsocketConnection* socket = nullptr;
  } state;
  soup_session_websocket_connect_async(
      session_, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        s->socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        s->done = true;
      },
      &state);
  iterate_until(state.done, test_wait::kHangSeconds);
  g_object_unref(msg);
  g_main_context_pop_thread_default(context_);
  socket_ = state.socket;
  if (socket_ == nullptr) return false;
  // A main-loop turn's events come as one message, larger than libsoup's default limit.
  soup_websocket_connection_set_max_incoming_payload_size(socket_, 0);
  g_signal_connect(socket_, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer self) {
                     if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                     gsize size = 0;
                     auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     auto* client = static_cast<EventsClient*>(self);
                     // Counted before splitting, so 5000 output lines can arrive in far fewer
                     // frames.
                     ++client->frames_;
                     client->take(std::string_view(data, size));
                   }),
                   this);
  return true;
}

// Several events come as one array, and a run's output lines as one
// element: split as the page's client splits them.
void EventsClient::take(std::string_view text) {
  auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  // A lone event is wrapped so that one loop serves both forms. Text that does not parse becomes a
  // discarded value and takes this path too, without throwing.
  if (!value.is_array()) value = nlohmann::ordered_json::array({std::move(value)});
  for (const auto& element : value) {
    if (!element.is_object() || !element.contains("lines")) {
      messages_.push_back(dump(element));
      continue;
    }
    std::string lines = element["lines"];
    for (std::size_t start = 0;;) {
      // With no newline left, find gives npos and min turns it into the size, which ends the loop.
      // "a\nb" gives "a" (0 to 1), then "b" (2 to 3); an empty string still gives one event with
      // an empty line.
      std::size_t end = std::min(lines.find('\n', start), lines.size());
      nlohmann::ordered_json event = {
          {"event", element["event"]},
          {"payload",
           {{"runId", element["runId"]}, {"stream", element["stream"]}, {"line", lines.substr(start, end - start)}}}};
      messages_.push_back(dump(event));
      if (end == lines.size()) break;
      start = end + 1;
    }
  }
}

void EventsClient::close() {
  if (socket_ == nullptr) return;
  g_main_context_push_thread_default(context_);
  soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (soup_websocket_connection_get_state(socket_) != SOUP_WEBSOCKET_STATE_CLOSED &&
         std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(context_, FALSE)) g_usleep(2000);
  }
  g_main_context_pop_thread_default(context_);
}

std::optional<std::string> EventsClient::next(double seconds) {
  // libsoup re-arms its reads on the thread-default context.
  g_main_context_push_thread_default(context_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // An event already queued is returned without reading the socket. One turn may queue several;
  // the rest stay for later calls.
  while (messages_.empty() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(context_, FALSE)) g_usleep(2000);
  }
  g_main_context_pop_thread_default(context_);
  if (messages_.empty()) return std::nullopt;
  std::string m = messages_.front();
  messages_.pop_front();
  return m;
}

}  // namespace bridge_test
