/*
 * Runs a child program on a pty and carries its input, exit and terminal mode through the event
 * loop. thread_enter builds everything in order: pty, child, quit socket, read thread, exit watch,
 * termios timer, and then the initial inputs. Input is cut into pooled chunks that form one linked
 * queue, and on_write starts the next chunk when the head is done. Output takes another path, read
 * from the master by the read thread, which the quit flag and quit socket bring to an end. The
 * entered_ and exited flags decide whether late calls and timer callbacks still act, so both
 * follow the life of the child.
 */
#include "termio/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "terminal/terminal.h"
#include "termio/command.h"
#include "termio/errno_name.h"
#include "termio/read_thread.h"
#include "termio/termio.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_exec";
constexpr uint64_t kTermiosPollMs = 200;
constexpr size_t kMaxInputFile = 10 * 1024 * 1024;

// The pixel fields are unsigned short, so larger sizes are clamped instead of wrapping: a width of
// 70000 is reported as 65535, not 4464.
struct winsize window_size(GridSize grid, PixelSize screen) {
  struct winsize ws{};
  ws.ws_row = grid.rows;
  ws.ws_col = grid.columns;
  ws.ws_xpixel = static_cast<unsigned short>(std::min<uint32_t>(screen.width, 0xFFFF));
  ws.ws_ypixel = static_cast<unsigned short>(std::min<uint32_t>(screen.height, 0xFFFF));
  return ws;
}

Error errno_error(int code) {
  switch (code) {
    case ENOMEM: case EAGAIN: case ENOBUFS: return Error::SystemResources;
    case EMFILE: return Error::ProcessFdQuotaExceeded;
    case ENFILE: return Error::SystemFdQuotaExceeded;
    default: return Error::Unexpected;
  }
}

// The master and slave of a new pty, both close-on-exec, without making it
// our controlling terminal.
Result<Pty> open_pty(GridSize grid, PixelSize screen) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Error::OpenptyFailed;
  char name[128];
  // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof(name)) != 0) {
    close(master);
    return Error::OpenptyFailed;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return Error::OpenptyFailed;
  }
  // The size is set before a child exists, so the first size the child asks for is already the
  // right one.
  const struct winsize ws = window_size(grid, screen);
  if (ioctl(master, TIOCSWINSZ, &ws) != 0) {
    close(slave);
    close(master);
    return Error::OpenptyFailed;
  }
  struct termios attrs;
  if (tcgetattr(master, &attrs) != 0) {
    close(slave);
    close(master);
    return Error::OpenptyFailed;
  }
  // With IUTF8 the kernel's line editing erases whole characters: one backspace over a two-byte
  // letter removes both bytes, not just the last.
  attrs.c_iflag |= IUTF8;
  if (tcsetattr(master, TCSANOW, &attrs) != 0) {
    close(slave);
    close(master);
    return Error::OpenptyFailed;
  }
  return Pty{master, slave};
}

// The limit is tested after each append, so a file of exactly 10485760 bytes is accepted and one
// byte more gives NoSpaceLeft, which thread_enter logs as FileTooBig. Any failure to open counts
// as InputNotFound.
Result<std::string> read_input_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Error::InputNotFound;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
    out.append(buf, n);
    if (out.size() > kMaxInputFile) {
      std::fclose(f);
      return Error::NoSpaceLeft;
    }
  }
  // fread returns 0 both at the end and on an error; the stream has to be asked which it was
  // before fclose ends it.
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return Error::Unexpected;
  return out;
}

}  // namespace

// Returns 0 when the clock cannot be read; thread_enter takes that as a failure to start.
uint64_t monotonic_ns() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

ChunkPool::ChunkPool() {
  for (WriteChunk& chunk : inline_) release(&chunk);
  capacity_ = inline_.size();
}

