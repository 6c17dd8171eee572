#pragma once
// The bridge's listening socket, accepted by us rather than by libsoup so
// that the bridge keeps accepting whatever clients do: connections beyond a
// cap are closed at once, connections that never show a window's token are
// closed after a short time, and when the process runs out of descriptors
// accepting resumes after a back-off instead of stopping for good.

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace kavel::framework {

// A connection that has not carried a valid token by then is closed.
inline constexpr guint kUnauthenticatedSeconds = 5;

class Listener {
 public:
  explicit Listener(SoupServer* server) : server_(server) {}
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 127.0.0.1 on `preferred` when it is free, else on a free port,
  // with the system's largest backlog, and starts accepting on the
  // thread-default main context. Returns the port. Throws AppError.
  uint16_t listen_loopback(std::optional<uint16_t> preferred = std::nullopt);

  // The request came with a window's token: its connection may stay open.
  void mark_authenticated(SoupServerMessage* msg);

  std::size_t open_connections() const { return clients_.size(); }
  std::size_t max_connections() const { return max_connections_; }

 private:
  struct Client {
    Listener* listener;
    GIOStream* stream;  // not owned; removed from the map when it is finalised
    GSocket* socket;
    GSource* idle_timer = nullptr;
    bool authenticated = false;
  };
  static gboolean on_acceptable(gint fd, GIOCondition, gpointer self);
  static gboolean on_backoff_over(gpointer self);
  static void on_stream_gone(gpointer client, GObject* stream);
  void accept_ready();
  void hand_over(int fd);
  void watch();

  SoupServer* server_;
  int fd_ = -1;
  GSource* watch_ = nullptr;
  GSource* backoff_timer_ = nullptr;
  guint backoff_ms_ = 0;
  std::size_t max_connections_ = 0;
  std::unordered_map<std::uint16_t, Client*> clients_;  // by the client's port
};

// Raises the soft limit of open descriptors to the hard limit.
void raise_descriptor_limit();

}  // namespace kavel::framework
