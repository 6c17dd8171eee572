// The engine's I/O side end to end, on a real pty with real programs.
//   make bench-termio   (HALVANE_BENCH_TERMIO_BYTES=... to change the 1 GiB)
// Every terminal here has a thread that stands in for the renderer: woken by
// the read thread as the renderer is, it takes the terminal lock and updates
// a render snapshot as a frame does, each time it is woken. Drawing the frame
// is not in it: that is the desktop benchmark's. The child's output is
// parsed by the engine's own stream handler, as in the app.
// - Throughput: `cat` of a 1 GiB text file through the pty, the read thread
//   and the parser into the terminal; MB/s and the read thread's share of
//   one core. Peers: the same file through a tmux 3.3a pane (which parses it
//   into its own grid), and `cat` to /dev/null.
// - Key-to-echo latency: one key written through the mailbox and the I/O
//   thread, echoed by the pty, read, parsed, and copied into the render
//   snapshot; stamped when a snapshot first holds the echo; p50 and p99.
//   Peer: the same round trip on a bare pty (write the key to the master,
//   read the echo).
// - Closing a terminal whose child floods output (`yes`).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_table.h"
#include "bench/support/termio_options.h"
#include "platform/global.h"
#include "terminal/render.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "termio/thread.h"

namespace {

using namespace halvane;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t bytes_to_cat() {
  if (const char* v = std::getenv("HALVANE_BENCH_TERMIO_BYTES")) return std::strtoull(v, nullptr, 10);
  return uint64_t{1} << 30;
}

// Stands in for the renderer thread: each wake-up takes the terminal mutex
// and updates a render snapshot, then tells how many echoes that snapshot
// holds. An echo is a move of the cursor (the latency run echoes one key at a
// time, each a printed cell), stamped with the read that brought it.
class SnapshotRenderer final : public termio::RendererLink {
 public:
  explicit SnapshotRenderer(std::mutex& terminal_mutex) : terminal_mutex_(terminal_mutex) {}
  ~SnapshotRenderer() override { stop(); }

  void start(termio::Termio& t) {
    thread_ = std::thread([this, &t] { run(t); });
  }
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void wakeup() override {
    {
      std::lock_guard lock(mutex);
      woken_ = true;
    }
    wake_.notify_one();
  }
  // The read thread, with the terminal mutex held, before it parses a read.
  void output(bool arriving) override {
    if (arriving) read_at_ = Clock::now();
  }

  std::mutex mutex;
  std::condition_variable seen;
  uint64_t echoes = 0;  // in the latest snapshot
  Clock::time_point snapshot_at;
  Clock::time_point read_at;  // of the read that brought the latest echo in it

 private:
  struct Cursor {
    uint16_t x = 0, y = 0;
    bool pending_wrap = false;
    bool operator==(const Cursor&) const = default;
  };

  void run(termio::Termio& t) {
    terminal::render::RenderState state;
    Cursor last;
    uint64_t moves = 0;
    while (true) {
      {
        std::unique_lock lock(mutex);
        wake_.wait(lock, [&] { return woken_ || stopping_; });
        if (stopping_) return;
        woken_ = false;
      }
      Clock::time_point read;
      {
        std::lock_guard lock(terminal_mutex_);
        (void)state.update(t.terminal);
        const auto& c = t.terminal.screen().cursor;
        const Cursor now{c.x, c.y, c.pending_wrap};
        if (now != last) ++moves;
        last = now;
        read = read_at_;
      }
      const auto now = Clock::now();
      std::lock_guard lock(mutex);
      if (moves != echoes) {
        echoes = moves;
        snapshot_at = now;
        read_at = read;
        seen.notify_all();
      }
    }
  }

  std::mutex& terminal_mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
  Clock::time_point read_at_;  // under the terminal mutex
};

struct Surface : termio::SurfaceLink {
  void child_exited(uint32_t, uint64_t) override { exited = true; }
  std::atomic<bool> exited{false};
};

struct Terminal {
  explicit Terminal(std::vector<std::string> argv) : renderer(mutex) {
    config = config::clone(config::default_config());
    termio::Termio::Options o = dovrin_bench::termio_options(config, mutex, surface, std::move(argv));
    o.renderer = &renderer;
    termio = std::move(*termio::Termio::create(std::move(o)));
    renderer.start(*termio);
    thread = std::move(*termio::Thread::create());
    (void)thread->spawn(*termio);
  }
  ~Terminal() { close(); }
  void close() {
    if (!thread) return;
    thread->request_stop();
    thread->join();
    thread.reset();
    renderer.stop();
    termio.reset();
  }
  std::string title() {
    std::lock_guard lock(mutex);
    const auto& title = termio->terminal.title;
    return std::string(title.data(), strnlen(title.data(), title.size()));
  }
  void type(std::string_view bytes) {
    termio->mailbox->send(*termio::write_req(bytes));
    termio->mailbox->notify();
  }

  config::Config config;
  std::mutex mutex;
  Surface surface;
  SnapshotRenderer renderer;
  std::unique_ptr<termio::Termio> termio;
  std::unique_ptr<termio::Thread> thread;
};

// CPU seconds of this process's thread named `name`.
double thread_cpu_seconds(const char* name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    unsigned long utime = 0, stime = 0;
    std::sscanf(line.c_str() + paren + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

std::string make_file(const std::filesystem::path& dir, uint64_t size) {
  const std::string path = (dir / "cat.txt").string();
  std::string block;
  int n = 0;
  while (block.size() < (1 << 20)) {
    char line[96];
    std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog; some output of a build step\n", n++);
    block += line;
  }
  std::ofstream out(path, std::ios::binary);
  for (uint64_t written = 0; written < size; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - written)));
  }
  return path;
}

