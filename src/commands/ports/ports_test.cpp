/*
 * Checks the port listing and the stopping of processes against real sockets and real processes.
 * Listeners are opened in this process, in a forked child or under the nobody user, and the
 * answers are compared with those of `ss` where it can run. Cases that depend on file permissions
 * fork a child that gives up root and sends its answer back through a pipe. What a machine may
 * lack, such as root, IPv6 or `ss`, leads to a skipped test. Results are often compared as dumped
 * JSON, which covers the field names and their order as well as the values.
 */
#include "commands/ports/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/ports/listening_sockets.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "test_support.h"
#include "test_wait.h"

namespace kavel {
namespace {

// A TCP listener of this test process on a free loopback port (IPv4, or
// IPv6 only).
class Listener {
 public:
  // Binds to port 0, so the kernel picks a free port and getsockname then tells which. If any step
  // fails, the descriptor is closed and port() stays 0, which the tests check for.
  explicit Listener(int family = AF_INET) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
      addr->sin6_family = AF_INET6;
      addr->sin6_addr = in6addr_loopback;
      len = sizeof *addr;
      // Without this the system's default could let the socket take IPv4 connections too.
      int only = 1;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    } else {
      auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
      addr->sin_family = AF_INET;
      addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *addr;
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
      close();
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the socket as closed, so the destructor cannot close a number that has since been
    // given to another file.
    fd_ = -1;
  }
  int fd() const { return fd_; }
  // 0 when the socket could not be set up (no IPv6 on this machine).
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

constexpr uid_t kNobody = 65534;

// A child of ours, listening on a free port under the nobody user. Only
// async-signal-safe calls after the fork.
class NobodyListener {
 public:
  // The child sends its port through the pipe and then sleeps, keeping the listener open until the
  // destructor kills it. The parent's read waits for that message, so the port is already
  // listening when the constructor returns.
  NobodyListener() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      // Stays 0 if any step below fails; the parent takes 0 to mean that there is no listener.
      std::uint16_t port = 0;
      // The group goes first: once the user id is given up, the process no longer has the right to
      // change its group.
      if (::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
          port = ntohs(addr.sin_port);
      }
      if (::write(pipe_fds[1], &port, sizeof port) != sizeof port || port == 0) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end, so a child that dies early ends this read with too
    // few bytes instead of blocking it.
    if (pid_ > 0 && ::read(pipe_fds[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(pipe_fds[0]);
  }
  ~NobodyListener() {
    // pid_ is -1 when the pipe or the fork failed, and kill(-1, SIGKILL) would hit every process
    // we are allowed to signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Runs `work` in a child under the nobody user and returns what it wrote,
// or none when the child could not switch user.
std::optional<std::string> as_nobody(const std::function<std::string()>& work, const std::vector<int>& close_fds) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // An inherited listener would make this child one of its holders.
    for (int fd : close_fds) ::close(fd);
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
    // `work` runs in the child's copy of memory, so changes it makes to captured variables are
    // lost; only the returned text reaches the parent.
    std::string text = work();
    ::_exit(write_all(pipe_fds[1], text) == 0 ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  // Reads to the end before waiting for the child. The other way round, a text larger than the
  // pipe would block the child in its write and the parent in waitpid.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 2 stands for a failed change of user, 1 for a failed write.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

struct SsListener {
  std::string name;
  std::int64_t pid = 0;
};

// The processes `ss -ltnp` names for a listening TCP port, lowest pid first;
// none when ss cannot be run.
std::optional<std::vector<SsListener>> ss_listeners(std::uint16_t port) {
  Captured ss;
  try {
    // The filter is a single argument, spaces included, since no shell splits it.
    ss = run_captured({"ss", "-Hltnp", "sport = :" + std::to_string(port)});
  } catch (const AppError&) {
    return std::nullopt;
  }
  if (!WIFEXITED(ss.status) || WEXITSTATUS(ss.status) != 0) return std::nullopt;
  std::vector<SsListener> found;
  // Matches each holder in the output: ("sh",pid=42,fd=3) gives the name sh and the pid 42. When
  // ss names no process, the result is an empty list, which differs from none.
  static const std::regex user(R"re(\("([^"]*)",pid=(\d+),fd=\d+\))re");
  for (std::sregex_iterator it(ss.out.begin(), ss.out.end(), user), end; it != end; ++it)
    found.push_back({(*it)[1].str(), std::stoll((*it)[2].str())});
  // socket_holders picks the lowest pid, so the front of this list is the entry to compare with.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

// Our reading of `port` against ss's: the same lowest pid, by the same name.
void expect_as_ss_sees(std::uint16_t port, std::int64_t expected_pid) {
  // A skip or a failed ASSERT in here leaves only this helper; the calling test goes on with its
  // next line.
  auto ss = ss_listeners(port);
  if (!ss) GTEST_SKIP() << "ss cannot be run here: nothing to check the reading against";
  ASSERT_FALSE(ss->empty()) << "ss shows no process on port " << port;
  EXPECT_EQ(ss->front().pid, expected_pid);
  PortUsage usage = check_port(port);
  EXPECT_TRUE(usage.in_use);
  EXPECT_EQ(usage.pid, ss->front().pid);
  EXPECT_EQ(usage.process_name, ss->front().name);
  // The single and the list query must agree in every field that is written to JSON.
  auto listed = list_used_ports({port});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(nlohmann::ordered_json(listed[0]).dump(), nlohmann::ordered_json(usage).dump());
}


TEST(PortsTest, ListeningSocketsOfAProcTable) {
  // Rows 0 and 2 are the ones to keep: state 0A with ports 0BB8 (3000) and FFFF (65535). Row 1 is
  // in state 01, row 3 has inode 0, row 4 has a port that is not hexadecimal, and row 5 has too
  // few columns.
  const char* table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
      "   1: 0100007F:0BB8 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1 0 20 4 30 10 -1\n"
      "   2: 00000000000000000000000000000000:FFFF 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     7        0 99 1\n"
      "   3: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 0 1\n"
      "   4: 0100007F:XYZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5 1\n"
      "   5: short 0A\n";
  auto sockets = parse_listening_sockets(table);
  ASSERT_EQ(sockets.size(), 2u);  // the connected one, a zero inode and malformed lines left out
  EXPECT_EQ(sockets[0].port, 3000);
  EXPECT_EQ(sockets[0].inode, 4242u);
  EXPECT_EQ(sockets[1].port, 65535);
  EXPECT_EQ(sockets[1].inode, 99u);
  EXPECT_TRUE(parse_listening_sockets("").empty());
}

TEST(PortsTest, ReadsAnIpv4ListenerAsSsDoes) {
  Listener listener(AF_INET);
  ASSERT_NE(listener.port(), 0);
  expect_as_ss_sees(listener.port(), ::getpid());
}

TEST(PortsTest, ReadsAnIpv6ListenerAsSsDoes) {
  Listener listener(AF_INET6);
  if (listener.port() == 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
  expect_as_ss_sees(listener.port(), ::getpid());
}

TEST(PortsTest, ASocketHeldByTwoProcessesNamesTheLowestPidAsSsListsIt) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  // The fork copies the listening descriptor, so both processes hold the same inode. Its
  // close-on-exec flag has no effect here because the child does not exec.
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();  // holds the inherited listener until killed
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  // The child's pid is usually the higher one, but pids wrap around, so neither order can be
  // assumed.
  expect_as_ss_sees(listener.port(), std::min<std::int64_t>(::getpid(), child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(PortsTest, ReadsAnotherUsersListenerAsSsDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a listener as the nobody user";
  NobodyListener listener;
  if (listener.port() == 0) GTEST_SKIP() << "could not start a listener as the nobody user";
  expect_as_ss_sees(listener.port(), listener.pid());
  // The forked child never changed folder, so it shares this process's working directory.
  EXPECT_EQ(check_port(listener.port()).cwd, std::filesystem::current_path().string());
}

TEST(PortsTest, APortWhoseHolderWeMayNotReadIsBusyWithItsOwnerUnknown) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look at our listener as the nobody user";
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  const dovrin_test::FreePort reserved;
  ASSERT_NE(reserved.port(), 0);
  const std::uint16_t free = reserved.port();
  const std::uint16_t port = listener.port();
  // An error comes back as text too, so it shows in the comparison below instead of being lost
  // with the child.
  auto seen = as_nobody([&] {
    try {
      return nlohmann::ordered_json(list_used_ports({port, free})).dump();
    } catch (const AppError& e) {
      return e.text();
    }
  }, {listener.fd(), reserved.fd()});
  if (!seen) GTEST_SKIP() << "could not switch to the nobody user";
  // The socket table is readable to the nobody user, which is why the port counts as in use. The
  // fd folder of our root process is not, so name, pid and cwd stay empty.
  nlohmann::ordered_json expected = {
      {{"port", port}, {"inUse", true}, {"processName", ""}, {"pid", nullptr}, {"cwd", nullptr}},
      {{"port", free}, {"inUse", false}, {"processName", ""}, {"pid", nullptr}, {"cwd", nullptr}}};
  EXPECT_EQ(*seen, expected.dump());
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
  const dovrin_test::FreePort reserved;
  ASSERT_NE(reserved.port(), 0);
  const std::uint16_t port = reserved.port();
  nlohmann::ordered_json expected = {{"port", port}, {"inUse", false}, {"processName", ""}, {"pid", nullptr}, {"cwd", nullptr}};
  EXPECT_EQ(nlohmann::ordered_json(check_port(port)).dump(), expected.dump());
  auto listed = list_used_ports({port});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(nlohmann::ordered_json(listed[0]).dump(), expected.dump());
}

TEST(PortsTest, ListUsedPortsAnswersInTheRequestedOrder) {
  Listener listener;
  const dovrin_test::FreePort reserved;
  ASSERT_NE(reserved.port(), 0);
  const std::uint16_t free = reserved.port();
  // The same port is asked for twice on purpose: each request gets its own entry, with no merging
  // of duplicates.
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
  // To kill(), 0 and negative numbers mean whole process groups, so letting them through could end
  // far more than one process.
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
  Spawned gone = spawn({.argv = {"true"},
                        .cwd = {},
                        .in = Stdio::null,
                        .out = Stdio::null,
                        .err = Stdio::null,
                        .new_process_group = false});
  // Until it is reaped, an ended child keeps its pid as a zombie. Only after this does the pid
  // belong to no process.
  wait_for(gone.pid);
  EXPECT_NO_THROW(kill_process_by_pid(gone.pid));
  // Cut to 32 bits this value would be 0, which kill() takes as the caller's own group.
  EXPECT_NO_THROW(kill_process_by_pid(std::int64_t{1} << 40));  // beyond any pid; never truncated
}

// A live process of another user (not one the stop refuses for its pid), or none.
std::optional<std::int64_t> process_of_another_user() {
  // With the error code, a /proc that cannot be opened gives an empty loop and so none, not an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::int64_t pid = std::stoll(name);
    struct stat st{};
    // A process may end between the listing and this stat; the failed call then passes it over.
    // The owner of its /proc folder is taken as its user.
    if (pid >= 2 && pid != ::getpid() && ::stat(entry.path().c_str(), &st) == 0 && st.st_uid != ::geteuid())
      return pid;
  }
  return std::nullopt;
}

// Without root the asker is us and the process one of another user's (root
// has some on every machine); as root the asker drops to the nobody user.
TEST(PortsTest, AProcessWeMayNotSignalIsRefusedWithTheReason) {
  if (::geteuid() != 0) {
    const auto pid = process_of_another_user();
    ASSERT_TRUE(pid.has_value()) << "no process of another user here";
    try {
      kill_process_by_pid(*pid);
      ADD_FAILURE() << "stopped pid " << *pid;
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), "Not permitted to stop pid " + std::to_string(*pid) + ": it belongs to another user");
    }
    return;
  }
  // Started as root, so the child that drops to the nobody user below has no right to signal it.
  Spawned ours = spawn({.argv = {"sleep", "60"},
                        .cwd = {},
                        .in = Stdio::null,
                        .out = Stdio::null,
                        .err = Stdio::null,
                        .new_process_group = true});
  const std::int64_t pid = ours.pid;
  auto answer = as_nobody([pid] {
    try {
      kill_process_by_pid(pid);
      return std::string("stopped");
    } catch (const AppError& e) {
      return e.text();
    }
  }, {});
  const bool alive = ::kill(ours.pid, 0) == 0;
  ::kill(ours.pid, SIGKILL);
  // The sleep is killed and reaped before the assertions, because a failed ASSERT would leave the
  // test with it still running.
  wait_for(ours.pid);
  ASSERT_TRUE(answer.has_value()) << "could not switch to the nobody user";
  EXPECT_EQ(*answer, "Not permitted to stop pid " + std::to_string(pid) + ": it belongs to another user");
  EXPECT_TRUE(alive);
}

TEST(PortsTest, ServerIgnoringTermIsKilledWithItsGroup) {
  // Ignored signals stay ignored in children, so the sleep shrugs off SIGTERM just as the shell
  // does, and only the SIGKILL to the group can end both.
  Spawned server = spawn({.argv = {"sh", "-c", "trap '' TERM; sleep 60 & echo $!; wait"},
                          .cwd = {},
                          .in = Stdio::null,
                          .out = Stdio::pipe,
                          .err = Stdio::null,
                          .new_process_group = true});
  char buf[32] = {};
  // Waiting for this line also makes sure that the trap is set, since the shell prints the pid
  // after it. The byte left over keeps the text terminated for stoi.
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
      // The state follows the command name, which stands in brackets and may itself contain a ")",
      // so the last one is searched for. In "42 (sh) S 1" it is at 6, and the state S at 8.
      if (std::fgets(line, sizeof line, f)) state = std::string(line).substr(std::string(line).rfind(')') + 2, 1);
      std::fclose(f);
    }
    return state;
  };
  std::string state;
  // The predicate stores each reading in `state`, so the check below judges and prints the last
  // one seen.
  test_wait::until([&] { return (state = state_of(grandchild)).empty() || state == "Z"; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(state.empty() || state == "Z") << state;
}

}  // namespace
}  // namespace kavel
