// The bridge as a long-lived HTTP peer: one connection carries many calls,
// and the port (so the page's origin) is the same after a restart.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "dovrin_process.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

// One client connection on which requests are sent one after another, each
// answer read by its Content-Length.
class Connection {
 public:
  explicit Connection(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect failed");
  }
  ~Connection() { close(fd_); }

  // False when the request could not be sent whole (the peer had closed).
  bool send_request(const std::string& request) {
    for (size_t sent = 0; sent < request.size();) {
      ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The next answer; status 0 when the connection ended before a whole one.
  HttpReply read_reply() {
    HttpReply reply;
    size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return reply;
    const std::string head = buffer_.substr(0, head_end);
    reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    for (size_t line = head.find("\r\n"); line != std::string::npos;) {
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
    while (buffer_.size() < head_end + 4 + length)
      if (!fill()) return HttpReply{};
    reply.body = buffer_.substr(head_end + 4, length);
    buffer_.erase(0, head_end + 4 + length);
    return reply;
  }

  // True when the peer closes the connection without sending anything more.
  bool closed_by_peer() {
    const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      return recv(fd_, &c, 1, 0) == 0;
    }
    return false;
  }

 private:
  bool fill() {
    char chunk[65536];
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, std::chrono::milliseconds(test_wait::kHangLimit).count()) <= 0) return false;
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string buffer_;
};

std::string ipc_request(const DovrinProcess& dovrin, const std::string& command, const std::string& body,
                        const std::string& extra_headers = "") {
  return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(dovrin.port()) +
         "\r\nX-Dovrin-Token: " + dovrin.main_token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

class KeepAliveTest : public SharedDovrinTest {};

TEST_F(KeepAliveTest, OneConnectionCarriesCallsAndPageFilesOneAfterAnother) {
  Connection connection(dovrin().port());
  const std::string page = "GET /index.html?token=" + dovrin().main_token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(dovrin().port()) + "\r\n\r\n";
  const std::string requests[] = {
      ipc_request(dovrin(), "list_projects", "{}"),
      ipc_request(dovrin(), "get_settings", "{}"),
      ipc_request(dovrin(), "get_project", R"({"id":999})"),  // an error answer keeps it too
      page,
      ipc_request(dovrin(), "list_all_tags", "{}"),
  };
  const int expected[] = {200, 200, 400, 200, 200};
  for (size_t i = 0; i < std::size(requests); ++i) {
    ASSERT_TRUE(connection.send_request(requests[i])) << "request " << i << " found the connection closed";
    const HttpReply reply = connection.read_reply();
    EXPECT_EQ(reply.status, expected[i]) << "request " << i;
    EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "") << "request " << i;
  }
}

TEST_F(KeepAliveTest, CallsSentTogetherAreAnsweredInOrder) {
  Connection connection(dovrin().port());
  ASSERT_TRUE(connection.send_request(ipc_request(dovrin(), "list_projects", "{}") +
                                      ipc_request(dovrin(), "get_project", R"({"id":1})")));
  EXPECT_EQ(connection.read_reply().body, "[]");
  EXPECT_EQ(json_text(connection.read_reply().body), "database error: Query returned no rows");
}

TEST_F(KeepAliveTest, AClientAskingToCloseIsAnsweredAndThenClosed) {
  Connection connection(dovrin().port());
  ASSERT_TRUE(connection.send_request(ipc_request(dovrin(), "list_projects", "{}", "Connection: close\r\n")));
  EXPECT_EQ(connection.read_reply().status, 200);
  EXPECT_TRUE(connection.closed_by_peer());
}

TEST_F(KeepAliveTest, ARefusalThatClosesTheConnectionSaysSo) {
  Connection connection(dovrin().port());
  // No token, with a body: refused from the headers and closed.
  const std::string request = "POST /ipc/list_projects HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(dovrin().port()) + "\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_TRUE(connection.send_request(request));
  const HttpReply reply = connection.read_reply();
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "close");
}

// ---- The port across restarts ----

std::string port_file(const DovrinProcess& p) { return dovrin_test::read_file(p.data_dir() / "bridge-port"); }

// Holds a loopback port as a listening socket (as another program would,
// also while the last run's closed connections still wait on it).
struct HeldPort {
  explicit HeldPort(uint16_t port) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    held = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 1) == 0;
  }
  ~HeldPort() { close(fd); }
  int fd;
  bool held = false;
};

TEST(BridgePort, ARestartListensOnTheSamePortAndATakenPortGivesANewOne) {
  std::shared_ptr<dovrin_test::TempDir> home;
  uint16_t first_port = 0;
  {
    DovrinProcess first;
    home = first.shared_home();
    first_port = first.port();
    EXPECT_EQ(port_file(first), std::to_string(first_port) + "\n");
    // The last run's connections must not keep the port from the next one.
    Connection(first.port()).send_request(ipc_request(first, "list_projects", "{}"));
    first.call_ok("list_projects", nlohmann::json::object());
    EXPECT_EQ(first.stop(), 0);
  }
  {
    DovrinProcess again(home);
    EXPECT_EQ(again.port(), first_port);
    EXPECT_EQ(again.call("list_projects", "{}").status, 200);
    EXPECT_EQ(again.stop(), 0);
  }
  HeldPort taken(first_port);
  ASSERT_TRUE(taken.held);
  DovrinProcess moved(home);
  EXPECT_NE(moved.port(), first_port);
  EXPECT_EQ(moved.call("list_projects", "{}").status, 200);
  EXPECT_EQ(port_file(moved), std::to_string(moved.port()) + "\n");
}

TEST(BridgePort, AnUnusablePortFileIsReplacedWithTheNewPort) {
  std::shared_ptr<dovrin_test::TempDir> home;
  {
    DovrinProcess first;
    home = first.shared_home();
  }
  const std::filesystem::path file = (*home) / "data/dev.dovrin.app/bridge-port";
  for (const char* content : {"80\n", "not a port\n"}) {
    dovrin_test::write_file(file, content);
    DovrinProcess p(home);
    EXPECT_EQ(p.call("list_projects", "{}").status, 200) << content;
    EXPECT_GE(p.port(), 1024) << content;
    EXPECT_EQ(dovrin_test::read_file(file), std::to_string(p.port()) + "\n") << content;
  }
}

}  // namespace
}  // namespace bridge_test
