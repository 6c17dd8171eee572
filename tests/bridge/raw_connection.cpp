/*
 * Drives the bridge over a raw loopback TCP socket, so a test decides which bytes go out and when.
 * Text from ipc_request goes out through send_request, and read_reply parses what comes back.
 * Incoming bytes reach buffer_ through fill(), and whatever follows one reply stays there for the
 * next read_reply. After reset() the descriptor is -1 and the connection is finished.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bridge_test {

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

Connection::Connection(uint16_t port, ConnectionOptions options) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // Set before connect, because TCP settles its window scaling during the handshake.
  if (options.receive_buffer > 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer);
  if (options.local_port != 0) {
    int on = 1;
    // Lets bind take a port whose earlier connection still lingers in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local = loopback(options.local_port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      // The destructor does not run when a constructor throws, so the socket is closed here.
      close(fd_);
      throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
    }
  }
  sockaddr_in addr = loopback(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    throw std::runtime_error("connect failed");
  }
}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

bool Connection::send_request(const std::string& request) {
  for (size_t sent = 0; sent < request.size();) {
    // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

HttpReply Connection::read_reply() {
  HttpReply reply;
  size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return reply;
  const std::string head = buffer_.substr(0, head_end);
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
  reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  for (size_t line = head.find("\r\n"); line != std::string::npos;) {
    // `line` sits on the CRLF before a header. The last header has none after it, as head stops
    // short of the blank line, so npos ends the loop.
    const size_t next = head.find("\r\n", line + 2);
    const std::string h = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
    if (const size_t colon = h.find(':'); colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    }
    line = next;
  }
  const size_t length = std::stoul(reply.headers.count("content-length") ? reply.headers["content-length"] : "0");
  // With head_end 100 and length 20, this waits for 124 bytes, the 4 being the blank line's
  // separator.
  while (buffer_.size() < head_end + 4 + length)
    if (!fill()) return HttpReply{};
  reply.body = buffer_.substr(head_end + 4, length);
  buffer_.erase(0, head_end + 4 + length);
  return reply;
}

bool Connection::closed_by_peer(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll just tries again until the deadline.
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }
  return false;
}

bool Connection::has_bytes_within(int seconds) {
  // fill() may already have taken these bytes off the socket, where poll would not see them.
  if (!buffer_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, seconds * 1000) > 0 && (p.revents & POLLIN) != 0;
}

void Connection::reset() {
  // Lingering for zero seconds makes close send a reset.
  linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd_);
  fd_ = -1;
}

void wait_for_bridge(const std::vector<std::unique_ptr<Connection>>& connections, int pace_ms) {
  std::vector<pollfd> fds;
  for (const auto& c : connections)
    if (c != nullptr && c->fd() >= 0) fds.push_back({c->fd(), POLLIN | POLLRDHUP, 0});
  // With no live connections this simply sleeps for pace_ms.
  poll(fds.data(), fds.size(), pace_ms);
}

bool Connection::fill() {
  char chunk[65536];
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 60000) <= 0) return false;
  const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::string ipc_request(const DovrinProcess& dovrin, const std::string& command, const std::string& body,
                        const std::string& extra_headers) {
  // Each line in extra_headers must bring its own CRLF, since the blank line follows directly.
  return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(dovrin.port()) +
         "\r\nX-Dovrin-Token: " + dovrin.main_token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

}  // namespace bridge_test
