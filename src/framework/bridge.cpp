#include "framework/bridge.h"

#include <charconv>
#include <memory>

#include "common/app_error.h"
#include "common/json_parse.h"
#include "common/main_loop.h"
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

// The answer's text handed to libsoup without a copy: its buffer is freed
// once the response is written.
void set_owned_response(SoupServerMessage* msg, const char* content_type, std::string&& data) {
  if (data.empty()) return soup_server_message_set_response(msg, content_type, SOUP_MEMORY_STATIC, "", 0);
  auto* owned = new std::string(std::move(data));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type", content_type);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(body);
  soup_message_body_append_bytes(body, bytes);
  g_bytes_unref(bytes);
}

void write_answer(SoupServerMessage* msg, IpcAnswer&& answer) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  switch (answer.kind) {
    case IpcAnswer::Kind::json:
      set_owned_response(msg, "application/json", std::move(answer.data));
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      break;
    case IpcAnswer::Kind::bytes:
      set_owned_response(msg, "application/octet-stream", std::move(answer.data));
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      break;
    case IpcAnswer::Kind::error: set_json_string(msg, SOUP_STATUS_BAD_REQUEST, answer.data); break;
    case IpcAnswer::Kind::refused: set_json_string(msg, SOUP_STATUS_FORBIDDEN, answer.data); break;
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

  void answer(IpcAnswer&& a) {
    if (answered) return;
    answered = true;
    if (finished) return;
    write_answer(msg, std::move(a));
    if (paused) soup_server_message_unpause(msg);
  }
};

Responder responder_for(GMainContext* context, std::shared_ptr<PendingCall> call) {
  return [context, call](IpcAnswer answer) {
    post_to_main_loop([call, answer = std::move(answer)]() mutable { call->answer(std::move(answer)); },
                      Post::now_on_loop, context);
  };
}

struct HeaderValue {
  int count = 0;
  std::string_view value;  // the last one
};

HeaderValue find_header(SoupServerMessage* msg, const char* name) {
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
  const char *key, *value;
  HeaderValue found;
  while (soup_message_headers_iter_next(&iter, &key, &value)) {
    if (g_ascii_strcasecmp(key, name) != 0) continue;
    ++found.count;
    found.value = value;
  }
  return found;
}

// The value of a header that must appear once: none when it is missing or
// repeated (two tokens of which one is right are no token).
std::optional<std::string_view> header(SoupServerMessage* msg, const char* name) {
  HeaderValue found = find_header(msg, name);
  if (found.count != 1) return std::nullopt;
  return found.value;
}

// The largest body a real call of each command sends: a whole backup for the
// restore and for saving it to a file (a million notes make one of about
// 300 MB), an image as base64 for the image import, small arguments for the rest.
constexpr goffset kMiB = 1024 * 1024;
goffset body_limit(std::string_view command) {
  if (command == "restore_backup" || command == "plugin:fs|write_text_file") return 1024 * kMiB;
  if (command == "import_note_image_bytes") return 32 * kMiB;
  return 8 * kMiB;
}

bool has_body(SoupServerMessage* msg) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_NONE) return false;
  return encoding != SOUP_ENCODING_CONTENT_LENGTH || soup_message_headers_get_content_length(headers) > 0;
}

// A refused connection is read and thrown away for a moment after its answer,
// so that the client sees the answer rather than a reset for its unread body.
constexpr guint kLingerMs = 2000;
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

struct Lingering {
  GIOStream* stream;
  GSource* read = nullptr;
  GSource* timer = nullptr;
  std::size_t drained = 0;

  static void finish(Lingering* l) {
    for (GSource* s : {l->read, l->timer}) {
      if (s == nullptr) continue;
      g_source_destroy(s);
      g_source_unref(s);
    }
    g_io_stream_close(l->stream, nullptr, nullptr);
    g_object_unref(l->stream);
    delete l;
  }
};

