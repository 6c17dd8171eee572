// Run output through the real `dovrin --headless` to events sockets, beside
// the same child writing to /dev/null. One line per measure: ours, the
// reference, and their ratio.
//
//   1,000,000 short lines to a reading client: lines/s end to end and
//     dovrin's CPU per line;
//   `yes | head -c 200000000` with a stalled events socket: wall time of the
//     run beside the bare pipe, peak and after-run resident memory;
//   300 MB of 100-byte lines with a stalled events socket: peak memory.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Owns one headless dovrin process for the life of the object. The constructor returns once both
// window lines are read, so port and token are set from then on, and each call opens a connection
// of its own.
class Dovrin {
 public:
  Dovrin() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      // Set after the fork, in the child only: dovrin takes the scratch folder as its home, while
      // the bench and its bare runs keep their own environment.
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
      setenv("ZDOTDIR", home_.c_str(), 1);
      execl(DOVRIN_BINARY, DOVRIN_BINARY, "--headless", static_cast<char*>(nullptr));
      _exit(127);
    }
    // If the parent kept this write end open, the read below would block instead of returning 0
    // when dovrin dies early.
    close(out[1]);
    std::string text;
    char buf[512];
    while (std::count(text.begin(), text.end(), '\n') < 2) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("dovrin did not start");
      text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    auto at = text.find("127.0.0.1:");
    port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 10)));
    auto token_at = text.find("?token=") + 7;
    token_ = text.substr(token_at, text.find('\n') - token_at);
  }
  ~Dovrin() {
    // Waiting after the signal means the process has gone before folder_, the home it works in, is
    // destroyed.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& home() const { return home_; }
  pid_t pid() const { return pid_; }

  // Posts one command and returns its JSON answer. "Connection: close" lets the loop read until
  // the server hangs up, so no length is parsed. The status sits at offset 9, behind "HTTP/1.1 ";
  // anything but 200 throws.
  json call(const std::string& command, const json& args) const {
    int fd = connect_socket(port_);
    std::string body = args.dump();
    std::string req = "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nX-Dovrin-Token: " + token_ +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string raw;
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
    close(fd);
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos || raw.compare(9, 3, "200") != 0)
      throw std::runtime_error(command + " failed: " + raw);
    return json::parse(raw.substr(end + 4));
  }

  static int connect_socket(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    return fd;
  }

 private:
  bench::ScratchDir folder_;
  std::string home_ = folder_.path().string();
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string token_;
};

// The key includes its colon. From "VmRSS:", a tab and "5120 kB", stol reads 5120 and stops at the
// blank. A process that has gone or a key that is absent gives 0.
long status_kib(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key) + 1));
  return 0;
}

// User plus system time of the process itself, without its children. The command name in field 2
// may contain blanks and brackets, so parsing starts behind the last ')', at field 3; the loop
// skips fields 3 to 13, which leaves utime and stime. Both are clock ticks: at 100 a second, 120 +
// 30 gives 1.5 s.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The kernel lists a child under the thread that forked it, so the lists of all threads are
// searched. If the task folder cannot be opened, ec takes the error, the loop is empty and the
// answer is false.
bool has_children(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    std::string any;
    if (children >> any) return true;
  }
  return false;
}

