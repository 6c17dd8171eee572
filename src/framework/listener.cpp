#include "framework/listener.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "common/app_error.h"
#include "framework/bridge_peers.h"
#include "framework/held_end_connection.h"

namespace kavel::framework {

namespace {

constexpr guint kFirstBackoffMs = 20;
constexpr guint kLastBackoffMs = 1000;
// Descriptors kept for everything else the process opens (files, pipes, the store).
constexpr rlim_t kReservedDescriptors = 64;
constexpr std::size_t kMinConnections = 16;
constexpr std::size_t kMaxConnections = 1024;
// Connections whose owners are looked up together: where the socket tables
// have to be read, they are read once for all of them.
constexpr std::size_t kAcceptBatch = 256;
// A request's time, once more, when it ends with its bytes waiting unread:
// the main loop was behind, not the client.
constexpr guint kDeadlineGraceMs = 1000;

int system_backlog() {
  int value = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> value;
  return value > 0 ? value : SOMAXCONN;
}

std::size_t connection_cap() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxConnections;
  rlim_t usable = limit.rlim_cur > kReservedDescriptors ? (limit.rlim_cur - kReservedDescriptors) / 2 : 0;
  return std::clamp<std::size_t>(usable, kMinConnections, kMaxConnections);
}

}  // namespace

void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

namespace {

GSource* attach(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return source;
}

void drop(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace

Listener::Listener(SoupServer* server) : server_(server) {
  request_started_ = g_signal_connect(server_, "request-started", G_CALLBACK(on_request_started), this);
}

Listener::~Listener() {
  drop(watch_);
  drop(backoff_timer_);
  g_signal_handler_disconnect(server_, request_started_);
  while (!clients_.empty()) forget(clients_.begin()->second.get());
  if (fd_ >= 0) ::close(fd_);
}

namespace {

[[noreturn]] void fail_to_start(const char* step) {
  throw AppError::other(std::string("could not start the bridge: ") + step + ": " + std::strerror(errno));
}

bool bind_loopback(int fd, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

int new_listening_socket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) fail_to_start("socket");
  // The last run's closed connections may still wait out their time on
  // the port; they must not keep it from us.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return fd;
}

// libsoup keeps a connection open after its answer only while the server
// has a listener of its own. Ours accepts by itself, so libsoup is given one
// that nothing can reach: a Unix socket whose name is removed at once.
void give_soup_an_unreachable_listener(SoupServer* server) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = std::string(runtime != nullptr && *runtime == '/' ? runtime : "/tmp") + "/dovrin-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) fail_to_start("mkdtemp");
  const std::string name = folder + "/s";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int fd = -1;
  bool bound = false;
  if (name.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  const int saved = errno;
  ::unlink(name.c_str());
  ::rmdir(folder.c_str());
  errno = saved;
  if (!bound || ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    fail_to_start("keep-alive listener");
  }
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &error);
  bool listening = socket != nullptr && soup_server_listen_socket(server, socket, SoupServerListenOptions(0), &error);
  if (socket != nullptr) g_object_unref(socket);
  else ::close(fd);
  if (!listening) {
    std::string text = error != nullptr ? error->message : "unknown failure";
    if (error != nullptr) g_error_free(error);
    throw AppError::other("could not start the bridge: keep-alive listener: " + text);
  }
}

}  // namespace

uint16_t Listener::listen_loopback(std::optional<uint16_t> preferred) {
  // Listens on the loopback address at `port` (0: any free one).
  auto try_port = [this](uint16_t port) {
    fd_ = new_listening_socket();
    if (bind_loopback(fd_, port) && ::listen(fd_, system_backlog()) == 0) return true;
    const int saved = errno;
    ::close(fd_);
    fd_ = -1;
    errno = saved;
    return false;
  };
  if (!(preferred && *preferred != 0 && try_port(*preferred)) && !try_port(0)) fail_to_start("listen");
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail_to_start("getsockname");
  give_soup_an_unreachable_listener(server_);
  max_connections_ = connection_cap();
  watch();
  return ntohs(address.sin_port);
}

void Listener::watch() {
  watch_ = attach(g_unix_fd_source_new(fd_, G_IO_IN), G_SOURCE_FUNC(on_acceptable), this);
}