void linger_and_close(GIOStream* stream) {
  auto* l = new Lingering{stream};
  if (G_IS_SOCKET_CONNECTION(stream))
    g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), FALSE, TRUE, nullptr);
  GInputStream* in = g_io_stream_get_input_stream(stream);
  if (!G_IS_POLLABLE_INPUT_STREAM(in)) return Lingering::finish(l);
  l->read = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(in), nullptr);
  g_source_set_callback(
      l->read, G_SOURCE_FUNC(+[](GObject* in, gpointer data) -> gboolean {
        auto* l = static_cast<Lingering*>(data);
        char buf[16384];
        for (;;) {
          GError* error = nullptr;
          gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(in), buf, sizeof buf,
                                                              nullptr, &error);
          bool would_block = n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
          if (error != nullptr) g_error_free(error);
          if (would_block) return G_SOURCE_CONTINUE;
          if (n <= 0 || (l->drained += static_cast<std::size_t>(n)) > kLingerBytes) {
            Lingering::finish(l);  // destroying the running source is allowed
            return G_SOURCE_REMOVE;
          }
        }
      }),
      l, nullptr);
  g_source_attach(l->read, g_main_context_get_thread_default());
  l->timer = g_timeout_source_new(kLingerMs);
  g_source_set_callback(
      l->timer,
      [](gpointer data) -> gboolean {
        Lingering::finish(static_cast<Lingering*>(data));
        return G_SOURCE_REMOVE;
      },
      l, nullptr);
  g_source_attach(l->timer, g_main_context_get_thread_default());
}

// Answers a request refused from its headers. Without a body the answer is
// libsoup's. With one, libsoup would first read the whole body, so the
// connection is taken over, answered and closed.
void refuse_early(Listener& listener, SoupServerMessage* msg, guint status, const std::string& text) {
  if (!has_body(msg)) return set_json_string(msg, status, text);
  nlohmann::json body = text;
  std::string json = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
                       "\r\nConnection: close\r\n\r\n" + json;
  GIOStream* stream = listener.take_connection(msg);
  if (stream == nullptr) return;
  GOutputStream* out = g_io_stream_get_output_stream(stream);
  // One try without waiting: a fresh answer fits the socket's buffer, and a
  // client that filled it gets no answer rather than a stalled main loop.
  if (G_IS_POLLABLE_OUTPUT_STREAM(out))
    g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(out), answer.data(), answer.size(), nullptr,
                                               nullptr);
  linger_and_close(stream);
}

// False (with the refusal answered) when the body may not be read: larger
// than `limit`, or of a length not given in advance.
bool body_allowed(Listener& listener, SoupServerMessage* msg, goffset limit) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_NONE) return true;
  if (encoding != SOUP_ENCODING_CONTENT_LENGTH) {
    refuse_early(listener, msg, SOUP_STATUS_LENGTH_REQUIRED, "the request body needs a Content-Length");
    return false;
  }
  if (soup_message_headers_get_content_length(headers) > limit) {
    refuse_early(listener, msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "the request body is too large");
    return false;
  }
  return true;
}

std::optional<std::string> query_token(GHashTable* query) {
  const char* token = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  if (token == nullptr) return std::nullopt;
  return std::string(token);
}

// How many of a run's newest output lines the connecting page keeps
// (`lines=N`); a page that does not say keeps none.
std::size_t query_kept_lines(GHashTable* query) {
  const char* text = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "lines")) : nullptr;
  if (text == nullptr) return 0;
  std::size_t lines = 0;
  const std::string_view digits(text);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), lines);
  return error == std::errc() && end == digits.data() + digits.size() ? lines : 0;
}

std::string ipc_command(const char* path) {
  char* command = g_uri_unescape_string(path + kIpcPrefix.size(), nullptr);
  if (command == nullptr) return {};
  std::string name = command;
  g_free(command);
  return name;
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
  // libsoup closes its connections while the listener is there to hear of
  // it; the listener then forgets those handed over (the event hub's).
  if (server_ != nullptr) soup_server_disconnect(server_);
  listener_.reset();
  if (server_ != nullptr) g_object_unref(server_);
  g_main_context_unref(context_);
}

void Bridge::listen(std::optional<uint16_t> preferred) {
  // No "Server" header: nothing about the program is announced.
  server_ = soup_server_new("server-header", nullptr, nullptr);
  soup_server_add_early_handler(server_, "/events", on_events_early, this, nullptr);
  soup_server_add_early_handler(server_, nullptr, on_request_early, this, nullptr);
  soup_server_add_handler(server_, "/events", on_events_request, this, nullptr);
  soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
  listener_ = std::make_unique<Listener>(server_);
  port_ = listener_->listen_loopback(preferred);
}

std::string Bridge::window_url(std::string_view window) const {
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/index.html?token=" + tokens_.token_of(window);
  if (window == "launcher") url += "#/launcher";
  return url;
}

bool Bridge::request_names_bridge(SoupServerMessage* msg) const {
  auto host = header(msg, "Host");
  HeaderValue origin = find_header(msg, "Origin");
  if (origin.count > 1) return false;
  return host && host_names_bridge(*host, port_) &&
         origin_allowed(origin.count == 1 ? std::optional(origin.value) : std::nullopt, port_);
}