// An events client on its own thread. Reading, it counts output lines and
// notes the last one; stalled, it never reads after the handshake.
class EventsSocket {
 public:
  EventsSocket(const Dovrin& dovrin, bool reading) {
    fd_ = Dovrin::connect_socket(dovrin.port());
    // As the page does: it keeps 2,000 lines of a run.
    std::string req = "GET /events?token=" + dovrin.token() + "&lines=2000 HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(dovrin.port()) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                      "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
    // Read a byte at a time so that nothing past the blank line is taken: frames that follow the
    // handshake at once stay in the socket for read_loop.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) head += c;
    if (head.find(" 101 ") == std::string::npos) throw std::runtime_error("no WebSocket: " + head);
    if (reading) thread_ = std::thread([this] { read_loop(); });
  }
  ~EventsSocket() {
    // The shutdown makes a blocked recv return, which ends read_loop and lets the join finish.
    // Closing comes last, so the thread cannot read from a descriptor number that has been reused.
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  // Call this before starting the run to be watched, because it clears the counts and the flag.
  // The lock keeps count from comparing with last_line_ while it is being replaced.
  void expect(std::string last_line) {
    std::lock_guard lock(mutex_);
    last_line_ = std::move(last_line);
    lines_ = 0;
    dropped_ = 0;
    seen_last_ = false;
  }
  bool seen_last() const { return seen_last_.load(); }
  size_t lines() const { return lines_.load(); }
  size_t dropped_markers() const { return dropped_.load(); }

 private:
  // Cuts the byte stream into WebSocket frames. One recv may bring part of a frame or several, so
  // an incomplete tail waits in pending for the next. Server frames carry no mask; the payload
  // follows the length directly.
  void read_loop() {
    std::vector<char> buf(4 << 20);
    std::string pending;
    for (;;) {
      ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      pending.append(buf.data(), static_cast<size_t>(n));
      size_t at = 0;
      for (;;) {
        if (pending.size() - at < 2) break;
        auto b = [&](size_t i) { return static_cast<unsigned char>(pending[at + i]); };
        // A length up to 125 stands in this byte itself; 126 says that the next two bytes hold it,
        // 127 the next eight, high byte first. So 126, 1, 44 means 1 * 256 + 44 = 300 bytes behind
        // a head of 4.
        uint64_t length = b(1) & 0x7F;
        size_t head = 2;
        if (length == 126) {
          if (pending.size() - at < 4) break;
          length = (uint64_t(b(2)) << 8) | b(3);
          head = 4;
        } else if (length == 127) {
          if (pending.size() - at < 10) break;
          length = 0;
          for (int i = 2; i < 10; ++i) length = (length << 8) | b(i);
          head = 10;
        }
        if (pending.size() - at < head + length) break;
        count(std::string_view(pending).substr(at + head, length));
        at += head + length;
      }
      pending.erase(0, at);
    }
  }
  // One pass over the message: each output line, and whether it is a marker
  // ("[N lines dropped]"). A run's lines, markers too, come as one element,
  // "lines":"L1\nL2…".
  void count(std::string_view message) {
    static constexpr std::string_view kLines = "\"lines\":\"";
    std::lock_guard lock(mutex_);
    size_t found = 0, markers = 0;
    bool last = false;
    const char* at = message.data();
    const char* end = message.data() + message.size();
    while (const void* hit = memmem(at, static_cast<size_t>(end - at), kLines.data(), kLines.size())) {
      at = static_cast<const char*>(hit) + kLines.size();
      const char* line = at;
      ++found;
      if (at < end && *at == '[') ++markers;
      // Walks the still escaped text to the closing quote. A backslash takes the next character
      // with it, so an escaped quote does not end the element, and an escaped n starts a line:
      // "L1\nL2" gives found = 2.
      for (; at < end && *at != '"'; ++at) {
        if (*at != '\\') continue;
        if (++at < end && *at == 'n') {
          ++found;
          line = at + 1;
          if (line < end && *line == '[') ++markers;
        }
      }
      // Just the final line of an element is compared, and the message's last element decides, so
      // expect has to be given the last line of the run.
      last = std::string_view(line, static_cast<size_t>(at - line)) == last_line_;
    }
    lines_ += found - markers;
    dropped_ += markers;
    // Set after the counts, so a poller that sees the flag finds this message's lines already
    // added.
    if (last) seen_last_ = true;
  }

  int fd_;
  std::thread thread_;
  std::mutex mutex_;
  std::string last_line_;
  std::atomic<size_t> lines_{0}, dropped_{0};
  std::atomic<bool> seen_last_{false};
};

// One row of `make bench`'s table (and a line of this program's output).
void print(const char* measure, double ours, double reference, const char* unit, const char* reference_name) {
  bench::row(std::string("runner: ") + measure, ours, reference, unit, reference_name);
  std::fflush(stdout);
}

// Wall seconds of `command` in the shell with its output to /dev/null, and
// its CPU seconds.
std::pair<double, double> bare(const std::string& command) {
  auto start = Clock::now();
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  // RUSAGE_CHILDREN covers children already waited for, as system does here, so the running dovrin
  // is not in the difference. The command is put between single quotes and must not contain one.
  // In a pipeline, the redirect and the tested status belong to the last program.
  int status = std::system(("/bin/sh -c '" + command + " > /dev/null'").c_str());
  double wall = seconds_since(start);
  getrusage(RUSAGE_CHILDREN, &after);
  if (status != 0) throw std::runtime_error("bare run failed: " + command);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  double cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
  return {wall, cpu};
}

struct RunFigures {
  double wall = 0;  // until the child has ended
  long peak_kib = 0;
};

// Starts the run and samples dovrin's memory until its child has ended.
RunFigures run_sampled(const Dovrin& dovrin, const json& project, const std::string& command) {
  RunFigures figures;
  auto start = Clock::now();
  dovrin.call("run_command", {{"projectId", project["id"]}, {"command", command}, {"cwd", dovrin.home()}});
  // Relies on the child existing by the time run_command has answered; otherwise the loop would
  // end at once.
  while (has_children(dovrin.pid())) {
    figures.peak_kib = std::max(figures.peak_kib, status_kib(dovrin.pid(), "VmRSS:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  figures.wall = seconds_since(start);
  figures.peak_kib = std::max(figures.peak_kib, status_kib(dovrin.pid(), "VmRSS:"));
  return figures;
}

// The child's end need not be the end of the run: while dovrin still lists it, the next measure
// would overlap its remaining work.
void wait_idle(const Dovrin& dovrin) {
  while (!dovrin.call("get_running_processes", json::object()).empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Resident memory once it has settled (the allocator's free memory is given
// back a little after a burst).
long settled_kib(const Dovrin& dovrin) {
  long last = status_kib(dovrin.pid(), "VmRSS:");
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long now = status_kib(dovrin.pid(), "VmRSS:");
    // Settled means two samples 100 ms apart that differ by less than 256 KiB, but not before the
    // eleventh, about 1.1 s in. After 30 samples the last value is returned anyway.
    if (std::abs(now - last) < 256 && i >= 10) return now;
    last = now;
  }
  return last;
}

}  // namespace

int main() {
  Dovrin dovrin;
  json project = dovrin.call("create_project", {{"input", {{"name", "bench"}, {"localPath", dovrin.home()}}}});
  const std::string seq = "seq 1 1000000";

  {
    EventsSocket reader(dovrin, true);
    auto [bare_wall, bare_cpu] = bare(seq);
    reader.expect("1000000");
    double cpu_before = cpu_seconds(dovrin.pid());
    auto start = Clock::now();
    dovrin.call("run_command", {{"projectId", project["id"]}, {"command", seq}, {"cwd", dovrin.home()}});
    double first = 0;
    while (!reader.seen_last()) {
      if (first == 0 && reader.lines() > 0) first = seconds_since(start);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double wall = seconds_since(start);
    std::printf("runner: (first line after %.3f s, last after %.3f s)\n", first, wall);
    // Read before wait_idle, whose calls would cost dovrin CPU of their own.
    double cpu = cpu_seconds(dovrin.pid()) - cpu_before;
    wait_idle(dovrin);
    if (reader.lines() != 1'000'000 || reader.dropped_markers() != 0)
      std::printf("runner: the reading client saw %zu lines and %zu dropped markers\n", reader.lines(),
                  reader.dropped_markers());
    print("1M lines to a reading client (lines/s)", 1e6 / wall, 1e6 / bare_wall, "lines/s", "the child to /dev/null");
    // Seconds over 1e6 lines, times 1e6 us a second: the factors cancel, so 1.5 s of CPU is 1.5 us
    // a line.
    print("1M lines: dovrin CPU per line (us)", cpu / 1e6 * 1e6, bare_cpu / 1e6 * 1e6, "us", "the child to /dev/null");
    print("1M lines: CPU per line against the 2 us goal", cpu / 1e6 * 1e6, 2.0, "us", "goal");
  }

  {
    EventsSocket stalled(dovrin, false);
    // Taken with the socket already connected, so the growth reported below does not include
    // setting up the connection.
    long baseline = settled_kib(dovrin);
    const std::string yes = "yes | head -c 200000000";
    auto [bare_wall, bare_cpu] = bare(yes);
    double cpu_before = cpu_seconds(dovrin.pid());
    RunFigures run = run_sampled(dovrin, project, yes);
    wait_idle(dovrin);
    std::printf("runner: (dovrin's CPU for the yes run: %.3f s)\n", cpu_seconds(dovrin.pid()) - cpu_before);
    long after = settled_kib(dovrin);
    print("yes 200 MB, stalled socket: wall (s)", run.wall, bare_wall, "s", "the bare pipe");
    print("yes 200 MB: peak RSS against 64 MiB (MiB)", run.peak_kib / 1024.0, 64, "MiB", "goal");
    print("yes 200 MB: RSS after minus before (MiB, goal 10)", (after - baseline) / 1024.0, 10, "MiB", "goal");
    std::printf("runner: (resident memory before the run: %.1f MiB)\n", baseline / 1024.0);

    const std::string long_lines = "yes " + std::string(98, 'y') + " | head -c 300000000";
    RunFigures big = run_sampled(dovrin, project, long_lines);
    wait_idle(dovrin);
    print("300 MB, stalled socket: peak RSS (MiB)", big.peak_kib / 1024.0, 64, "MiB", "goal");
  }
  return 0;
}
