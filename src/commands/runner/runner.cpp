#include "commands/runner/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <thread>

#include "commands/runner/capture_buffer.h"
#include "commands/runner/child_process.h"
#include "commands/runner/run_events.h"
#include "commands/runner/subprocess.h"
#include "commands/runner/write_order.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel {

using namespace std::chrono_literals;
namespace {

constexpr auto kPollInterval = 200ms;
constexpr auto kSettlePause = 300ms;
constexpr auto kSettleMost = 5s;
constexpr std::size_t kReadChunk = 64 * 1024;
// Bytes already waiting in the pipe are read on up to this much before the
// lines are handed on: a fast writer then costs one hand-over per drain, not
// one per write.
constexpr std::size_t kDrainBytes = 1024 * 1024;
// How long the newest lines kept for a stalled page may wait to be written.
constexpr auto kStalledFlush = 50ms;
// How long lines read wait for the note of their write, which follows their
// bytes at once unless the writer lost its processor in between.
constexpr auto kNoteWait = 1s;
// Output lines are handed to the page in batches of about this size.
constexpr std::size_t kBatchBytes = 128 * 1024;
// A line that grows past this without a line break (a progress bar redrawn
// with "\r" only) is handed on in pieces, so a run's memory stays bounded.
constexpr std::size_t kMaxLineBytes = 1'000'000;

// What the reader and the waiter of one run share.
struct RunOutput {
  std::shared_ptr<RunCapture> capture = std::make_shared<RunCapture>();

  void stream_done() {
    std::lock_guard lock(mutex);
    --streams_open;
    reader_cv.notify_all();
  }
  // The reader hands on what it has read; meanwhile it may wait for the page.
  void drain_started() {
    std::lock_guard lock(mutex);
    reader_busy = true;
  }
  void drain_ended() {
    std::lock_guard lock(mutex);
    reader_busy = false;
    last_read = std::chrono::steady_clock::now();
    reader_cv.notify_all();
  }
  // The pause after the child ended; ends early once both streams are done,
  // since nothing more can be stored then. The reader still handing on
  // output (the child's last lines, or those of a process it left holding a
  // pipe) extends it, up to kSettleMost, so a slow page loses nothing.
  // Bytes still in a pipe are not quiet either: on a loaded machine the
  // reader may not have run since the child wrote its last lines.
  void settle() {
    std::unique_lock lock(mutex);
    const auto ended = std::chrono::steady_clock::now();
    const auto most = ended + kSettleMost;
    for (;;) {
      if (streams_open == 0) return;
      const auto now = std::chrono::steady_clock::now();
      const auto quiet_until = std::max(ended, last_read) + kSettlePause;
      const bool unread = bytes_unread();
      if (now >= most || (!reader_busy && !unread && now >= quiet_until)) return;
      const auto next = unread ? std::max(quiet_until, now + kSettlePause) : quiet_until;
      reader_cv.wait_until(lock, reader_busy ? most : std::min(next, most));
    }
  }
  // The reader takes a pipe's end out before it closes it.
  void closing(int fd) {
    std::lock_guard lock(mutex);
    for (int& slot : pipes)
      if (slot == fd) slot = -1;
  }

  std::mutex mutex;
  std::condition_variable reader_cv;
  int streams_open = 2;
  bool reader_busy = false;
  std::chrono::steady_clock::time_point last_read{};
  int pipes[2] = {-1, -1};  // the pipes' ends, set before the reader starts
  bool bytes_unread() const;
};

// Starts a thread that nobody joins, named by its job as a debugger, top and
// /proc show it. Named before the caller goes on, so that whoever looks for
// it afterwards finds it while it runs. Throws std::system_error.
template <typename Body>
void start_thread(const char* name, Body&& body) {
  std::thread thread(std::forward<Body>(body));
  pthread_setname_np(thread.native_handle(), name);
  thread.detach();
}

// True when every byte is ASCII, tested a word at a time; the common case of
// program output, which then needs no closer UTF-8 check.
bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) & 0x80) return false;
  return true;
}