// The pty's own ceiling: cat on the slave side, the master read in 1 KiB
// reads as the read thread does, the bytes dropped.
double bare_pty_cat(const std::string& file) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  const std::string slave_name = ptsname(master);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    dup2(slave, 1);
    execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  char buf[1024];
  while (read(master, buf, sizeof buf) > 0) {
  }
  waitpid(pid, nullptr, 0);
  close(master);
  return seconds_since(start);
}

void throughput(const std::string& file, uint64_t size) {
  const double mb = static_cast<double>(size) / 1e6;
  double ours_s, reader_cpu;
  {
    const auto start = Clock::now();
    Terminal t({"/bin/sh", "-c", "cat '" + file + "'; printf '\\033]2;bench-done\\007'; sleep 1000"});
    while (t.title() != "bench-done") std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ours_s = seconds_since(start);
    reader_cpu = thread_cpu_seconds("io-reader");
  }
  const std::string sock = "halvane-bench-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + sock + " -f /dev/null ";
  const auto tstart = Clock::now();
  std::system((tmux + "new-session -d -x 80 -y 24 \"cat '" + file + "'; tmux -L " + sock +
               " wait-for -S done; sleep 1000\"").c_str());
  std::system((tmux + "wait-for done").c_str());
  const double tmux_s = seconds_since(tstart);
  std::system((tmux + "kill-server").c_str());
  const double cat_s = bench::run_child({"cat", file}, "", "").ms / 1000.0;
  const double bare_s = bare_pty_cat(file);

  std::printf("cat of %.0f MB into the terminal: ours %.1f MB/s (read thread %.0f%% of a core), tmux 3.3a %.1f MB/s, "
              "bare pty read %.1f MB/s, cat to /dev/null %.1f MB/s\n",
              mb, mb / ours_s, 100.0 * reader_cpu / ours_s, mb / tmux_s, mb / bare_s, mb / cat_s);
  const std::string label = "cat " + std::to_string(static_cast<long long>(mb)) + " MB";
  bench::row(label + " through the pty into the terminal (s)", ours_s, tmux_s, "s", "tmux 3.3a pane");
  bench::row(label + " through the pty, nothing parsed (s)", ours_s, bare_s, "s", "bare pty, 1 KiB reads");
  bench::row(label + " to /dev/null (s)", ours_s, cat_s, "s", "cat > /dev/null");
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Keys without a line end: the pty echoes each one and cat, reading whole
// lines, writes nothing back, so every change the snapshot sees is an echo.
// Fewer keys than the pty's line buffer holds (4095).
void latency() {
  constexpr int kKeys = 2000;
  std::vector<double> ours;
  std::vector<double> read_us;
  {
    Terminal t({"/bin/cat"});
    // Wait for the child to be in its read.
    while (t.termio->backend->subprocess.pid.value_or(0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SnapshotRenderer& r = t.renderer;
    for (int i = 0; i < kKeys; ++i) {
      uint64_t before;
      {
        std::lock_guard lock(r.mutex);
        before = r.echoes;
      }
      const auto sent = Clock::now();
      t.type("k");
      std::unique_lock lock(r.mutex);
      r.seen.wait(lock, [&] { return r.echoes > before; });
      ours.push_back(std::chrono::duration<double, std::micro>(r.snapshot_at - sent).count());
      read_us.push_back(std::chrono::duration<double, std::micro>(r.read_at - sent).count());
    }
  }
  // The bare pty: the kernel's echo, nothing of ours.
  std::vector<double> bare;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  for (int i = 0; i < kKeys; ++i) {
    const auto sent = Clock::now();
    (void)write(master, "k", 1);
    char buf[64];
    bool seen = false;
    while (!seen) {
      const ssize_t n = read(master, buf, sizeof buf);
      for (ssize_t j = 0; j < n; ++j) seen = seen || buf[j] == 'k';
    }
    bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  close(slave);
  close(master);
  std::printf("key to echo: read from the pty p50 %.1f us, p99 %.1f us; in the render snapshot p50 %.1f us, "
              "p99 %.1f us\n",
              percentile(read_us, 0.5), percentile(read_us, 0.99), percentile(ours, 0.5), percentile(ours, 0.99));
  bench::row("key to echo in the render snapshot, p50 (us)", percentile(ours, 0.5), percentile(bare, 0.5), "us",
             "bare pty echo");
  bench::row("key to echo in the render snapshot, p99 (us)", percentile(ours, 0.99), percentile(bare, 0.99), "us",
             "bare pty echo");
}

void close_under_flood() {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    Terminal t({"/usr/bin/yes"});
    while (t.title().empty() && t.termio->backend->subprocess.pid.value_or(0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    t.close();
    ms.push_back(seconds_since(start) * 1000.0);
  }
  // The reference is the one-second budget a close may take.
  bench::row("close while yes floods output, worst of 5 (ms)", *std::max_element(ms.begin(), ms.end()), 1000.0, "ms",
             "budget of one second");
}

}  // namespace

int main(int argc, char** argv) {
  if (Status s = global::state.init(std::span<const char* const>(argv, static_cast<size_t>(argc))); !s) {
    std::fprintf(stderr, "engine start-up failed\n");
    return 1;
  }
  bench::ScratchDir dir;
  const uint64_t size = bytes_to_cat();
  const std::string file = make_file(dir.path(), size);
  throughput(file, size);
  latency();
  close_under_flood();
  return 0;
}
