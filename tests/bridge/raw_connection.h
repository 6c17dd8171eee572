#pragma once
// A plain TCP client of the bridge: requests written as bytes, answers read
// one after another by their Content-Length.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dovrin_process.h"

namespace bridge_test {

struct ConnectionOptions {
  int receive_buffer = 0;   // bytes; 0 keeps the system's
  uint16_t local_port = 0;  // 0: any
};

class Connection {
 public:
  // Throws when the bridge does not take the connection.
  explicit Connection(uint16_t port, ConnectionOptions options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False when the request could not be sent whole (the peer had closed).
  bool send_request(const std::string& request);
  // The next answer; status 0 when the connection ended before a whole one.
  HttpReply read_reply();
  // True when the peer closes the connection within `seconds` without
  // sending anything more.
  bool closed_by_peer(int seconds);
  // True when the peer has sent something unread within `seconds`.
  bool has_bytes_within(int seconds);
  // Ends the connection with a reset rather than the end of the stream.
  void reset();
  // The socket, for a poll over many connections.
  int fd() const { return fd_; }

 private:
  bool fill();

  int fd_;
  std::string buffer_;
};

// Waits until the bridge sends something on, or closes, one of the
// connections (null ones are passed over), or `pace` has passed: a client's
// pace that ends as soon as the bridge acts.
void wait_for_bridge(const std::vector<std::unique_ptr<Connection>>& connections, int pace_ms);

// The bytes of POST /ipc/<command> with the main window's token.
std::string ipc_request(const DovrinProcess& dovrin, const std::string& command, const std::string& body,
                        const std::string& extra_headers = "");

}  // namespace bridge_test