// Where the newest `wanted` of the lines in `text` (each ended by "\n") begin.
std::size_t newest_lines_start(std::string_view text, std::size_t wanted) {
  if (wanted == kAllOutputLines) return 0;
  std::size_t end = text.size() - 1;  // the last line's break
  for (std::size_t i = 0; i < wanted; ++i) {
    const void* nl = end == 0 ? nullptr : ::memrchr(text.data(), '\n', end);
    if (nl == nullptr) return 0;
    end = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
  }
  return wanted == 0 ? text.size() : end + 1;
}

// One stream's lines on their way to the page: gathered per read and handed
// to the event sink in batches, so the main loop sees chunks, not lines.
// Each line reaches the capture and a batch in the same order, so a line's
// index (its batch's first, counted on) is its place among the stream's
// lines.
class OutputLines {
 public:
  OutputLines(EventSink& events, std::int64_t run_id, OutputStream stream, RunCapture& capture)
      : events_(events),
        run_id_(run_id),
        stream_(stream == OutputStream::out ? "stdout" : "stderr"),
        which_(stream),
        capture_(capture) {}

  // `text` is whole lines, each ended by "\n".
  void add_lines(std::string_view text) {
    std::size_t wanted = events_.output_lines_wanted();
    writing_ = wanted > 0;
    // Invalid bytes are replaced instead of ending the reader: a closed pipe
    // would kill the child with SIGPIPE.
    if (text.find('\r') == std::string_view::npos && (is_ascii(text) || is_valid_utf8(text))) {
      capture_.append_lines(which_, text);
      if (wanted != kAllOutputLines) return keep_newest(text, wanted);
      flush_tail();
      for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        add_message(text.substr(start, nl - start));
        start = nl + 1;
      }
    } else {
      flush_tail();
      for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl;
        if (end > start && text[end - 1] == '\r') --end;
        add_line(text.substr(start, end - start));
        start = nl + 1;
      }
    }
    hand_over();
  }

  // True while newest lines wait to be written out for a stalled page.
  bool has_tail() const { return tail_lines_ > 0; }

  // Writes out the newest lines kept for a stalled page.
  void flush_tail() {
    if (tail_lines_ == 0) return;
    std::string_view tail = tail_;
    for (std::size_t start = 0; start < tail.size();) {
      std::size_t nl = tail.find('\n', start);
      add_message(tail.substr(start, nl - start));
      start = nl + 1;
    }
    tail_.clear();
    tail_lines_ = 0;
    last_flush_ = std::chrono::steady_clock::now();
    hand_over();
  }

  // One line without its line break (a last line, or a piece of a long one).
  void add_line(std::string_view raw) {
    flush_tail();
    std::string lossy;
    std::string_view line = raw;
    if (!is_valid_utf8(raw)) line = lossy = utf8_lossy(raw);
    capture_.append_line(which_, line);
    if (writing_) {
      add_message(line);
    } else {
      count_only(1);
    }
  }

  void hand_over() {
    if (count_ == 0) return;
    if (!messages_.empty()) close_output_element(messages_);
    OutputBatch batch{.run_id = run_id_,
                      .stream = stream_,
                      .messages = std::move(messages_),
                      .count = count_,
                      .first = handed_};
    messages_ = std::string();
    handed_ += count_;
    count_ = 0;
    try {
      events_.emit_output(std::move(batch));
    } catch (...) {
      // A page that cannot be reached must not stop the run.
    }
  }

  void set_writing() { writing_ = events_.output_lines_wanted() > 0; }

 private:
  void add_message(std::string_view line) {
    // The lines of a batch are one string, joined by line feeds (which no
    // line holds): the page reads one string instead of an event per line.
    // A batch of lines written out starts with its first line, so its index
    // is the batch's.
    if (messages_.empty()) {
      if (count_ > 0) hand_over();
      open_output_element(messages_, run_id_, stream_, handed_, line);
    } else {
      add_output_line(messages_, line);
    }
    ++count_;
    if (messages_.size() >= kBatchBytes) hand_over();
  }

  // While every page is stalled the sink takes only the newest `wanted`
  // lines: they are kept as they are and written out at most every
  // kStalledFlush (and when output pauses), so a flood is counted, not
  // turned into messages that newer ones replace at once.
  void keep_newest(std::string_view text, std::size_t wanted) {
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t first = newest_lines_start(text, wanted);
    const std::size_t older =
        first == 0 ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.begin() + first, '\n'));
    count_only(older);
    tail_.append(text.substr(first));
    tail_lines_ += lines - older;
    if (tail_lines_ > wanted) {
      const std::size_t cut = newest_lines_start(tail_, wanted);
      count_only(tail_lines_ - wanted);
      tail_.erase(0, cut);
      tail_lines_ = wanted;
    }
    hand_over();
    if (std::chrono::steady_clock::now() - last_flush_ >= kStalledFlush) flush_tail();
  }

  void count_only(std::size_t lines) {
    if (lines == 0) return;
    if (!messages_.empty()) hand_over();
    count_ += lines;
  }

  EventSink& events_;
  std::int64_t run_id_;
  std::string stream_;
  OutputStream which_;
  RunCapture& capture_;
  std::string messages_;
  std::size_t count_ = 0;
  std::size_t handed_ = 0;  // lines of the stream handed over so far
  bool writing_ = true;
  std::string tail_;  // the newest whole lines, kept for a stalled page
  std::size_t tail_lines_ = 0;
  std::chrono::steady_clock::time_point last_flush_{};
};

