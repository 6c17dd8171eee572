#pragma once
// The loopback bridge: an HTTP server on 127.0.0.1 (libsoup, on the GLib main
// loop) that serves the page's files, answers POST /ipc/<command> and carries
// events over the WebSocket at /events.
//
//   POST /ipc/<command>, header X-Dovrin-Token, JSON body (or raw bytes)
//     200 JSON | 200 application/octet-stream | 400 "error text" | 403 "..."
//   GET /events?token=TOKEN&lines=N  (WebSocket) {"event":NAME,"payload":VALUE}
//     messages; N: how many of a run's newest output lines the page keeps
//   GET /<asset>             the embedded page files
//   anything else            404
//
// Host, Origin and the token are checked from the headers, before a body is
// read, and each command's body has a size limit.

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/events.h"
#include "framework/ipc.h"
#include "framework/listener.h"
#include "framework/services.h"
#include "framework/tokens.h"

namespace kavel::framework {

class Bridge {
 public:
  // `commands` serves the application's own commands; "plugin:" names go to
  // `services`. Everything runs on the thread-default main context.
  // `reads_own_body` names the commands whose JSON body is handed over
  // unparsed: they read large documents straight from the body text.
  Bridge(IpcHandler commands, Services& services, EventHub& events, const WindowTokens& tokens,
         std::function<bool(std::string_view command)> reads_own_body = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Binds 127.0.0.1 on `preferred` when it is free, else on a free port.
  // Throws AppError.
  void listen(std::optional<uint16_t> preferred = std::nullopt);
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/index.html?token=TOKEN" (+ "#/launcher").
  std::string window_url(std::string_view window) const;

 private:
  static void on_request_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                               gpointer self);
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                         gpointer self);
  static void on_events_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                              gpointer self);
  static void on_events_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                                gpointer self);
  bool request_names_bridge(SoupServerMessage* msg) const;
  std::optional<std::string> window_of_request(SoupServerMessage* msg) const;
  void handle_ipc(SoupServerMessage* msg, std::string_view command);

  IpcHandler commands_;
  std::function<bool(std::string_view)> reads_own_body_;
  Services& services_;
  EventHub& events_;
  const WindowTokens& tokens_;
  GMainContext* context_;
  SoupServer* server_ = nullptr;
  std::unique_ptr<Listener> listener_;
  uint16_t port_ = 0;
};

}  // namespace kavel::framework