std::optional<std::string> Bridge::window_of_request(SoupServerMessage* msg) const {
  auto token = header(msg, "X-Dovrin-Token");
  return token ? tokens_.window_of(*token) : std::nullopt;
}

// Everything a request can be refused for without its body is refused
// before the body is read.
void Bridge::on_request_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                              gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  if (!bridge->request_names_bridge(msg))
    return refuse_early(*bridge->listener_, msg, SOUP_STATUS_FORBIDDEN, "forbidden");
  std::string_view p(path);
  if (!p.starts_with(kIpcPrefix)) {
    // The window's own page ("index.html?token=..."): the browser may keep
    // this connection for its later calls.
    auto token = query_token(query);
    if (token && bridge->tokens_.window_of(*token)) bridge->listener_->mark_authenticated(msg);
    body_allowed(*bridge->listener_, msg, 0);
    return;
  }
  if (std::string_view(soup_server_message_get_method(msg)) != "POST")
    return refuse_early(*bridge->listener_, msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed");
  if (!bridge->window_of_request(msg)) return refuse_early(*bridge->listener_, msg, SOUP_STATUS_FORBIDDEN, "forbidden");
  bridge->listener_->mark_authenticated(msg);
  body_allowed(*bridge->listener_, msg, body_limit(ipc_command(path)));
}

void Bridge::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  // Refused from its headers already.
  if (soup_server_message_get_status(msg) != 0) return;
  auto* bridge = static_cast<Bridge*>(self);
  if (!bridge->request_names_bridge(msg)) return forbid(msg);
  std::string_view p(path);
  std::string_view method(soup_server_message_get_method(msg));
  if (p.starts_with(kIpcPrefix)) {
    if (method != "POST") {
      soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }
    std::string name = ipc_command(path);
    if (name.empty()) return set_json_string(msg, SOUP_STATUS_NOT_FOUND, "not found");
    return bridge->handle_ipc(msg, name);
  }
  if ((method == "GET" || method == "HEAD") && serve_asset(msg, p, bridge->port_)) return;
  soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
}

void Bridge::handle_ipc(SoupServerMessage* msg, std::string_view command) {
  std::optional<std::string> window = window_of_request(msg);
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
  // The body stays in libsoup's buffer; its pieces are let go once joined.
  SoupMessageBody* request_body = soup_server_message_get_request_body(msg);
  GBytes* body = soup_message_body_flatten(request_body);
  soup_message_body_truncate(request_body);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  call.body.bytes = BodyBytes(std::string_view(data != nullptr ? data : "", size),
                              std::shared_ptr<const void>(body, [](const void* b) {
                                g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b)));
                              }));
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
  // A connection closed while its call runs ends the message without "finished".
  for (const char* end : {"finished", "disconnected"})
    g_signal_connect_data(
        msg, end,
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

namespace {

struct EventsUpgrade {
  Listener* listener;
  EventHub* events;
  std::string window;
  std::size_t kept_lines;
};

}  // namespace

void Bridge::on_events_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                             gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  auto token = query_token(query);
  if (!bridge->request_names_bridge(msg) || !token || !bridge->tokens_.window_of(*token))
    return refuse_early(*bridge->listener_, msg, SOUP_STATUS_FORBIDDEN, "forbidden");
  bridge->listener_->mark_authenticated(msg);
  body_allowed(*bridge->listener_, msg, 0);
}

// The handshake is libsoup's; after the 101 the connection is the event
// hub's own socket, whose queue it can bound.
void Bridge::on_events_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                               gpointer self) {
  if (soup_server_message_get_status(msg) != 0) return;
  auto* bridge = static_cast<Bridge*>(self);
  auto token = query_token(query);
  std::optional<std::string> window = token ? bridge->tokens_.window_of(*token) : std::nullopt;
  if (!bridge->request_names_bridge(msg) || !window) return forbid(msg);
  if (!soup_websocket_server_process_handshake(msg, nullptr, nullptr, nullptr, nullptr)) return;
  g_signal_connect_data(
      msg, "wrote-informational", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
        auto* upgrade = static_cast<EventsUpgrade*>(data);
        GIOStream* stream = upgrade->listener->take_connection(m);
        if (stream == nullptr) return;
        upgrade->events->add_connection(upgrade->window, stream, upgrade->kept_lines);
        g_object_unref(stream);
      }),
      new EventsUpgrade{bridge->listener_.get(), &bridge->events_, *window, query_kept_lines(query)},
      [](gpointer data, GClosure*) { delete static_cast<EventsUpgrade*>(data); }, GConnectFlags(0));
}

}  // namespace kavel::framework
