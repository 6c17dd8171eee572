#include "commands/ports/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "test_wait.h"

namespace kavel {
namespace {

// A TCP listener of this test process on a free loopback port.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("listener");
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

std::uint16_t free_port() {
  Listener probe;
  return probe.port();
}

std::string pids(const std::optional<std::int64_t>& pid) { return pid ? std::to_string(*pid) : "null"; }

TEST(PortsTest, FirstListenerLine) {
  struct Case {
    const char* listing;
    std::optional<std::string> name;
    std::optional<std::int64_t> pid;
  } cases[] = {
      {"", std::nullopt, std::nullopt},
      {"COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n", std::nullopt, std::nullopt},
      {"COMMAND PID\r\nnode 4242 me 23u IPv4 0 0t0 TCP *:3000 (LISTEN)\r\n"
       "node 4243 me 24u IPv6 0 0t0 TCP *:3000 (LISTEN)\n",
       "node", 4242},
      {"H\nweird x\n", "weird", std::nullopt},
      {"H\n   \n", "", std::nullopt},
      {"H\nsrv +17 x", "srv", 17},
  };
  for (const auto& c : cases) {
    auto got = first_listener(c.listing);
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.listing;
    if (!got) continue;
    EXPECT_EQ(got->first, *c.name) << c.listing;
    EXPECT_EQ(pids(got->second), pids(c.pid)) << c.listing;
  }
}

TEST(PortsTest, ListenersByPortKeepTheFirstLineOfEachPort) {
  const char* listing =
      "COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
      "node     4242 me    23u  IPv4  1      0t0  TCP 127.0.0.1:3000 (LISTEN)\n"
      "other    4243 me    24u  IPv6  2      0t0  TCP [::1]:3000 (LISTEN)\n"
      "vite     5000 me    25u  IPv6  3      0t0  TCP [::1]:5173 (LISTEN)\n"
      "nopid    abc  me    26u  IPv4  4      0t0  TCP *:8080 (LISTEN)\n"
      "noport   6000 me    27u  IPv4  5      0t0  TCP host:http (LISTEN)\n"
      "big      6001 me    27u  IPv4  5      0t0  TCP *:70000 (LISTEN)\n"
      "short\n";
  auto table = listeners_by_port(listing);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(3000).process_name, "node");
  EXPECT_EQ(table.at(3000).pid, 4242);
  EXPECT_EQ(table.at(5173).process_name, "vite");
}

TEST(PortsTest, CheckPortReportsOurOwnListener) {
  Listener listener;
  PortUsage usage = check_port(listener.port());
  EXPECT_TRUE(usage.in_use);
  EXPECT_EQ(usage.pid, ::getpid());
  EXPECT_FALSE(usage.process_name.empty());
  EXPECT_EQ(usage.cwd, std::filesystem::current_path().string());
}

TEST(PortsTest, FreePortIsNotInUse) {
  std::uint16_t port = free_port();
  nlohmann::ordered_json expected = {{"port", port}, {"inUse", false}, {"processName", ""}, {"pid", nullptr}, {"cwd", nullptr}};
  EXPECT_EQ(nlohmann::ordered_json(check_port(port)).dump(), expected.dump());
  auto listed = list_used_ports({port});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(nlohmann::ordered_json(listed[0]).dump(), expected.dump());
}

TEST(PortsTest, ListUsedPortsAnswersInTheRequestedOrder) {
  Listener listener;
  std::uint16_t free = free_port();
  auto listed = list_used_ports({listener.port(), free, listener.port()});
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[0].in_use);
  EXPECT_EQ(listed[0].pid, ::getpid());
  EXPECT_EQ(listed[0].cwd, std::filesystem::current_path().string());
  EXPECT_FALSE(listed[1].in_use);
  EXPECT_EQ(listed[1].port, free);
  EXPECT_EQ(nlohmann::ordered_json(listed[2]).dump(), nlohmann::ordered_json(listed[0]).dump());
  EXPECT_TRUE(list_used_ports({}).empty());
}

TEST(PortsTest, ProtectedPidsAreRefused) {
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-5}, std::int64_t{::getpid()}}) {
    try {
      kill_process_by_pid(pid);
      ADD_FAILURE() << pid;
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), "Refusing to kill protected pid " + std::to_string(pid));
    }
  }
}

TEST(PortsTest, PidsWithoutAProcessSucceed) {
  Spawned gone = spawn({.argv = {"true"}, .cwd = {}, .in = Stdio::Null, .out = Stdio::Null,
                        .err = Stdio::Null, .new_process_group = false});
  wait_for(gone.pid);
  EXPECT_NO_THROW(kill_process_by_pid(gone.pid));
  EXPECT_NO_THROW(kill_process_by_pid(std::int64_t{1} << 40));  // beyond any pid; never truncated
}

TEST(PortsTest, ServerIgnoringTermIsKilledWithItsGroup) {
  Spawned server = spawn({.argv = {"sh", "-c", "trap '' TERM; sleep 60 & echo $!; wait"},
                          .cwd = {}, .in = Stdio::Null, .out = Stdio::Pipe, .err = Stdio::Null,
                          .new_process_group = true});
  char buf[32] = {};
  ASSERT_GT(::read(server.out.get(), buf, sizeof buf - 1), 0);
  pid_t grandchild = std::stoi(buf);

  kill_process_by_pid(server.pid);
  int status = wait_for(server.pid);  // returns once the probe's SIGKILL lands, about 3 s later
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The grandchild went with the group: gone, or a zombie nobody reaped yet
  // (its SIGKILL may still be taking effect when the shell has been reaped).
  auto state_of = [](pid_t pid) {
    std::string state;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
      char line[512] = {};
      if (std::fgets(line, sizeof line, f)) state = std::string(line).substr(std::string(line).rfind(')') + 2, 1);
      std::fclose(f);
    }
    return state;
  };
  std::string state;
  test_wait::until([&] { return (state = state_of(grandchild)).empty() || state == "Z"; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(state.empty() || state == "Z") << state;
}

}  // namespace
}  // namespace kavel