// True when a read would not block (bytes, or the end of the stream).
bool has_waiting_bytes(int fd) {
  pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&readable, 1, 0) == 1 && readable.revents != 0;
}

// Called with the run's lock held: a pipe's end is closed only after the
// reader has taken it out under the same lock.
bool RunOutput::bytes_unread() const {
  for (int fd : pipes)
    if (fd >= 0 && has_waiting_bytes(fd)) return true;
  return false;
}

// One of the run's two pipes as its reader keeps it.
struct Pipe {
  Pipe(UniqueFd end, OutputLines stream_lines) : fd(std::move(end)), lines(std::move(stream_lines)) {}
  UniqueFd fd;
  OutputLines lines;
  std::string pending;     // bytes read whose lines are not yet handed on
  std::size_t breaks = 0;  // the line breaks in `pending`
  std::size_t clean = 0;   // the first bytes of `pending`, which hold no line break
  bool quiet = false;      // the last read took less than a chunk
  bool ended = false;      // the last read found the end (or an error)
};

// The run's one reader: both pipes are polled together and whatever is
// ready is read; the lines go on in the order the program wrote them, as
// the system noted its writes (WriteOrder). Where it notes nothing, the lines
// of one pipe are handed on before those read from the other after them, so
// a line written after the reader had taken the one before still keeps its
// place.
class RunReader {
 public:
  RunReader(EventSink& events, std::int64_t run_id, UniqueFd out, UniqueFd err, std::shared_ptr<RunOutput> output)
      : output_(std::move(output)),
        pipes_{Pipe{std::move(out), OutputLines(events, run_id, OutputStream::out, *output_->capture)},
               Pipe{std::move(err), OutputLines(events, run_id, OutputStream::err, *output_->capture)}},
        order_(pipes_[0].fd.get(), pipes_[1].fd.get()) {}