gboolean Listener::on_acceptable(gint, GIOCondition, gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  listener->accept_ready();
  return listener->watch_ != nullptr ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void Listener::accept_ready() {
  std::vector<int> accepted;
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      backoff_ms_ = 0;
      accepted.push_back(fd);
      if (accepted.size() == kAcceptBatch) admit(accepted);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    const int saved = errno;
    admit(accepted);
    if (saved == EAGAIN || saved == EWOULDBLOCK) return;
    // Out of descriptors or memory: the waiting connections stay queued
    // until a back-off has passed, then accepting goes on.
    backoff_ms_ = backoff_ms_ == 0 ? kFirstBackoffMs : std::min(backoff_ms_ * 2, kLastBackoffMs);
    drop(backoff_timer_);
    backoff_timer_ = attach(g_timeout_source_new(backoff_ms_), on_backoff_over, this);
    drop(watch_);  // destroyed inside its own callback: it is not called again
    return;
  }
}

namespace {

// Ended with a reset: nothing of it waits out TIME_WAIT in the socket table,
// which a flood that reopens would otherwise grow for every lookup.
void reset_connection(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

}  // namespace

void Listener::admit(std::vector<int>& accepted) {
  if (accepted.empty()) return;
  // Another account's process gets no slot, no buffer and no answer: a token
  // it may have read somewhere does not make it the page.
  const std::vector<bool> ours = peers_owned_by(accepted, ::geteuid());
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (!ours[i]) {
      reset_connection(accepted[i]);
    } else if (clients_.size() >= max_connections_) {
      ::close(accepted[i]);  // over the cap: refused, and the queue keeps moving
    } else {
      hand_over(accepted[i]);
    }
  }
  accepted.clear();
}

gboolean Listener::on_backoff_over(gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  drop(listener->backoff_timer_);
  listener->watch();
  return G_SOURCE_REMOVE;
}

void Listener::hand_over(int fd) {
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &error);
  if (socket == nullptr) {
    g_error_free(error);
    ::close(fd);
    return;
  }
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  if (remote == nullptr) {  // the peer is gone already
    g_object_unref(socket);
    return;
  }
  // libsoup writes an answer's head and body apart: with Nagle's algorithm the
  // body waited for the peer's delayed acknowledgement, 40 ms a call.
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketConnection* connection = held_end_connection_new(socket);
  auto* client = new Client{this, connection, remote, fd};
  clients_.emplace(remote, client);
  g_object_weak_ref(G_OBJECT(connection), on_connection_gone, client);
  // Below the reads in priority: a request that waited unread while the
  // main loop was busy is read before its connection's time is up.
  GSource* timer = g_timeout_source_new_seconds(kUnauthenticatedSeconds);
  g_source_set_priority(timer, G_PRIORITY_LOW);
  client->idle_timer = attach(
      timer,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Client*>(data);
        drop(c->idle_timer);
        if (!c->authenticated) c->listener->close_connection(c);
        return G_SOURCE_REMOVE;
      },
      client);
  // The peer's end of the stream (or a reset), in whatever state the
  // connection is; libsoup does not see it (held_end_connection.h).
  client->hangup_watch = attach(
      g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR | POLLRDHUP)),
      G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<Client*>(data);
        g_source_unref(std::exchange(c->hangup_watch, nullptr));  // removed by the return value
        c->listener->close_connection(c);
        return G_SOURCE_REMOVE;
      }),
      client);
  // May answer a request already, or find the client gone.
  if (!soup_server_accept_iostream(server_, G_IO_STREAM(connection), local, remote, &error)) g_error_free(error);
  g_object_unref(connection);
  g_object_unref(socket);
  if (local != nullptr) g_object_unref(local);
}

Listener::Client* Listener::client_of(SoupServerMessage* msg) {
  auto it = clients_.find(soup_server_message_get_remote_address(msg));
  return it != clients_.end() ? it->second.get() : nullptr;
}

void Listener::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  Client* client = listener->client_of(msg);
  if (client == nullptr) return;
  if (client->latest != nullptr) {
    g_signal_handlers_disconnect_by_data(client->latest, listener);
    g_object_unref(client->latest);
  }
  // Kept so that the connection can be taken from libsoup while it waits
  // for the next request.
  client->latest = SOUP_SERVER_MESSAGE(g_object_ref(msg));
  g_signal_connect(msg, "disconnected", G_CALLBACK(on_disconnected), listener);
  g_signal_connect(msg, "got-headers", G_CALLBACK(on_got_headers), listener);
  g_signal_connect(msg, "got-body", G_CALLBACK(on_got_body), listener);
  listener->await_request(client);
}

