// Real loopback connections, from this process and from a child running as
// another account, looked up both ways: from the kernel's socket
// diagnostics and from the /proc socket tables.

#include "framework/bridge_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavel::framework {
namespace {

// Checks that a peer is counted as ours exactly when its socket exists and belongs to the uid
// asked about. The tests run the same scenario through the diagnostics lookup, the table lookup
// and the combined one, using a fresh listener each time. A client connects first and the accepted
// descriptor is what gets looked up, so the client end has to stay open until the expectations
// have run, except where its absence is the point.
constexpr uid_t kNobody = 65534;

// Binds to port 0 so the kernel picks a free one, then reads it back with getsockname. port stays
// 0 if bind, listen or getsockname fails.
struct Listening {
  int fd = -1;
  uint16_t port = 0;
  Listening() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~Listening() { close(fd); }
  int accept_one() const { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A client socket of this process: IPv4, or IPv6 reaching the IPv4
// address as ::ffff:127.0.0.1 (listed in the IPv6 table).
int connect_client(uint16_t port, bool ipv6) {
  int fd = -1;
  int connected = -1;
  if (ipv6) {
    fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (connected != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

using Lookup = std::function<std::vector<bool>(const std::vector<int>&, uid_t)>;

struct Source {
  const char* name;
  Lookup lookup;
};

std::vector<Source> sources() {
  return {
      {"diagnostics",
       [](const std::vector<int>& fds, uid_t uid) {
         // No answer becomes an empty vector, which equals none of the expected results, so a
         // kernel without diagnostics fails the test instead of passing as "not ours".
         auto answer = peers_owned_by_diagnostics(fds, uid);
         return answer ? *answer : std::vector<bool>{};
       }},
      {"tables", peers_owned_by_tables},
      {"either", peers_owned_by},
  };
}

TEST(BridgePeers, AConnectionOfThisProcessIsOursAndNoOneElses) {
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.name);
    for (bool ipv6 : {false, true}) {
      SCOPED_TRACE(ipv6 ? "IPv6 client" : "IPv4 client");
      Listening listening;
      ASSERT_NE(listening.port, 0);
      int client = connect_client(listening.port, ipv6);
      ASSERT_GE(client, 0);
      // The kernel completes the connection from the listen backlog, so one thread can connect
      // first and accept afterwards without blocking.
      int server = listening.accept_one();
      ASSERT_GE(server, 0);
      EXPECT_EQ(source.lookup({server}, geteuid()), std::vector<bool>{true});
      EXPECT_EQ(source.lookup({server}, geteuid() + 1), std::vector<bool>{false});
      close(client);
      close(server);
    }
  }
}

TEST(BridgePeers, APeerThatIsGoneIsNotOurs) {
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.name);
    Listening listening;
    int client = connect_client(listening.port, false);
    ASSERT_GE(client, 0);
    int server = listening.accept_one();
    ASSERT_GE(server, 0);
    linger hard{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(client);  // a reset: its socket is gone at once
    // A live connection beside the dead one shows that answers keep their place in the input. It
    // also gives diagnostics an end of our own to find when this test runs alone.
    int own_client = connect_client(listening.port, false);
    int own_server = listening.accept_one();
    EXPECT_EQ(source.lookup({server, own_server}, geteuid()), (std::vector<bool>{false, true}));
    close(server);
    close(own_client);
    close(own_server);
  }
}

// The connection of a child running as nobody, held until `body` is done.
void with_nobodys_connection(uint16_t port, const std::function<void()>& body) {
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // The uid goes last: once root is given up, setgroups and setgid would be refused.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = connect_client(port, false);
    if (fd < 0) _exit(3);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(4);
    // Until the test's end of the pipe goes.
    while (read(fd, &c, 1) > 0) {
    }
    _exit(0);
  }
  // With the parent's write end closed, a child that exits early makes the read below return 0
  // instead of blocking.
  close(ready[1]);
  char c;
  const bool connected = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (connected) body();
  // An ASSERT inside body leaves only the lambda, so the child is still killed and reaped here.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(connected) << "the child as nobody could not connect";
}

TEST(BridgePeers, AConnectionOfAnotherAccountIsNotOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as the account nobody";
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.name);
    Listening listening;
    with_nobodys_connection(listening.port, [&] {
      int server = listening.accept_one();
      ASSERT_GE(server, 0);
      EXPECT_EQ(source.lookup({server}, geteuid()), std::vector<bool>{false});
      // The same socket matching nobody shows that the false above came from comparing owners, not
      // from a failed search.
      EXPECT_EQ(source.lookup({server}, kNobody), std::vector<bool>{true});
      close(server);
    });
  }
}

}  // namespace
}  // namespace kavel::framework
