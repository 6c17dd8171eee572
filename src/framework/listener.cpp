#include "framework/listener.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/app_error.h"

namespace kavel::framework {

namespace {

constexpr guint kFirstBackoffMs = 20;
constexpr guint kLastBackoffMs = 1000;
// Descriptors kept for everything else the process opens (files, pipes, the store).
constexpr rlim_t kReservedDescriptors = 64;
constexpr std::size_t kMinConnections = 16;
constexpr std::size_t kMaxConnections = 1024;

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

std::uint16_t port_of(GSocketAddress* address) {
  if (address == nullptr || !G_IS_INET_SOCKET_ADDRESS(address)) return 0;
  return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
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

Listener::~Listener() {
  drop(watch_);
  drop(backoff_timer_);
  for (auto& [port, client] : clients_) {
    drop(client->idle_timer);
    g_object_weak_unref(G_OBJECT(client->stream), on_stream_gone, client);
    delete client;
  }
  if (fd_ >= 0) ::close(fd_);
}

uint16_t Listener::listen_loopback() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw AppError::other(std::string("could not start the bridge: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, system_backlog()) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw AppError::other(std::string("could not start the bridge: ") + std::strerror(errno));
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
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      backoff_ms_ = 0;
      if (clients_.size() >= max_connections_) {
        ::close(fd);  // over the cap: refused, and the queue keeps moving
      } else {
        hand_over(fd);
      }
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of descriptors or memory: the waiting connections stay queued
    // until a back-off has passed, then accepting goes on.
    backoff_ms_ = backoff_ms_ == 0 ? kFirstBackoffMs : std::min(backoff_ms_ * 2, kLastBackoffMs);
    drop(backoff_timer_);
    backoff_timer_ = attach(g_timeout_source_new(backoff_ms_), on_backoff_over, this);
    drop(watch_);  // destroyed inside its own callback: it is not called again
    return;
  }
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
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
  std::uint16_t port = port_of(remote);
  auto* client = new Client{this, G_IO_STREAM(connection), socket};
  g_object_weak_ref(G_OBJECT(connection), on_stream_gone, client);
  clients_[port] = client;
  client->idle_timer = attach(
      g_timeout_source_new_seconds(kUnauthenticatedSeconds),
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Client*>(data);
        drop(c->idle_timer);
        // libsoup sees the end of the stream and lets the connection go.
        if (!c->authenticated) g_socket_shutdown(c->socket, TRUE, TRUE, nullptr);
        return G_SOURCE_REMOVE;
      },
      client);
  if (!soup_server_accept_iostream(server_, G_IO_STREAM(connection), local, remote, &error)) g_error_free(error);
  g_object_unref(connection);
  g_object_unref(socket);
  if (local != nullptr) g_object_unref(local);
  if (remote != nullptr) g_object_unref(remote);
}

void Listener::on_stream_gone(gpointer data, GObject*) {
  auto* client = static_cast<Client*>(data);
  Listener* listener = client->listener;
  drop(client->idle_timer);
  for (auto it = listener->clients_.begin(); it != listener->clients_.end(); ++it) {
    if (it->second == client) {
      listener->clients_.erase(it);
      break;
    }
  }
  delete client;
}

void Listener::mark_authenticated(SoupServerMessage* msg) {
  auto it = clients_.find(port_of(soup_server_message_get_remote_address(msg)));
  if (it != clients_.end()) it->second->authenticated = true;
}

}  // namespace kavel::framework