  void run() {
    // A larger pipe lets a fast writer go on while the lines read are handed
    // on; where the system refuses, the default size stays.
    for (Pipe& p : pipes_) (void)::fcntl(p.fd.get(), F_SETPIPE_SZ, static_cast<int>(kDrainBytes));
    pollfd fds[3] = {{pipes_[0].fd.get(), POLLIN, 0}, {pipes_[1].fd.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    while (pipes_[0].fd || pipes_[1].fd) {
      for (int i = 0; i < 2; ++i) fds[i].fd = pipes_[i].ended ? -1 : pipes_[i].fd.get();
      fds[2].fd = order_.fd();  // none once the order is no longer known
      // Output that pauses writes out what a stalled page is owed.
      const bool tail = pipes_[0].lines.has_tail() || pipes_[1].lines.has_tail();
      const int ready = ::poll(fds, 3, tail ? static_cast<int>(kStalledFlush.count()) : -1);
      if (ready < 0 && errno == EINTR) continue;
      output_->drain_started();
      if (ready < 0) {
        for (Pipe& p : pipes_) p.ended = true;
        finish();
      } else if (fds[0].revents == 0 && fds[1].revents == 0) {
        // Notes alone: of bytes read already, or of bytes a turn waits for.
        const bool noted = order_.take();
        if (ready == 0)
          for (Pipe& p : pipes_) p.lines.flush_tail();
        if (order_.known()) hand_on_in_order(noted);
      } else {
        drain(fds);
      }
      output_->drain_ended();
    }
  }

 private:
  // Reads what is ready, up to kDrainBytes, before the lines are handed on:
  // a fast writer then costs one hand-over per drain, not one per write.
  // Notes are taken before the bytes are read and after each round, and the
  // rounds go on while bytes are ready: as a note follows its bytes, every
  // byte read then has its note, and every note its bytes unless the limit
  // left some in the pipe.
  void drain(pollfd (&fds)[3]) {
    std::size_t drained = 0;
    bool noted = order_.take();
    int last = -1;  // the pipe read last, whose lines wait to be handed on
    do {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        if (!order_.known() && last >= 0 && last != i) hand_on(last);
        last = i;
        Pipe& p = pipes_[i];
        // Into a buffer of its own, so that a short read costs only its bytes.
        const ssize_t n = ::read(p.fd.get(), chunk_.get(), kReadChunk);
        p.quiet = n < static_cast<ssize_t>(kReadChunk);
        if (n > 0) {
          p.breaks += static_cast<std::size_t>(std::count(chunk_.get(), chunk_.get() + n, '\n'));
          p.pending.append(chunk_.get(), static_cast<std::size_t>(n));
          drained += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
          p.ended = true;
          fds[i].fd = -1;
        }
      }
      noted = order_.take() && noted;
    } while (drained<kDrainBytes&& ::poll(fds, 2, 0)> 0);
    if (order_.known()) noted = wait_for_notes() && noted;
    if (order_.known()) {
      hand_on_in_order(noted);
    } else {
      // The other pipe's lines were read first.
      for (int i : {last < 0 ? 0 : 1 - last, last < 0 ? 1 : last}) hand_on(i);
    }
    finish();
  }

  // The reader may wake before the writer has made its note, which follows
  // the bytes at once: lines without one wait for it. Whether no note was
  // lost meanwhile.
  bool wait_for_notes() {
    bool noted = true;
    auto unnoted = [&](int i) { return pipes_[i].breaks > 0 && order_.turns_of(i) == 0 && !carried_[i]; };
    while (unnoted(0) || unnoted(1)) {
      if (!order_.wait(kNoteWait)) {
        order_.forget();  // a write the system does not note: the order of the reads from now on
        break;
      }
      noted = order_.take() && noted;
    }
    return noted;
  }

  // The lines read, turn by turn as the program wrote them. A turn is one
  // write or more of one pipe and the lines in it are not known: each later
  // turn of the pipe gets a line at least, this one the rest (exact for a
  // program that writes a line at a time, as echo does), and none when there
  // are too few: its bytes went on before its note came (a note follows its
  // bytes), or it wrote part of a line. A turn whose pipe
  // still holds bytes waits for them, unless a drain's worth is held already
  // (a flood): what is left of it then goes first next time.
  void hand_on_in_order(bool noted) {
    if (!noted) order_.clear();  // notes were lost: the pipes in turn
    for (int i = 0; i < 2; ++i) {
      if (!carried_[i]) continue;
      carried_[i] = false;
      const std::size_t later = order_.turns_of(i);
      if (pipes_[i].breaks > later) hand_on(i, pipes_[i].breaks - later);
    }
    while (order_.has_turns()) {
      const int i = order_.first_turn();
      Pipe& p = pipes_[i];
      const bool waiting = p.fd && !p.ended && has_waiting_bytes(p.fd.get());
      if (waiting && p.pending.size() < kDrainBytes && pipes_[1 - i].pending.size() < kDrainBytes) return;
      const std::size_t later = order_.turns_of(i) - 1;
      order_.pop_front();
      carried_[i] = waiting;
      if (p.breaks > later) hand_on(i, p.breaks - later);
    }
    // Lines whose note has not come yet (it follows their bytes).
    for (int i = 0; i < 2; ++i) hand_on(i);
  }

  // Hands on the first `count` whole lines read from pipe `i` (all of them
  // by default); first the other pipe's newest lines kept for a stalled
  // page, which were read before them.
  void hand_on(int i, std::size_t count = std::string::npos) {
    Pipe& p = pipes_[i];
    pipes_[1 - i].lines.flush_tail();
    std::size_t end = 0;
    if (count >= p.breaks) {
      const void* nl = ::memrchr(p.pending.data() + p.clean, '\n', p.pending.size() - p.clean);
      if (nl != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(nl) - p.pending.data()) + 1;
      count = p.breaks;
    } else {
      for (std::size_t taken = 0; taken < count; ++taken) end = p.pending.find('\n', end) + 1;
    }
    if (count > 0) {
      p.lines.add_lines(std::string_view(p.pending).substr(0, end));
      p.pending.erase(0, end);
      p.breaks -= count;
    }
    if (p.breaks > 0) {
      p.clean = 0;
      return;  // the lines of a later turn
    }
    if (p.pending.size() > kMaxLineBytes) {
      p.lines.set_writing();
      while (p.pending.size() > kMaxLineBytes) {
        std::size_t cut = kMaxLineBytes;
        // Never split a UTF-8 character between two pieces.
        while (cut > 0 && (static_cast<unsigned char>(p.pending[cut]) & 0xC0) == 0x80) --cut;
        if (cut == 0) cut = kMaxLineBytes;
        p.lines.add_line(std::string_view(p.pending).substr(0, cut));
        p.pending.erase(0, cut);
      }
      p.lines.hand_over();
    }
    p.clean = p.pending.size();
    // A burst's buffer is not kept for the rest of a quiet run.
    if (p.quiet && p.pending.capacity() > 4 * kReadChunk && p.pending.size() < kReadChunk) p.pending.shrink_to_fit();
  }

  // Each pipe whose end was read and whose lines have gone on: a last line
  // without a line break too, and its end closed.
  void finish() {
    for (int i = 0; i < 2; ++i) {
      Pipe& p = pipes_[i];
      if (!p.ended || !p.fd) continue;
      hand_on(i);
      p.lines.flush_tail();
      if (!p.pending.empty()) {
        p.lines.set_writing();
        p.lines.add_line(p.pending);
        p.lines.hand_over();
        p.pending.clear();
      }
      output_->closing(p.fd.get());
      p.fd.reset();
      output_->stream_done();
    }
  }

  std::shared_ptr<RunOutput> output_;
  Pipe pipes_[2];
  WriteOrder order_;
  bool carried_[2] = {false, false};  // a turn was handed on while bytes of it were still in its pipe
  std::unique_ptr<char[]> chunk_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
};

void read_output(EventSink& events, std::int64_t run_id, UniqueFd out, UniqueFd err,
                 std::shared_ptr<RunOutput> output) {
  RunReader(events, run_id, std::move(out), std::move(err), std::move(output)).run();
}

void store_final_row(Db& db, std::int64_t run_id, const std::string& status,
                     std::optional<int> exit_code, RunOutput& output) {
  try {
    auto conn = db.lock();
    CapturedText text = output.capture->read();
    conn->prepare(
            "UPDATE command_runs SET status=?1, exit_code=?2, stdout=?3, stderr=?4, "
            "ended_at=datetime('now') WHERE id=?5")
        .bind_all(status, exit_code, text.out, text.err, run_id)
        .run();
  } catch (...) {
    // A row deleted meanwhile, or a busy store: the event still goes out.
  }
}

void wait_for_end(Db& db, RunningProcesses& running, EventSink& events, std::int64_t run_id,
                  std::shared_ptr<ChildProcess> child, std::shared_ptr<RunOutput> output) {
  std::optional<ChildExit> exit;
  while (!(exit = child->poll_exit())) child->wait_for_exit(kPollInterval);
  output->settle();

  std::string status = !exit->code ? "stopped" : *exit->code == 0 ? "success" : "failed";
  store_final_row(db, run_id, status, exit->code, *output);
  running.remove(run_id);
  emit_finished(events, FinishedEvent{run_id, exit->code, status});
}

void mark_failed(Db& db, std::int64_t run_id, const std::string& error_text) {
  try {
    auto conn = db.lock();
    conn->prepare(
            "UPDATE command_runs SET status='failed', stderr=?1, ended_at=datetime('now') "
            "WHERE id=?2")
        .bind_all(error_text, run_id)
        .run();
  } catch (...) {
    // The start failure is what the caller hears about.
  }
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::int64_t run_command(Db& db, RunningProcesses& running, EventSink& events,
                         std::int64_t project_id, const std::string& command,
                         const std::string& cwd, std::optional<std::int64_t> command_id,
                         std::optional<std::int64_t> session_id) {
  if (!is_directory(cwd)) throw AppError::other("Working directory does not exist: " + cwd);
  // Held until the run is in the registry, so that a quit sees it.
  const RunningProcesses::Hold starting = running.begin_start();
  if (!starting) throw AppError::other("Dovrin is quitting; the command was not started.");

  std::int64_t run_id;
  {
    auto conn = db.lock();
    conn->prepare(
            "INSERT INTO command_runs (project_id, command_id, session_id, command, status) "
            "VALUES (?1, ?2, ?3, ?4, 'running')")
        .bind_all(project_id, command_id, session_id, command)
        .run();
    run_id = conn->last_insert_rowid();
  }

  Spawned spawned;
  try {
    spawned = spawn({.argv = {login_shell(), "-l", "-c", command},
                     .cwd = cwd,
                     .in = Stdio::null,
                     .out = Stdio::pipe,
                     .err = Stdio::pipe,
                     .new_process_group = true,
                     .adopt_orphans = true});
  } catch (const AppError& e) {
    mark_failed(db, run_id, e.text());
    throw;
  }

  // The child is unreaped until its waiter reaps it, so its pid is still ours.
  auto child = std::make_shared<ChildProcess>(spawned.pid, open_pidfd(spawned.pid));
  auto output = std::make_shared<RunOutput>();
  output->pipes[0] = spawned.out.get();
  output->pipes[1] = spawned.err.get();
  running.insert(run_id, child, output->capture);

  try {
    start_thread("run-reader",
                 [&events, run_id, out = std::move(spawned.out), err = std::move(spawned.err), output]() mutable {
                   read_output(events, run_id, std::move(out), std::move(err), output);
                 });
    start_thread("run-waiter", [&db, &running, &events, run_id, child, output] {
      wait_for_end(db, running, events, run_id, child, output);
    });
  } catch (const std::system_error& e) {
    // A run nobody follows must not go on: end it and record why.
    child->signal(-spawned.pid, SIGKILL);
    try {
      wait_for(spawned.pid);
    } catch (const AppError&) {
    }
    running.remove(run_id);
    AppError error = AppError::io(e.code().value());
    mark_failed(db, run_id, error.text());
    throw error;
  }
  return run_id;
}

namespace {

void signal_all(const std::vector<Descendant>& processes, int sig) {
  for (const Descendant& d : processes) (void)d.signal(sig);
}

// Whether all of a stopped run has ended by `deadline`: its child, what was
// below it when the stop looked, and for a group target every member of
// the group, also one started since.
bool run_ends_by(ChildProcess& child, pid_t target, const RunTree& tree,
                 std::chrono::steady_clock::time_point deadline) {
  std::vector<int> pidfds{child.pidfd()};
  for (const auto* part : {&tree.members, &tree.detached})
    for (const Descendant& d : *part) pidfds.push_back(d.pidfd.get());
  if (!all_end_by(pidfds, deadline)) return false;
  // An unreaped leader keeps the group's id taken; its exit stays cached for the waiter.
  (void)child.poll_exit();
  // Rare: a member the look did not see, or one its new parent has not yet
  // reaped; nothing to wait on but the group itself.
  while (target < 0 && ::kill(target, 0) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

void stop_process(RunningProcesses& running, std::int64_t run_id) {
  std::shared_ptr<ChildProcess> child = running.find(run_id);
  if (!child) throw AppError::other("No running process found");

  pid_t target = signal_target(child->pid());
  // Found before the signal ends the shell: the shell adopts what its
  // children left behind, so while it lives all of the run is below it,
  // also what left the group with setsid.
  auto tree = std::make_shared<RunTree>(child->tree());
  child->signal(target, SIGTERM);
  signal_all(tree->detached, SIGTERM);
  const auto grace = running.stop_grace();
  try {
    start_thread("run-stopper", [child, target, tree, grace, stopping = running.begin_stop()] {
      if (run_ends_by(*child, target, *tree, std::chrono::steady_clock::now() + grace)) return;
      child->signal_group_even_if_reaped(target, SIGKILL);
      // What the detached ones started since, then themselves.
      const pid_t group = target < 0 ? -target : 0;
      for (const Descendant& d : tree->detached) {
        if (d.signal(0)) signal_all(tree_below(d.pid, group).detached, SIGKILL);
      }
      signal_all(tree->detached, SIGKILL);
      signal_all(child->tree().detached, SIGKILL);
      // A quit waits until what was killed has gone.
      (void)run_ends_by(*child, target, *tree, std::chrono::steady_clock::now() + grace);
    });
  } catch (const std::system_error&) {
    // Without the escalation the SIGTERM alone has to do.
  }
}

void stop_all_runs(RunningProcesses& running) {
  running.close();
  for (const std::int64_t run_id : running.run_ids()) {
    try {
      stop_process(running, run_id);
    } catch (const AppError&) {
      // It ended meanwhile.
    }
  }
  running.wait_idle();
}

RunOutputText get_run_output(RunningProcesses& running, std::int64_t run_id) {
  std::shared_ptr<RunCapture> capture = running.capture(run_id);
  if (!capture) throw AppError::other("Run " + std::to_string(run_id) + " is not running");
  CapturedText text = capture->read();
  return {std::move(text.out), std::move(text.err), text.out_lines, text.err_lines, std::move(text.order)};
}

std::vector<RunningInfo> get_running_processes(RunningProcesses& running) {
  std::vector<RunningInfo> infos;
  for (std::int64_t id : running.run_ids()) infos.push_back({id});
  return infos;
}

std::vector<std::int64_t> get_running_project_ids(Db& db, RunningProcesses& running) {
  std::vector<std::int64_t> run_ids = running.run_ids();
  if (run_ids.empty()) return {};

  std::string sql = "SELECT DISTINCT project_id FROM command_runs WHERE id IN (";
  for (std::size_t i = 0; i < run_ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  auto conn = db.lock();
  auto stmt = conn->prepare(sql);
  for (std::size_t i = 0; i < run_ids.size(); ++i) stmt.bind(static_cast<int>(i + 1), run_ids[i]);
  std::vector<std::int64_t> project_ids;
  while (stmt.step()) project_ids.push_back(stmt.get_i64(0));
  return project_ids;
}

void mark_abandoned_runs_stopped(Db& db) {
  auto conn = db.lock();
  conn->prepare(
          "UPDATE command_runs SET status='stopped', ended_at=COALESCE(ended_at, datetime('now')) "
          "WHERE status='running'")
      .run();
}

}  // namespace kavel