WriteChunk* ChunkPool::acquire() {
  if (!free_) {
    // Every chunk is in flight: double the pool.
    std::unique_ptr<WriteChunk[]> block(new (std::nothrow) WriteChunk[capacity_]);
    // Growth goes from 32 to 64 to 128 chunks. Each step adds a separate block and leaves the old
    // ones where they are, because the loop holds references to completions inside chunks in
    // flight.
    if (!block) return nullptr;
    for (size_t i = 0; i < capacity_; ++i) release(&block[i]);
    blocks_.push_back(std::move(block));
    capacity_ *= 2;
  }
  WriteChunk* chunk = free_;
  free_ = chunk->next;
  chunk->next = nullptr;
  return chunk;
}

// Pushes onto the front of the free list and overwrites next, so a queued chunk must be unlinked
// before it comes here.
void ChunkPool::release(WriteChunk* chunk) {
  chunk->length = chunk->offset = 0;
  chunk->next = free_;
  free_ = chunk;
}

// Failures up to the start of the read thread are undone step by step on the spot. Once entered_
// is set, a failure goes through thread_exit, which also ends the reader.
Status Exec::thread_enter(Termio& termio, backend::Loop& loop) {
  termio_ = &termio;
  loop_ = &loop;
  // Inputs are checked before the pty exists.
  std::vector<InitialInput> inputs;
  if (termio.thread_enter_state) {
    inputs = std::move(*termio.thread_enter_state);
    termio.thread_enter_state.reset();
  }
  for (const InitialInput& input : inputs) {
    if (input.kind != InitialInput::Kind::path) continue;
    if (access(input.bytes.c_str(), R_OK) != 0) {
      log::warn(kScope, "failed to open input file=%s err=error.%s", input.bytes.c_str(), errno_error_name(errno));
      return Error::InputNotFound;
    }
  }

  auto pty = open_pty(subprocess.grid_size, subprocess.screen_size);
  if (!pty) return pty.error();
  subprocess.pty = *pty;

  // An unreachable directory is left out for the start only. The configured value is put back
  // right after start_child, whether or not the start succeeded.
  std::optional<std::string> cwd = subprocess.cwd;
  if (subprocess.cwd && access(subprocess.cwd->c_str(), F_OK) != 0) {
    log::warn(kScope, "cannot access cwd, ignoring: error.%s", errno_error_name(errno));
    subprocess.cwd.reset();
  }
  auto pid = start_child(subprocess);
  subprocess.cwd = cwd;
  if (!pid) {
    close(pty->master);
    close(pty->slave);
    subprocess.pty.reset();
    return pid.error();
  }
  subprocess.pid = *pid;
  log::info(kScope, "started subcommand path=%s pid=%d", subprocess.args[0].c_str(), *pid);
  // While this process kept a slave descriptor open, the master would not hang up after the
  // child's exit, and the read thread would not see the end of the output.
  close(pty->slave);
  subprocess.pty->slave = -1;
  subprocess.env.reset();

  started_at_ns_ = monotonic_ns();
  if (started_at_ns_ == 0) {
    subprocess.stop();
    return Error::Unsupported;
  }

  // A socket pair, so that a write after the reader closed its end fails
  // with EPIPE instead of raising SIGPIPE.
  int quit[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit) != 0) {
    const Error error = errno_error(errno);
    subprocess.stop();
    return error;
  }
  // The thread gets copies of the descriptors, but it also uses termio and this object's quit
  // flag, so both must outlive it; thread_exit joins it for that reason.
  const int master = pty->master;
  const int quit_read = quit[0];
  auto reader = os::Thread::spawn("io-reader", [master, &termio, quit_read, this] {
    read_thread_main(master, termio, quit_read, quit_requested);
  });
  // With no thread to take over the read end, both ends of the socket pair are closed here.
  if (!reader) {
    close(quit[0]);
    close(quit[1]);
    subprocess.stop();
    return reader.error() == Error::SystemResources ? Error::SystemResources : Error::Unexpected;
  }
  reader_ = std::move(*reader);
  pty_fd_ = master;
  quit_pipe_ = quit[1];
  exited = false;
  has_focus = true;
  termios_mode = {};
  // Must be set before the inputs are queued, since thread_exit returns at once without it and a
  // failed input would leave the child and the reader running.
  entered_ = true;

  exit_watcher_.op = backend::Operation{};
  exit_watcher_.op.type = backend::OperationType::proc;
  exit_watcher_.op.pid = *pid;
  exit_watcher_.userdata = this;
  exit_watcher_.callback = on_exit;
  loop.add(exit_watcher_);
  loop.timer_run(termios_timer_, kTermiosPollMs, this, on_termios);

  for (InitialInput& input : inputs) {
    if (input.kind == InitialInput::Kind::raw) {
      if (Status s = queue_write(std::span(reinterpret_cast<const uint8_t*>(input.bytes.data()), input.bytes.size()),
                                 false);
          !s) {
        log::warn(kScope, "failed to queue input string err=error.%s", error_name(s.error()));
        thread_exit();
        return Error::InputFailed;
      }
      continue;
    }
    // The access check at the top shows only that the file was readable then; it can still be
    // gone, too large or fail while being read.
    auto content = read_input_file(input.bytes);
    if (!content) {
      log::warn(kScope, "failed to read input file err=error.%s",
                content.error() == Error::NoSpaceLeft ? "FileTooBig" : error_name(content.error()));
      thread_exit();
      return Error::InputFailed;
    }
    // The bytes are copied into chunks, so content may go out of scope before they are written.
    if (Status s = queue_write(std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size()), false);
        !s) {
      log::warn(kScope, "failed to queue input file err=error.%s", error_name(s.error()));
      thread_exit();
      return Error::InputFailed;
    }
  }
  return {};
}

