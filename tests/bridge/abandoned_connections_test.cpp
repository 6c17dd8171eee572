// End-to-end: clients that go away in every state a connection can be in,
// thousands of them one after another, and many at once. What they leave is
// closed and forgotten at once: the next call is answered, the bridge holds
// no more descriptors than before, and it stops cleanly with connections of
// every kind still open. Requests that wait for a busy bridge are answered.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "dovrin_process.h"
#include "framework/listener.h"
#include "raw_connection.h"

namespace bridge_test {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

// The count once `done` accepts it, or the last one seen when a hang keeps
// it from that.
std::size_t descriptors_once(pid_t pid, const std::function<bool(std::size_t)>& done) {
  const auto deadline = Clock::now() + std::chrono::minutes(3);
  std::size_t count = open_descriptors(pid);
  while (!done(count) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    count = open_descriptors(pid);
  }
  return count;
}

std::size_t descriptors_once_at_most(pid_t pid, std::size_t limit) {
  return descriptors_once(pid, [limit](std::size_t n) { return n <= limit; });
}

// The test process's own connections outnumber the usual soft limit.
void raise_own_descriptor_limit() {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, 2100u) << "the test needs 2,100 descriptors";
}

std::string host(const DovrinProcess& dovrin) { return "Host: 127.0.0.1:" + std::to_string(dovrin.port()) + "\r\n"; }

std::string websocket_upgrade(const DovrinProcess& dovrin) {
  return "GET /events?token=" + dovrin.main_token() + " HTTP/1.1\r\n" + host(dovrin) +
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

// The page's largest file: an answer that does not fit a small receive buffer.
const kavel::assets::Asset* largest_asset() {
  const kavel::assets::Asset* largest = nullptr;
  for (const auto& asset : kavel::assets::all())
    if (largest == nullptr || asset.size > largest->size) largest = &asset;
  return largest != nullptr && largest->size >= 256 * 1024 ? largest : nullptr;
}

// A client port the system never picks for a connection of its own (it
// could not be bound again while such a connection ends).
uint16_t port_below_the_ephemeral_range() {
  int first = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first;
  for (int port = first - 1; port > 1024; --port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (free) return static_cast<uint16_t>(port);
  }
  return 0;
}

// How a client leaves its connection, and the connection in that state.
enum class Leave {
  after_an_answer,  // kept alive, idle
  inside_the_headers,
  inside_the_body,
  during_a_long_answer,  // unread answer bytes: the end is a reset
  during_a_pool_call,    // the answer comes from a worker after the end
  after_a_websocket_upgrade,
  reset_from_one_port,        // one client port again and again
  after_a_malformed_request,  // closed by libsoup itself
  asking_to_close,
};
constexpr Leave kEveryWay[] = {
    Leave::after_an_answer,      Leave::inside_the_headers,        Leave::inside_the_body,
    Leave::during_a_long_answer, Leave::during_a_pool_call,        Leave::after_a_websocket_upgrade,
    Leave::reset_from_one_port,  Leave::after_a_malformed_request, Leave::asking_to_close,
};

class Client {
 public:
  explicit Client(const DovrinProcess& dovrin) : dovrin_(dovrin) {}

  // A connection brought into the state `how` names.
  std::unique_ptr<Connection> open(Leave how) {
    const uint16_t port = dovrin_.port();
    std::unique_ptr<Connection> c;
    switch (how) {
      case Leave::after_an_answer:
        c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->send_request(ipc_request(dovrin_, "list_projects", "{}")));
        EXPECT_EQ(c->read_reply().status, 200);
        break;
      case Leave::inside_the_headers:
        c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->send_request("POST /ipc/list_projects HTTP/1.1\r\n" + host(dovrin_) +
                                    "X-Dovrin-Token: " + dovrin_.main_token() + "\r\n"));
        break;
      case Leave::inside_the_body: {
        c = std::make_unique<Connection>(port);
        const std::string request = ipc_request(dovrin_, "list_projects", std::string(100, ' '));
        EXPECT_TRUE(c->send_request(request.substr(0, request.size() - 50)));
        break;
      }
      case Leave::during_a_long_answer: {
        c = std::make_unique<Connection>(port, ConnectionOptions{.receive_buffer = 4096});
        const auto* asset = largest_asset();
        const std::string path = asset != nullptr ? std::string(asset->path) : "/index.html";
        EXPECT_TRUE(c->send_request("GET " + path + " HTTP/1.1\r\n" + host(dovrin_) + "\r\n"));
        EXPECT_TRUE(c->has_bytes_within(300));
        break;
      }
      case Leave::during_a_pool_call:
        c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->send_request(ipc_request(
            dovrin_, "list_agent_sessions",
            nlohmann::json{{"rootPath", dovrin_.home().string()}, {"tools", {"claude", "codex"}}}.dump())));
        break;
      case Leave::after_a_websocket_upgrade:
        c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->send_request(websocket_upgrade(dovrin_)));
        EXPECT_EQ(c->read_reply().status, 101);
        break;
      case Leave::reset_from_one_port:
        if (one_port_ == 0) one_port_ = port_below_the_ephemeral_range();
        c = std::make_unique<Connection>(port, ConnectionOptions{.local_port = one_port_});
        EXPECT_TRUE(c->send_request(ipc_request(dovrin_, "list_projects", "{}")));
        EXPECT_EQ(c->read_reply().status, 200);
        break;
      case Leave::after_a_malformed_request:
        c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->send_request(ipc_request(dovrin_, "list_projects", "{}") + "NOT HTTP\r\n\r\n"));
        EXPECT_EQ(c->read_reply().status, 200);
        EXPECT_EQ(c->read_reply().status, 400);
        break;
      case Leave::asking_to_close:
        c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->send_request(ipc_request(dovrin_, "list_projects", "{}", "Connection: close\r\n")));
        EXPECT_EQ(c->read_reply().status, 200);
        break;
    }
    return c;
  }

  void leave(std::unique_ptr<Connection> c, Leave how) {
    if (how == Leave::reset_from_one_port) c->reset();
    c.reset();
  }

 private:
  const DovrinProcess& dovrin_;
  uint16_t one_port_ = 0;
};

