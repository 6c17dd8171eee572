/*
 * Starts the application as a child process, learns its port and token from the first line it
 * prints, and talks HTTP to it over a loopback socket. A benchmark calls start_bridge, opens a
 * Connection on the port, sends the text built by call_request and reads the replies in order,
 * ending with stop_bridge. Received bytes collect in in_, which answer and some_bytes share, so
 * bytes read past one reply are kept for the next. Failures of the socket or the child's output
 * are thrown as exceptions.
 */
#include "bench/support/bridge_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace bench {

Bridge start_bridge(const std::filesystem::path& binary, const std::filesystem::path& home) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  Bridge bridge;
  bridge.pid = fork();
  if (bridge.pid == 0) {
    dup2(out[1], 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    execl(binary.c_str(), binary.c_str(), "--headless", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves without running the parent's exit handlers or
    // flushing its copied buffers.
    _exit(127);
  }
  // With the parent's write end still open, read would never report the end of the output if the
  // child died early.
  close(out[1]);
  std::string text;
  char buffer[1024];
  while (text.find('\n') == std::string::npos) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("dovrin ended before its window lines");
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  const std::string line = text.substr(0, text.find('\n'));
  // The port follows the line's last colon; stoi stops at the first character that is not a digit.
  bridge.port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
  bridge.token = line.substr(line.find("token=") + 6);
  return bridge;
}

void stop_bridge(const Bridge& bridge) {
  // kill with -1, the default pid, would signal every process this user may signal, and 0 the
  // whole process group.
  if (bridge.pid <= 0) return;
  kill(bridge.pid, SIGTERM);
  waitpid(bridge.pid, nullptr, 0);
}

Connection::Connection(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
}

Connection::~Connection() { close(fd_); }

void Connection::send_all(const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error that is thrown here, where SIGPIPE would end
    // the benchmark. A partial send continues from the first unsent byte.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send");
    sent += static_cast<size_t>(n);
  }
}

Answer Connection::answer() {
  size_t end;
  while ((end = in_.find("\r\n\r\n")) == std::string::npos) fill();
  Answer answer;
  // In "HTTP/1.1 200 OK" the status starts at index 9. Without a Content-Length before the blank
  // line, the body is taken as empty.
  answer.status = std::stoi(in_.substr(9, 3));
  size_t length = 0;
  if (const size_t at = in_.find("Content-Length: "); at != std::string::npos && at < end)
    length = std::stoul(in_.substr(at + 16));
  while (in_.size() < end + 4 + length) fill();
  answer.body = in_.substr(end + 4, length);
  in_.erase(0, end + 4 + length);
  return answer;
}

void Connection::some_bytes() {
  if (in_.empty()) fill();
}

void Connection::reset() {
  // Only sets the option: the reset goes out when the destructor closes the socket, dropping
  // unsent data.
  linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

void Connection::fill() {
  pollfd p{fd_, POLLIN, 0};
  char chunk[65536];
  // Waits up to ten minutes for data, so slow commands still count; a timeout, an error and a
  // closed connection all end in the throw below.
  const ssize_t n = poll(&p, 1, 600000) > 0 ? recv(fd_, chunk, sizeof chunk, 0) : -1;
  if (n <= 0) throw std::runtime_error("the bridge closed a connection or stopped answering");
  in_.append(chunk, static_cast<size_t>(n));
}

std::string call_request(const Bridge& bridge, const std::string& command, const std::string& body) {
  return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port) +
         "\r\nX-Dovrin-Token: " + bridge.token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace bench
