// The bridge as a long-lived HTTP peer: one connection carries many calls,
// and the port (so the page's origin) is the same after a restart.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dovrin_process.h"
#include "raw_connection.h"

namespace bridge_test {
namespace {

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
  EXPECT_TRUE(connection.closed_by_peer(300));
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

// Keeps a loopback port from every other program for as long as it lives:
// bound, not listening, with SO_REUSEADDR, as no other program takes it
// (a bind without that option, or one that picks a port, passes it by, and
// so do outgoing connections), while dovrin, which listens with the option,
// still may.
struct ReservedPort {
  ReservedPort() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
      port = ntohs(addr.sin_port);
  }
  ~ReservedPort() { close(fd); }
  int fd;
  uint16_t port = 0;
};

TEST(BridgePort, ARestartListensOnTheSamePortAndATakenPortGivesANewOne) {
  std::shared_ptr<dovrin_test::TempDir> home;
  {
    DovrinProcess fresh;
    home = fresh.shared_home();
    EXPECT_EQ(port_file(fresh), std::to_string(fresh.port()) + "\n");
  }
  // The port kept is one nothing else can take between the two starts.
  ReservedPort kept;
  ASSERT_NE(kept.port, 0);
  dovrin_test::write_file(*home / "data/dev.dovrin.app/bridge-port", std::to_string(kept.port) + "\n");
  {
    DovrinProcess first(home);
    EXPECT_EQ(first.port(), kept.port);
    // The last run's connections must not keep the port from the next one.
    Connection(first.port()).send_request(ipc_request(first, "list_projects", "{}"));
    first.call_ok("list_projects", nlohmann::json::object());
    EXPECT_EQ(first.stop(), 0);
  }
  {
    DovrinProcess again(home);
    EXPECT_EQ(again.port(), kept.port);
    EXPECT_EQ(again.call("list_projects", "{}").status, 200);
    EXPECT_EQ(again.stop(), 0);
  }
  HeldPort taken(kept.port);
  ASSERT_TRUE(taken.held);
  DovrinProcess moved(home);
  EXPECT_NE(moved.port(), kept.port);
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