TEST(AbandonedConnections, AreClosedAndForgottenInEveryStateAndTheBridgeStopsCleanly) {
  // A limit of 512 descriptors caps the bridge at a few hundred connections:
  // far fewer than are left in each state below, so any one of them that
  // still counted would soon have new ones refused.
  DovrinProcess dovrin({}, std::make_pair(rlim_t{512}, rlim_t{512}));
  Client client(dovrin);
  // The process's own descriptors, with every kind of work done once.
  for (Leave how : kEveryWay) client.leave(client.open(how), how);
  const std::size_t before = descriptors_once_at_most(dovrin.pid(), 64);
  // What the bridge may still hold: the connections of the moment.
  const std::size_t bound = before + 16;

  const int total = 5000;
  for (int i = 0; i < total; ++i) {
    const Leave how = kEveryWay[i % std::size(kEveryWay)];
    client.leave(client.open(how), how);
    if (testing::Test::HasFailure()) FAIL() << "connection " << i << " left in state " << static_cast<int>(how);
  }
  EXPECT_LE(descriptors_once_at_most(dovrin.pid(), bound), bound);
  // At once: no retry, nothing refused for connections long gone.
  HttpReply reply = dovrin.call("list_projects", "{}");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "[]");

  // Stopped with connections of every kind open (one port holds one at a time).
  std::vector<std::unique_ptr<Connection>> held;
  for (int round = 0; round < 20; ++round)
    for (Leave how : kEveryWay)
      if (how != Leave::reset_from_one_port) held.push_back(client.open(how));
  expect_clean_stop(dovrin);
}

TEST(ConcurrentConnections, AThousandAtOnceAreAllAnsweredAndTheBridgeStopsWithThemOpen) {
  raise_own_descriptor_limit();
  DovrinProcess dovrin;
  const int count = 1000;
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < count; ++i) connections.push_back(std::make_unique<Connection>(dovrin.port()));
  for (auto& c : connections) ASSERT_TRUE(c->send_request(ipc_request(dovrin, "list_projects", "{}")));
  int answered = 0;
  for (auto& c : connections) answered += c->read_reply().status == 200 ? 1 : 0;
  EXPECT_EQ(answered, count);
  // Still open, each of them can call again.
  answered = 0;
  for (auto& c : connections) {
    if (!c->send_request(ipc_request(dovrin, "get_settings", "{}"))) continue;
    answered += c->read_reply().status == 200 ? 1 : 0;
  }
  EXPECT_EQ(answered, count);
  expect_clean_stop(dovrin);
}

// The process stopped, as a main loop held up by a long piece of work is,
// for as long as it is alive; continued when it goes.
struct StoppedProcess {
  explicit StoppedProcess(pid_t pid) : pid(pid) { kill(pid, SIGSTOP); }
  ~StoppedProcess() { kill(pid, SIGCONT); }
  pid_t pid;
};

TEST(ConcurrentConnections, RequestsThatWaitedForABusyBridgeAreAnswered) {
  DovrinProcess dovrin;
  const std::size_t before = open_descriptors(dovrin.pid());
  const std::size_t count = 50;
  std::vector<std::unique_ptr<Connection>> connections;
  for (std::size_t i = 0; i < count; ++i) connections.push_back(std::make_unique<Connection>(dovrin.port()));
  // Accepted, each with its time to show a token running.
  ASSERT_GE(descriptors_once(dovrin.pid(), [&](std::size_t n) { return n >= before + count; }), before + count);
  // Every connection's timer started at its accept, before this moment.
  const auto accepted = std::chrono::steady_clock::now();
  {
    StoppedProcess busy(dovrin.pid());
    for (auto& c : connections) ASSERT_TRUE(c->send_request(ipc_request(dovrin, "list_projects", "{}")));
    // Held up until every timer is due: the timers and the requests are due
    // together. No event says so; the bridge is stopped, and the moment is known.
    std::this_thread::sleep_until(accepted + std::chrono::seconds(kavel::framework::kUnauthenticatedSeconds) +
                                  std::chrono::milliseconds(50));
  }
  std::size_t answered = 0;
  for (auto& c : connections) answered += c->read_reply().status == 200 ? 1 : 0;
  EXPECT_EQ(answered, count);
}

}  // namespace
}  // namespace bridge_test
