// `dovrin --headless` for an hour (DOVRIN_SOAK_SECONDS) under a client that
// behaves like a page clicked through again and again: a few kept-alive
// connections carrying calls and dropped after a while, the events socket
// reopened on every "reload", and now and then a connection abandoned inside
// a request, inside an answer, or with a reset. Every minute the process's
// open descriptors and resident size are sampled; the rows give the end
// beside the start. Loopback only; the run ends by itself. Before it, a call
// on a kept-alive connection is timed beside a call on a new connection.
//   make bench-bridge-soak   (DOVRIN_SOAK_SECONDS=60 for a short run)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_table.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Bridge {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string token;
};

Bridge start(const std::filesystem::path& binary, const std::filesystem::path& home) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  Bridge bridge;
  bridge.pid = fork();
  if (bridge.pid == 0) {
    dup2(out[1], 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    execl(binary.c_str(), binary.c_str(), "--headless", static_cast<char*>(nullptr));
    _exit(127);
  }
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
  bridge.port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
  bridge.token = line.substr(line.find("token=") + 6);
  return bridge;
}

class Connection {
 public:
  explicit Connection(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~Connection() { close(fd_); }
  void send_all(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<size_t>(n);
    }
  }
  // The status of the next answer (its body read by Content-Length).
  int answer() {
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) fill();
    const int status = std::stoi(in_.substr(9, 3));
    size_t length = 0;
    if (const size_t at = in_.find("Content-Length: "); at != std::string::npos && at < end)
      length = std::stoul(in_.substr(at + 16));
    while (in_.size() < end + 4 + length) fill();
    in_.erase(0, end + 4 + length);
    return status;
  }
  void some_bytes() {
    if (in_.empty()) fill();
  }
  void reset() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

 private:
  void fill() {
    pollfd p{fd_, POLLIN, 0};
    char chunk[65536];
    const ssize_t n = poll(&p, 1, 60000) > 0 ? recv(fd_, chunk, sizeof chunk, 0) : -1;
    if (n <= 0) throw std::runtime_error("the bridge closed a connection or stopped answering");
    in_.append(chunk, static_cast<size_t>(n));
  }
  int fd_;
  std::string in_;
};

std::string call(const Bridge& b, const std::string& command) {
  return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.port) +
         "\r\nX-Dovrin-Token: " + b.token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
}

std::string events(const Bridge& b) {
  return "GET /events?token=" + b.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

struct Sample {
  double descriptors = 0;
  double rss_mib = 0;
};

Sample sample(pid_t pid) {
  Sample s;
  const std::string proc = "/proc/" + std::to_string(pid);
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) ++s.descriptors;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) s.rss_mib = std::stod(line.substr(6)) / 1024;
  return s;
}

// One click-through of the page: its calls over its kept connections, a
// reload with a new events socket, and one connection left in a bad state.
void click_through(const Bridge& b, std::vector<std::unique_ptr<Connection>>& kept, std::unique_ptr<Connection>& socket,
                   long round) {
  for (auto& c : kept)
    for (const char* command : {"list_projects", "get_settings", "list_all_tags"}) {
      c->send_all(call(b, command));
      if (c->answer() != 200) throw std::runtime_error(std::string(command) + " failed");
    }
  // The browser drops an idle connection now and then and opens another.
  kept[static_cast<size_t>(round) % kept.size()] = std::make_unique<Connection>(b.port);
  socket = std::make_unique<Connection>(b.port);
  socket->send_all(events(b));
  if (socket->answer() != 101) throw std::runtime_error("the events socket was refused");
  Connection left(b.port);
  switch (round % 3) {
    case 0: left.send_all(call(b, "list_projects").substr(0, 40)); break;
    case 1:
      left.send_all("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.port) + "\r\n\r\n");
      left.some_bytes();
      break;
    default:
      left.send_all(call(b, "list_projects"));
      left.answer();
      left.reset();
  }
}

// Median time of a call, `kept` on one connection or each on a new one.
double median_call_ms(const Bridge& b, bool kept) {
  std::unique_ptr<Connection> one = std::make_unique<Connection>(b.port);
  return bench::median_ms(200, [&] {
    if (!kept) one = std::make_unique<Connection>(b.port);
    one->send_all(call(b, "list_projects"));
    if (one->answer() != 200) throw std::runtime_error("list_projects failed");
  });
}

}  // namespace

int main() {
  const char* seconds_text = std::getenv("DOVRIN_SOAK_SECONDS");
  const long seconds = seconds_text != nullptr ? std::atol(seconds_text) : 3600;
  bench::ScratchDir home;
  const Bridge b = start(bench::build_root() / "dovrin", home.path());
  bench::row("bridge: a call on a kept-alive connection", median_call_ms(b, true), median_call_ms(b, false), "ms",
             "a call on a new connection");
  std::vector<std::unique_ptr<Connection>> kept;
  for (int i = 0; i < 6; ++i) kept.push_back(std::make_unique<Connection>(b.port));
  std::unique_ptr<Connection> socket;
  click_through(b, kept, socket, 0);
  const Sample first = sample(b.pid);
  Sample last = first;
  const auto begin = Clock::now();
  auto next_sample = begin + std::chrono::minutes(1);
  long rounds = 1;
  int status = 0;
  try {
    while (Clock::now() - begin < std::chrono::seconds(seconds)) {
      click_through(b, kept, socket, rounds++);
      if (Clock::now() < next_sample) continue;
      next_sample += std::chrono::minutes(1);
      last = sample(b.pid);
      std::printf("%5.0f s  %ld rounds  %.0f descriptors  %.1f MiB\n",
                  std::chrono::duration<double>(Clock::now() - begin).count(), rounds, last.descriptors, last.rss_mib);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bridge soak: %s after %ld rounds\n", e.what(), rounds);
    status = 1;
  }
  last = sample(b.pid);
  kill(b.pid, SIGTERM);
  waitpid(b.pid, nullptr, 0);
  const std::string after = " after " + std::to_string(seconds) + " s of page traffic";
  bench::row("bridge soak: open descriptors" + after, last.descriptors, first.descriptors, "", "at the start");
  bench::row("bridge soak: resident size" + after, last.rss_mib, first.rss_mib, "MiB", "at the start");
  return status;
}
