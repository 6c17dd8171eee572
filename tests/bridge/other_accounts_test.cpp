// End-to-end: another account on the machine ("nobody", through setpriv)
// floods the bridge with idle connections and reopens each one it loses,
// and a process of the app's own user with a token trickles request bodies.
// The page's calls are answered all the while; the other account's
// connections are closed without an answer, even when they carry a token;
// the trickling ones are closed once their time is up.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dovrin_process.h"
#include "raw_connection.h"
#include "test_wait.h"

extern char** environ;

namespace bridge_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";

// The other account's client.
//   probe PORT: sends its standard input on one connection and prints how
//     many bytes came back first: 0 when the bridge closed it unanswered.
//   flood PORT COUNT: holds COUNT idle connections (or as many as its
//     descriptors allow), opens a new one for each the bridge closes, and
//     prints "CLOSED ANSWERED" whenever CLOSED grows (and at least once a
//     second): how many the bridge closed, and how many of those had sent
//     anything first.
constexpr const char* kForeignClient = R"PY(
import resource, select, socket, sys, time
mode, port = sys.argv[1], int(sys.argv[2])

def connect():
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.connect(("127.0.0.1", port))
            return s
        except OSError:
            s.close()

def first_bytes(s):
    try:
        return s.recv(65536)
    except OSError:
        return b""

if mode == "probe":
    request = sys.stdin.buffer.read()
    s = connect()
    s.settimeout(300)
    try:
        s.sendall(request)
    except OSError:
        pass
    print(len(first_bytes(s)), flush=True)
    sys.exit(0)

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
poller = select.epoll()
held = {}

def hold():
    s = connect()
    poller.register(s.fileno(), select.EPOLLIN | select.EPOLLRDHUP)
    held[s.fileno()] = s

for _ in range(int(sys.argv[3])):
    try:
        hold()
    except OSError:  # out of descriptors: it holds what it has
        break
closed = answered = 0
last = time.monotonic()
print(closed, answered, flush=True)
while True:
    events = poller.poll(0.2)
    for fd, _ in events:
        s = held.pop(fd)
        poller.unregister(fd)
        if first_bytes(s):
            answered += 1
        s.close()
        closed += 1
        hold()
    if events or time.monotonic() - last > 1:
        last = time.monotonic()
        print(closed, answered, flush=True)
)PY";

std::vector<std::string> as_nobody(std::vector<std::string> argv) {
  std::vector<std::string> full = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// A program running beside the test, its standard output read line by line;
// killed when this goes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (failed != 0) {
      close(out_);
      throw std::runtime_error("could not start " + argv[0]);
    }
  }
  ~Child() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line, or none when the program ended or a hang kept it silent.
  std::optional<std::string> next_line() {
    const auto deadline = Clock::now() + test_wait::kHangLimit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (Clock::now() >= deadline || poll(&p, 1, 100) < 0) return std::nullopt;
      if (p.revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct FloodCount {
  long closed = -1, answered = -1;
};

// The flood's next count line whose closed count is at least `closed`.
FloodCount flood_reaches(Child& flood, long closed) {
  FloodCount count;
  while (count.closed < closed) {
    auto line = flood.next_line();
    if (!line) return count;
    std::istringstream(*line) >> count.closed >> count.answered;
  }
  return count;
}

// Why the other account's client cannot run here; empty when it can.
std::string no_other_account() {
  if (geteuid() != 0) return "needs root to run a client as the account nobody";
  if (!std::filesystem::exists(kPython)) return std::string("needs ") + kPython + " for the other account's client";
  return "";
}

std::string host(const DovrinProcess& dovrin) { return "Host: 127.0.0.1:" + std::to_string(dovrin.port()) + "\r\n"; }

TEST(OtherAccounts, AreClosedUnansweredEvenWithATokenAndThePageIsAnsweredWhileTheyFlood) {
  if (std::string why = no_other_account(); !why.empty()) GTEST_SKIP() << why;
  DovrinProcess dovrin;
  const std::string port = std::to_string(dovrin.port());

  // A token read from somewhere does not let another account in: neither a
  // call nor the events socket is answered.
  struct Probe {
    const char* name;
    std::string request;
  };
  const Probe probes[] = {
      {"a call with the page's token", ipc_request(dovrin, "list_projects", "{}", "Connection: close\r\n")},
      {"the events socket with the page's token",
       "GET /events?token=" + dovrin.main_token() + " HTTP/1.1\r\n" + host(dovrin) +
           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n"},
  };
  for (const Probe& probe : probes) {
    auto result = dovrin_test::run_program(as_nobody({kPython, "-c", kForeignClient, "probe", port}), probe.request);
    EXPECT_EQ(result.exit_code, 0) << probe.name;
    EXPECT_EQ(result.output, "0\n") << probe.name << ": bytes answered to another account";
  }

  // The app's own user, with the token, sends the headers of a call with a
  // large body and then a byte now and then.
  const std::string trickle_head = "POST /ipc/list_projects HTTP/1.1\r\n" + host(dovrin) +
                                   "X-Dovrin-Token: " + dovrin.main_token() +
                                   "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n{\"a\": \"";
  std::vector<std::unique_ptr<Connection>> trickling;
  for (int i = 0; i < 50; ++i) {
    trickling.push_back(std::make_unique<Connection>(dovrin.port()));
    ASSERT_TRUE(trickling.back()->send_request(trickle_head));
  }

  // More idle connections than the bridge has slots, each reopened as soon
  // as it is lost.
  const long held = 1100;
  auto flood = std::make_unique<Child>(as_nobody({kPython, "-c", kForeignClient, "flood", port, std::to_string(held)}));
  FloodCount before = flood_reaches(*flood, 2 * held);
  ASSERT_GE(before.closed, 2 * held) << "the bridge does not close the other account's connections";

  // Answered while the flood goes on: it is still running and losing
  // connections after the last of them.
  int answered = 0;
  const int calls = 20;
  for (int i = 0; i < calls; ++i) {
    HttpReply reply;
    try {
      reply = dovrin.call("list_projects", "{}");
    } catch (const std::runtime_error&) {
    }
    answered += reply.status == 200 && reply.body == "[]" ? 1 : 0;
  }
  EXPECT_EQ(answered, calls);
  FloodCount after = flood_reaches(*flood, before.closed + held);
  EXPECT_GE(after.closed, before.closed + held);
  EXPECT_TRUE(flood->running());
  EXPECT_EQ(after.answered, 0) << "the other account's idle connections were sent something";
  flood.reset();

  // The trickling calls lose their connections, however long they go on.
  const auto given_up = Clock::now() + test_wait::kHangLimit;
  std::size_t open = trickling.size();
  while (open > 0 && Clock::now() < given_up) {
    open = 0;
    for (auto& c : trickling) {
      if (c == nullptr) continue;
      if (!c->send_request(" ") || c->has_bytes_within(0)) {
        c.reset();
        continue;
      }
      ++open;
    }
    // The client's own pace, cut short when the bridge closes one.
    wait_for_bridge(trickling, 500);
  }
  EXPECT_EQ(open, 0u) << "trickling calls still hold their connections";
  EXPECT_EQ(dovrin.call("list_projects", "{}").status, 200);
  expect_clean_stop(dovrin);
}

}  // namespace
}  // namespace bridge_test
