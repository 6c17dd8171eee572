#include "framework/bridge.h"

#include <memory>

#include "common/app_error.h"
#include "common/json_parse.h"
#include "framework/asset_response.h"
#include "framework/auth.h"

namespace kavel::framework {

namespace {

constexpr std::string_view kIpcPrefix = "/ipc/";

void set_json_string(SoupServerMessage* msg, guint status, const std::string& text) {
  nlohmann::json body = text;
  std::string json = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
  soup_server_message_set_status(msg, status, nullptr);
}

void forbid(SoupServerMessage* msg) { set_json_string(msg, SOUP_STATUS_FORBIDDEN, "forbidden"); }

void write_answer(SoupServerMessage* msg, const IpcAnswer& answer) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  switch (answer.kind) {
    case IpcAnswer::Kind::Json:
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, answer.data.data(),
                                       answer.data.size());
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      break;
    case IpcAnswer::Kind::Bytes:
      soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY,
                                       answer.data.data(), answer.data.size());
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      break;
    case IpcAnswer::Kind::Error:
      set_json_string(msg, SOUP_STATUS_BAD_REQUEST, answer.data);
      break;
    case IpcAnswer::Kind::Refused:
      set_json_string(msg, SOUP_STATUS_FORBIDDEN, answer.data);
      break;
  }
}

// One IPC request between its arrival and its answer. An answer given inside
// the handler is written at once; a later one (from a worker) finds the
// message paused and resumes it on the main loop.
struct PendingCall {
  SoupServerMessage* msg;  // owned by libsoup until "finished"
  bool in_handler = true;
  bool paused = false;
  bool answered = false;
  bool finished = false;

  void answer(const IpcAnswer& a) {
    if (answered) return;
    answered = true;
    if (finished) return;
    write_answer(msg, a);
    if (paused) soup_server_message_unpause(msg);
  }
};

struct AnswerDelivery {
  std::shared_ptr<PendingCall> call;
  IpcAnswer answer;
};

Responder responder_for(GMainContext* context, std::shared_ptr<PendingCall> call) {
  return [context, call](IpcAnswer answer) {
    auto* delivery = new AnswerDelivery{call, std::move(answer)};
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<AnswerDelivery*>(data);
          d->call->answer(d->answer);
          return G_SOURCE_REMOVE;
        },
        delivery, [](gpointer data) { delete static_cast<AnswerDelivery*>(data); });
  };
}

std::optional<std::string_view> header(SoupServerMessage* msg, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

Bridge::Bridge(IpcHandler commands, Services& services, EventHub& events, const WindowTokens& tokens,
               std::function<bool(std::string_view)> reads_own_body)
    : commands_(std::move(commands)),
      reads_own_body_(std::move(reads_own_body)),
      services_(services),
      events_(events),
      tokens_(tokens),
      context_(g_main_context_ref_thread_default()) {}

Bridge::~Bridge() {
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  g_main_context_unref(context_);
}

void Bridge::listen() {
  // No "Server" header: nothing about the program is announced.
  server_ = soup_server_new("server-header", nullptr, nullptr);
  soup_server_add_early_handler(server_, "/events", on_events_early, this, nullptr);
  soup_server_add_websocket_handler(server_, "/events", nullptr, nullptr, on_events_socket, this, nullptr);
  soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = std::string("could not start the bridge: ") + error->message;
    g_error_free(error);
    throw AppError::other(message);
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port_ == 0) throw AppError::other("could not start the bridge: no port");
}

std::string Bridge::window_url(std::string_view window) const {
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/index.html?token=" + tokens_.token_of(window);
  if (window == "launcher") url += "#/launcher";
  return url;
}

bool Bridge::request_names_bridge(SoupServerMessage* msg) const {
  auto host = header(msg, "Host");
  return host && host_names_bridge(*host, port_) && origin_allowed(header(msg, "Origin"), port_);
}

void Bridge::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  if (!bridge->request_names_bridge(msg)) return forbid(msg);
  std::string_view p(path);
  std::string_view method(soup_server_message_get_method(msg));
  if (p.starts_with(kIpcPrefix)) {
    if (method != "POST") {
      soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }
    char* command = g_uri_unescape_string(path + kIpcPrefix.size(), nullptr);
    if (command == nullptr) return set_json_string(msg, SOUP_STATUS_NOT_FOUND, "not found");
    std::string name = command;
    g_free(command);
    return bridge->handle_ipc(msg, name);
  }
  if ((method == "GET" || method == "HEAD") && serve_asset(msg, p, bridge->port_)) return;
  soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
}

void Bridge::handle_ipc(SoupServerMessage* msg, std::string_view command) {
  auto token = header(msg, "X-Dovrin-Token");
  std::optional<std::string> window = token ? tokens_.window_of(*token) : std::nullopt;
  if (!window) return forbid(msg);

  IpcCall call;
  call.command = std::string(command);
  call.window = *window;
  SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(msg);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, request_headers);
  const char *name, *value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    call.headers[lower] = value;
  }
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  call.body.bytes.assign(data != nullptr ? data : "", size);
  g_bytes_unref(body);
  const char* type = soup_message_headers_get_content_type(request_headers, nullptr);
  call.body.is_json = type != nullptr && g_ascii_strcasecmp(type, "application/json") == 0;
  const bool handed_over = reads_own_body_ && !is_service_key(call.command) && reads_own_body_(call.command);
  if (call.body.is_json && !call.body.bytes.empty() && !handed_over) {
    call.body.json = parse_json_bounded(call.body.bytes);
    if (call.body.json.is_discarded())
      return set_json_string(msg, SOUP_STATUS_BAD_REQUEST, "the arguments are not valid JSON");
  }

  auto pending = std::make_shared<PendingCall>();
  pending->msg = msg;
  g_signal_connect_data(
      msg, "finished",
      G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
        (*static_cast<std::shared_ptr<PendingCall>*>(data))->finished = true;
      }),
      new std::shared_ptr<PendingCall>(pending),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PendingCall>*>(data); },
      GConnectFlags(0));
  Responder respond = responder_for(context_, pending);
  if (is_service_key(call.command)) {
    services_.call(call, respond);
  } else {
    commands_(std::move(call), respond);
  }
  pending->in_handler = false;
  if (!pending->answered) {
    pending->paused = true;
    soup_server_message_pause(msg);
  }
}

void Bridge::on_events_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                             gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  const char* token = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  if (!bridge->request_names_bridge(msg) || token == nullptr || !bridge->tokens_.window_of(token)) forbid(msg);
}

void Bridge::on_events_socket(SoupServer*, SoupServerMessage* msg, const char*,
                              SoupWebsocketConnection* connection, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  std::optional<std::string> window;
  if (query != nullptr) {
    GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (params != nullptr) {
      auto* token = static_cast<const char*>(g_hash_table_lookup(params, "token"));
      if (token != nullptr) window = bridge->tokens_.window_of(token);
      g_hash_table_unref(params);
    }
  }
  if (!window) {
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
    return;
  }
  bridge->events_.add_connection(*window, connection);
}

}  // namespace kavel::framework