// The request's time starts with its first byte: a kept-alive connection
// may wait for its next request as long as it likes.
void Listener::await_request(Client* client) {
  drop(client->deadline);
  drop(client->request_watch);
  client->deadline_extended = false;
  client->request_watch = attach(
      g_unix_fd_source_new(client->fd, G_IO_IN), G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<Client*>(data);
        g_source_unref(std::exchange(c->request_watch, nullptr));  // removed by the return value
        c->listener->set_deadline(c, kHeaderSeconds * 1000);
        return G_SOURCE_REMOVE;
      }),
      client);
}

void Listener::set_deadline(Client* client, guint ms) {
  drop(client->deadline);
  client->deadline = attach(g_timeout_source_new(ms), on_deadline, client);
}

gboolean Listener::on_deadline(gpointer data) {
  auto* client = static_cast<Client*>(data);
  drop(client->deadline);
  pollfd unread{client->fd, POLLIN, 0};
  if (!client->deadline_extended && ::poll(&unread, 1, 0) > 0) {
    client->deadline_extended = true;
    client->listener->set_deadline(client, kDeadlineGraceMs);
  } else {
    client->listener->close_connection(client);
  }
  return G_SOURCE_REMOVE;
}

void Listener::on_got_headers(SoupServerMessage* msg, gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  Client* client = listener->client_of(msg);
  if (client == nullptr || client->latest != msg || client->taken) return;
  drop(client->request_watch);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  goffset length = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                       ? soup_message_headers_get_content_length(headers)
                       : 0;
  // Bodies are refused far below the largest length this can hold.
  goffset seconds = kBodySeconds + std::min<goffset>(length, goffset{1} << 40) / kBodyBytesPerSecond;
  listener->set_deadline(client, static_cast<guint>(std::min<goffset>(seconds * 1000, G_MAXUINT)));
}

// The request has arrived whole; its answer may take the time it needs.
void Listener::on_got_body(SoupServerMessage* msg, gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  Client* client = listener->client_of(msg);
  if (client == nullptr || client->latest != msg) return;
  drop(client->request_watch);
  drop(client->deadline);
}

// libsoup closed the connection, or handed it over.
void Listener::on_disconnected(SoupServerMessage* msg, gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  Client* client = listener->client_of(msg);
  if (client == nullptr || client->latest != msg) return;
  if (!client->taken) return listener->forget(client);
  g_signal_handlers_disconnect_by_data(msg, listener);
  g_object_unref(std::exchange(client->latest, nullptr));
}

GIOStream* Listener::take_connection(SoupServerMessage* msg) {
  if (Client* client = client_of(msg)) {
    held_end_connection_release(client->connection);
    client->taken = true;
    drop(client->idle_timer);
    drop(client->hangup_watch);
    drop(client->request_watch);
    drop(client->deadline);
  }
  return soup_server_message_steal_connection(msg);
}

void Listener::close_connection(Client* client) {
  GIOStream* stream = client->latest != nullptr ? take_connection(client->latest) : nullptr;
  forget(client);
  if (stream == nullptr) return;
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

void Listener::forget(Client* client) {
  g_object_weak_unref(G_OBJECT(client->connection), on_connection_gone, client);
  release(client);
}

void Listener::release(Client* client) {
  drop(client->idle_timer);
  drop(client->hangup_watch);
  drop(client->request_watch);
  drop(client->deadline);
  if (client->latest != nullptr) {
    g_signal_handlers_disconnect_by_data(client->latest, this);
    g_object_unref(client->latest);
  }
  GSocketAddress* remote = client->remote;
  clients_.erase(remote);
  g_object_unref(remote);
}

void Listener::on_connection_gone(gpointer data, GObject*) {
  auto* client = static_cast<Client*>(data);
  client->listener->release(client);
}

void Listener::mark_authenticated(SoupServerMessage* msg) {
  Client* client = client_of(msg);
  if (client == nullptr) return;
  client->authenticated = true;
  drop(client->idle_timer);
}

}  // namespace kavel::framework