// A second call does nothing. The child is stopped first, then the reader is told to quit and
// joined, and only then is the write end closed.
void Exec::thread_exit() {
  if (!entered_) return;
  entered_ = false;
  subprocess.stop();
  // The loop ends without ever seeing this watch again; its pidfd is ours to close.
  if (exit_watcher_.owns_registered_fd && exit_watcher_.registered_fd >= 0) {
    close(exit_watcher_.registered_fd);
    exit_watcher_.registered_fd = -1;
    exit_watcher_.owns_registered_fd = false;
  }
  // The flag is set before the byte is sent, so a reader woken by the byte already finds it true.
  quit_requested.store(true);
  while (true) {
    const ssize_t n = send(quit_pipe_, "x", 1, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // EPIPE is expected and not logged: the reader may have ended by itself and closed its end.
    if (n < 0 && errno != EPIPE) {
      log::warn(kScope, "error writing to read thread quit pipe err=error.%s", errno_error_name(errno));
    }
    break;
  }
  reader_.join();
  close_quit_pipe();
}

// What the child wrote last may still sit in the pty when its exit is seen.
// The read thread ends once it has read all of it (the pty then hangs up) and
// closes its end of the quit socket; waiting for that puts the exit report
// after the output. A grandchild that keeps the pty open bounds the wait.
void Exec::wait_for_reader_end() {
  if (quit_pipe_ < 0) return;
  // No events are requested because poll reports a hang-up regardless, so the peer closing its end
  // is what wakes this wait.
  struct pollfd peer = {quit_pipe_, 0, 0};
  const uint64_t deadline = monotonic_ns() + kReaderEndWaitMs * 1'000'000;
  while (true) {
    const uint64_t now = monotonic_ns();
    if (now >= deadline) return;
    // The remaining time is rounded up to whole milliseconds: 0.4 ms left gives a timeout of 1,
    // where rounding down would give 0 and end the wait early.
    const int ready = poll(&peer, 1, static_cast<int>((deadline - now + 999'999) / 1'000'000));
    if (ready < 0 && errno == EINTR) continue;
    return;
  }
}

void Exec::close_quit_pipe() {
  if (quit_pipe_ >= 0) close(quit_pipe_);
  quit_pipe_ = -1;
}

// Without a pty the sizes are only kept, and thread_enter opens the pty with them. With one, the
// kernel sends SIGWINCH to the foreground process group when the size changes.
Status Exec::resize(GridSize grid, PixelSize screen) {
  subprocess.grid_size = grid;
  subprocess.screen_size = screen;
  if (!subprocess.pty) return {};
  const struct winsize ws = window_size(grid, screen);
  if (ioctl(subprocess.pty->master, TIOCSWINSZ, &ws) != 0) return Error::IoctlFailed;
  return {};
}

// Input before thread_enter or after the exit is dropped and still counts as success. Plain input
// is cut into pieces of 64 bytes, so 150 bytes become 64, 64 and 22. If the pool cannot grow, the
// pieces already submitted stay queued and are still written.
Status Exec::queue_write(std::span<const uint8_t> bytes, bool linefeed) {
  if (exited || bytes.empty() || !loop_) return {};
  size_t i = 0;
  while (i < bytes.size()) {
    WriteChunk* chunk = chunks_.acquire();
    if (!chunk) return Error::OutOfMemory;
    size_t n = 0;
    if (!linefeed) {
      n = std::min<size_t>(sizeof(chunk->data), bytes.size() - i);
      std::memcpy(chunk->data, bytes.data() + i, n);
      i += n;
    } else {
      // One byte is kept free because a CR stores two: a CR arriving at n = 62 fills the chunk to
      // 64, while text without a CR stops at 63.
      while (i < bytes.size() && n < sizeof(chunk->data) - 1) {
        const uint8_t b = bytes[i++];
        chunk->data[n++] = b;
        if (b == '\r') chunk->data[n++] = '\n';
      }
    }
    chunk->length = static_cast<uint8_t>(n);
    submit(chunk);
  }
  return {};
}

// Only the head of the queue is ever handed to the loop. Were two chunks in flight, a partial
// write of the first could let the second slip in between its halves.
void Exec::submit(WriteChunk* chunk) {
  chunk->next = nullptr;
  const bool idle = queue_head_ == nullptr;
  if (queue_tail_) {
    queue_tail_->next = chunk;
  } else {
    queue_head_ = chunk;
  }
  queue_tail_ = chunk;
  if (idle) start_write(chunk);
}

// The completion and the buffer both live in the chunk, so the chunk must not be released until
// on_write has finished with it.
void Exec::start_write(WriteChunk* chunk) {
  backend::Completion& c = chunk->completion;
  c.op = backend::Operation{};
  c.op.type = backend::OperationType::write;
  c.op.fd = pty_fd_;
  c.op.buffer = chunk->data + chunk->offset;
  c.op.length = static_cast<size_t>(chunk->length - chunk->offset);
  c.userdata = this;
  c.callback = on_write;
  c.result.reset();
  writes_submitted += 1;
  loop_->add(c);
}

backend::CallbackAction Exec::on_write(void* userdata, backend::Loop&, backend::Completion& c,
                                       const backend::CompletionResult& result) {
  Exec& self = *static_cast<Exec*>(userdata);
  WriteChunk* chunk = self.queue_head_;
  if (!chunk || &chunk->completion != &c) return backend::CallbackAction::disarm;
  if (result.error == Error::None) {
    // A partial write moves the offset on: if 40 of 64 bytes were taken, the same completion is
    // armed again for the remaining 24.
    chunk->offset = static_cast<uint8_t>(chunk->offset + result.value);
    if (chunk->offset < chunk->length) {
      // The rest of the same chunk goes next.
      c.op.buffer = chunk->data + chunk->offset;
      c.op.length = static_cast<size_t>(chunk->length - chunk->offset);
      return backend::CallbackAction::rearm;
    }
  } else {
    // The unwritten rest of a failed chunk is given up, and the queue goes on with the next one.
    log::err(kScope, "write error: error.%s", error_name(result.error));
  }
  // The next pointer is read before release, which reuses that field for the free list.
  self.queue_head_ = chunk->next;
  if (!self.queue_head_) self.queue_tail_ = nullptr;
  self.chunks_.release(chunk);
  if (self.queue_head_) self.start_write(self.queue_head_);
  return backend::CallbackAction::disarm;
}

backend::CallbackAction Exec::on_exit(void* userdata, backend::Loop&, backend::Completion&,
                                      const backend::CompletionResult&) {
  Exec& self = *static_cast<Exec*>(userdata);
  int status = 0;
  if (self.subprocess.pid) {
    // This reaps the child and yields the raw wait status, which is passed on undecoded for the W*
    // macros to take apart.
    while (waitpid(*self.subprocess.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  self.exited = true;
  // Reaped: a later stop must never signal a reused process group.
  self.subprocess.pid.reset();
  // Taken before waiting for the reader, so that up to 250 ms of draining do not count as run
  // time. The comparison below keeps a failed clock reading of 0 from wrapping around.
  const uint64_t now = monotonic_ns();
  const uint64_t runtime_ms = now > self.started_at_ns_ ? (now - self.started_at_ns_) / 1'000'000 : 0;
  self.wait_for_reader_end();
  self.termio_->surface->child_exited(static_cast<uint32_t>(status), runtime_ms);
  return backend::CallbackAction::disarm;
}

void Exec::hang_up() {
  if (exited || !entered_) return;
  subprocess.signal_session(SIGHUP);
  // A second close changes nothing of an escalation under way.
  if (hang_up_timer_.state != backend::CompletionState::dead) return;
  next_end_signal_ = SIGTERM;
  loop_->timer_run(hang_up_timer_, kTermAfterMs, this, on_hang_up_due);
}

backend::CallbackAction Exec::on_hang_up_due(void* userdata, backend::Loop& loop, backend::Completion&,
                                             const backend::CompletionResult& result) {
  Exec& self = *static_cast<Exec*>(userdata);
  // The child may have exited between the hang-up and this tick, in which case there is nothing
  // left to signal.
  if (result.trigger == backend::TimerTrigger::cancelled || !self.entered_ || self.exited)
    return backend::CallbackAction::disarm;
  self.subprocess.signal_session(self.next_end_signal_);
  if (self.next_end_signal_ == SIGTERM) {
    self.next_end_signal_ = SIGKILL;
    // Both constants count from the hang-up, so the second delay is only their difference. After
    // SIGKILL the timer is not started again.
    loop.timer_run(self.hang_up_timer_, kKillAfterMs - kTermAfterMs, &self, on_hang_up_due);
  }
  return backend::CallbackAction::disarm;
}

// Reports only changes of mode. When the attributes cannot be read, mode keeps its defaults,
// canonical with echo, and so counts as no password prompt.
void Exec::poll_termios() {
  TermiosMode mode;
  struct termios attrs;
  if (tcgetattr(pty_fd_, &attrs) != 0) {
    log::warn(kScope, "error getting termios mode err=error.GetModeFailed");
  } else {
    mode.canonical = (attrs.c_lflag & ICANON) != 0;
    mode.echo = (attrs.c_lflag & ECHO) != 0;
  }
  if (mode == termios_mode) return;
  termios_mode = mode;
  // Line input with echo off is how password prompts read. Full-screen programs usually switch off
  // canonical mode as well, so they do not match.
  const bool password = mode.canonical && !mode.echo;
  bool flagged;
  {
    // The lock covers just the read of the flag and is released before the surface is called.
    std::lock_guard lock(*termio_->mutex);
    flagged = (termio_->terminal.flags & terminal::Terminal::kPasswordInput) != 0;
  }
  if (flagged != password) termio_->surface->password_input(password);
}

backend::CallbackAction Exec::on_termios(void* userdata, backend::Loop& loop, backend::Completion&,
                                         const backend::CompletionResult& result) {
  Exec& self = *static_cast<Exec*>(userdata);
  if (result.trigger == backend::TimerTrigger::cancelled || !self.entered_) return backend::CallbackAction::disarm;
  self.poll_termios();
  // Losing focus cancels nothing; the pending tick polls once more and then lets the timer lapse.
  if (self.has_focus) loop.timer_run(self.termios_timer_, kTermiosPollMs, &self, on_termios);
  return backend::CallbackAction::disarm;
}

void Exec::set_focus(bool focused) {
  has_focus = focused;
  // If focus returns before that last tick, polling() is still true and the running timer simply
  // carries on, so a second one is never started. Otherwise the mode is polled at once, to catch
  // what changed while the timer was off.
  if (!focused || !entered_ || polling()) return;
  poll_termios();
  loop_->timer_run(termios_timer_, kTermiosPollMs, this, on_termios);
}

}  // namespace halvane::termio
