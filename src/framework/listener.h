#pragma once
// The bridge's listening socket, accepted by us rather than by libsoup so
// that the bridge keeps accepting whatever clients do: a connection from
// another account's process is reset before it is given anything,
// connections beyond a cap are closed at once, connections that never show a
// window's token are closed after a short time, a request that does not
// arrive whole within its time loses its connection, a connection its peer
// closed is closed and forgotten at once, and when the process runs out of
// descriptors accepting resumes after a back-off instead of stopping for good.

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kavel::framework {

// A connection that has not carried a valid token by then is closed, once
// the bridge has read what it sent.
inline constexpr guint kUnauthenticatedSeconds = 5;
// From a request's first byte, its headers must have arrived within
// kHeaderSeconds, and then its body within kBodySeconds plus one second for
// each kBodyBytesPerSecond it declares. A client on this machine writes its
// headers at once and a body far faster than that (the largest, a 1 GiB
// backup, is given over seventeen minutes); a client that trickles loses its slot.
inline constexpr guint kHeaderSeconds = 10;
inline constexpr guint kBodySeconds = 10;
inline constexpr goffset kBodyBytesPerSecond = 1024 * 1024;

class Listener {
 public:
  explicit Listener(SoupServer* server);
  // Forgets every connection; the server's own are to be disconnected first.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 127.0.0.1 on `preferred` when it is free, else on a free port,
  // with the system's largest backlog, and starts accepting on the
  // thread-default main context. Returns the port. Throws AppError.
  uint16_t listen_loopback(std::optional<uint16_t> preferred = std::nullopt);

  // The request came with a window's token: its connection may stay open.
  void mark_authenticated(SoupServerMessage* msg);
  // Takes the request's connection from libsoup (soup_server_message_steal_connection);
  // its new owner reads it and closes it. It counts as open until released.
  GIOStream* take_connection(SoupServerMessage* msg);

  std::size_t open_connections() const { return clients_.size(); }
  std::size_t max_connections() const { return max_connections_; }

 private:
  struct Client {
    Listener* listener;
    GSocketConnection* connection;  // not owned: forgotten when it is finalised
    GSocketAddress* remote;         // owned
    int fd;
    SoupServerMessage* latest = nullptr;  // owned: the connection's newest request
    GSource* idle_timer = nullptr;
    GSource* hangup_watch = nullptr;
    GSource* request_watch = nullptr;  // for the next request's first byte
    GSource* deadline = nullptr;       // for the request to have arrived
    bool deadline_extended = false;
    bool authenticated = false;
    bool taken = false;
  };
  static gboolean on_acceptable(gint fd, GIOCondition, gpointer self);
  static gboolean on_backoff_over(gpointer self);
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void on_disconnected(SoupServerMessage* msg, gpointer self);
  static void on_got_headers(SoupServerMessage* msg, gpointer self);
  static void on_got_body(SoupServerMessage* msg, gpointer self);
  static gboolean on_deadline(gpointer client);
  static void on_connection_gone(gpointer client, GObject* connection);
  void accept_ready();
  void admit(std::vector<int>& accepted);
  void hand_over(int fd);
  void await_request(Client* client);
  void set_deadline(Client* client, guint ms);
  void watch();
  Client* client_of(SoupServerMessage* msg);
  void close_connection(Client* client);
  void forget(Client* client);
  void release(Client* client);

  SoupServer* server_;
  gulong request_started_ = 0;
  int fd_ = -1;
  GSource* watch_ = nullptr;
  GSource* backoff_timer_ = nullptr;
  guint backoff_ms_ = 0;
  std::size_t max_connections_ = 0;
  // By the remote address object made for each connection, which libsoup
  // hands back with every one of its requests.
  std::unordered_map<GSocketAddress*, std::unique_ptr<Client>> clients_;
};

// Raises the soft limit of open descriptors to the hard limit.
void raise_descriptor_limit();

}  // namespace kavel::framework
