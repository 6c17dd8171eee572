// The pty back end: opens the pty, starts the child and the read thread,
// writes to the child in order, watches the child's exit and its termios
// mode. Everything here runs on the I/O thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/backend/epoll_loop.h"
#include "platform/error.h"
#include "platform/thread.h"
#include "termio/subprocess.h"

namespace halvane::termio {

class Termio;

// One pending write of at most 64 bytes with its loop completion.
struct WriteChunk {
  backend::Completion completion;
  uint8_t data[64];
  uint8_t length = 0;
  uint8_t offset = 0;
  WriteChunk* next = nullptr;
};

// Chunks reused in order: 32 held inline, doubling when all are in flight.
class ChunkPool {
 public:
  ChunkPool();
  WriteChunk* acquire();  // null when it cannot grow
  void release(WriteChunk* chunk);
  size_t capacity() const { return capacity_; }

 private:
  std::array<WriteChunk, 32> inline_;
  std::vector<std::unique_ptr<WriteChunk[]>> blocks_;
  WriteChunk* free_ = nullptr;
  size_t capacity_ = 0;
};

class Exec {
 public:
  struct TermiosMode {
    bool canonical = true;
    bool echo = true;
    bool operator==(const TermiosMode&) const = default;
  };

  explicit Exec(Subprocess sub) : subprocess(std::move(sub)) {}

  // Opens the pty, starts the child, the read thread, the exit watch and the
  // termios poll, then writes the inputs.
  Status thread_enter(Termio& termio, backend::Loop& loop);
  // Stops the child and the read thread.
  void thread_exit();
  // Queues bytes for the child; with linefeed every CR gains an LF.
  Status queue_write(std::span<const uint8_t> bytes, bool linefeed);
  // Stores the sizes and, with a pty open, sets its window size.
  Status resize(GridSize grid, PixelSize screen);

  // Ends the child's session as a closing terminal does: the hang-up now,
  // then, while the child lives on, SIGTERM and at last SIGKILL on the
  // stop's schedule. Its exit is reported as any other.
  void hang_up();

  // Focus starts and stops the termios poll.
  void set_focus(bool focused);
  bool polling() const { return termios_timer_.state != backend::CompletionState::dead; }

  Subprocess subprocess;
  bool exited = false;
  bool has_focus = true;
  TermiosMode termios_mode;
  std::atomic<bool> quit_requested{false};  // read by the read thread after every read
  uint64_t writes_submitted = 0;            // chunks handed to the loop, for tests

 private:
  static backend::CallbackAction on_write(void* userdata, backend::Loop& loop, backend::Completion& c,
                                          const backend::CompletionResult& result);
  static backend::CallbackAction on_exit(void* userdata, backend::Loop& loop, backend::Completion& c,
                                         const backend::CompletionResult& result);
  static backend::CallbackAction on_hang_up_due(void* userdata, backend::Loop& loop, backend::Completion& c,
                                                const backend::CompletionResult& result);
  static backend::CallbackAction on_termios(void* userdata, backend::Loop& loop, backend::Completion& c,
                                            const backend::CompletionResult& result);
  void submit(WriteChunk* chunk);
  void start_write(WriteChunk* chunk);
  void poll_termios();
  void close_quit_pipe();
  void wait_for_reader_end();
  static constexpr uint64_t kReaderEndWaitMs = 250;

  Termio* termio_ = nullptr;
  backend::Loop* loop_ = nullptr;
  uint64_t started_at_ns_ = 0;
  ChunkPool chunks_;
  WriteChunk* queue_head_ = nullptr;  // being written
  WriteChunk* queue_tail_ = nullptr;
  backend::Completion exit_watcher_;
  backend::Completion termios_timer_;
  backend::Completion hang_up_timer_;
  int next_end_signal_ = 0;  // what the hang-up's timer sends next
  os::Thread reader_;
  int pty_fd_ = -1;
  int quit_pipe_ = -1;  // write end
  bool entered_ = false;
};

uint64_t monotonic_ns();

}  // namespace halvane::termio
