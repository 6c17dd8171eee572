/*
 * Runs a Termio and its I/O thread against a real child and lets a test drive them from outside.
 * The Session constructor builds the Termio, hooks up the password callback and then spawns the
 * thread; a failure at either step is kept in `error_`. Tests send messages through the mailbox
 * and look at the terminal under `mutex`, while the recording surface guards its own lists with a
 * second lock. Teardown goes the other way: the thread is joined and freed before the Termio it
 * uses.
 */
#include "termio/testing/pty_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "terminal/terminal.h"
#include "vt/plain_text.h"
#include "test_paths.h"

namespace halvane::termio::testing {

// The condition is tested before the clock, so it runs at least once even with a zero deadline. No
// lock is held around it, which lets it take the session's mutex itself.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void RecordingSurface::child_exited(uint32_t status, uint64_t) {
  if (on_exit) on_exit();
  // The status is stored before `exited`, so a waiter that sees `exited` reads the final status.
  exit_status = status;
  exited = true;
}

void RecordingSurface::password_input(bool on) {
  {
    std::lock_guard lock(mutex_);
    password_.push_back(on);
  }
  // Called with `mutex_` released, so the callback can take the terminal mutex or ask for
  // `password_states()` without a deadlock.
  if (on_password) on_password(on);
}

void RecordingSurface::selection_scroll_tick(bool) { ticks += 1; }

bool RecordingSurface::try_push(const SurfaceMessage& m) {
  std::lock_guard lock(mutex_);
  messages_.push_back(m);
  return true;
}

std::vector<SurfaceMessage> RecordingSurface::sent(SurfaceMessage::Tag tag) const {
  std::lock_guard lock(mutex_);
  std::vector<SurfaceMessage> out;
  for (const SurfaceMessage& m : messages_) {
    if (m.tag == tag) out.push_back(m);
  }
  return out;
}

std::vector<bool> RecordingSurface::password_states() const {
  std::lock_guard lock(mutex_);
  return password_;
}

std::string resources_dir() { return HALVANE_RESOURCES_BUILD_DIR; }

EnvMap base_env(const std::string& home) {
  EnvMap env;
  env["HOME"] = home;
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  env["USER"] = "tester";
  return env;
}

config::Command direct(std::vector<std::string> argv) {
  config::Command c;
  c.tag = config::Command::Tag::direct;
  c.argv = std::move(argv);
  return c;
}

Size size_for(uint16_t cols, uint16_t rows) {
  Size size;
  size.cell = {10, 20};
  // 80 x 24 gives a screen of 800 x 480 pixels.
  size.screen = {static_cast<uint32_t>(cols) * 10, static_cast<uint32_t>(rows) * 20};
  return size;
}

Session::Session(SessionOptions options) {
  config::Config cfg = config::clone(config::default_config());
  if (options.configure) options.configure(cfg);
  Termio::Options topts;
  topts.config = &cfg;
  topts.size = size_for(options.cols, options.rows);
  topts.mutex = &mutex;
  topts.surface = &surface;
  ExecConfig& exec = topts.exec;
  exec.command = options.command;
  // A given environment replaces the base one whole, and `home` then has no effect.
  exec.env = options.env.empty() ? base_env(options.home.empty() ? "/nonexistent" : options.home) : options.env;
  exec.env_pairs = options.env_pairs;
  exec.working_directory = options.working_directory;
  exec.resources_dir = resources_dir();
  exec.shell_integration = options.shell_integration;
  auto termio = Termio::create(std::move(topts));
  if (!termio) {
    error_ = termio.error();
    return;
  }
  termio_ = std::move(*termio);
  // As the surface does: the terminal keeps the reported state.
  surface.on_password = [this](bool on) {
    std::lock_guard lock(mutex);
    if (on) {
      termio_->terminal.flags |= terminal::Terminal::kPasswordInput;
    } else {
      termio_->terminal.flags &= ~terminal::Terminal::kPasswordInput;
    }
  };
  auto thread = Thread::create();
  if (!thread) {
    error_ = thread.error();
    return;
  }
  thread_ = std::move(*thread);
  if (Status s = thread_->spawn(*termio_); !s) error_ = s.error();
}

Session::~Session() { close(); }

std::string Session::screen() {
  std::lock_guard lock(mutex);
  return vt::plain_text(termio_->terminal, false);
}

void Session::with_terminal(const std::function<void(terminal::Terminal&)>& body) {
  std::lock_guard lock(mutex);
  body(termio_->terminal);
}

bool Session::wait_for_text(const std::string& text, std::chrono::milliseconds deadline) {
  // The exit is reported once the reader has put all the child's output on
  // the screen: a text missing then never comes, and the wait ends at once.
  bool ended = false;
  const bool shown = wait_until(
      [&] {
        // `exited` is read before the screen: an exit seen here means the screen read after it
        // holds the last output. In the other order, text arriving between the two reads could be
        // missed.
        ended = surface.exited.load();
        return screen().find(text) != std::string::npos || ended;
      },
      deadline);
  // The wait also succeeds on an exit, so its result does not prove that the text is there; the
  // screen decides.
  if (screen().find(text) != std::string::npos) return true;
  if (shown && ended) std::fprintf(stderr, "the child ended (status %u) before \"%s\" showed\n", surface.exit_status.load(), text.c_str());
  return false;
}

void Session::send(Message message) {
  termio_->mailbox->send(message);
  termio_->mailbox->notify();
}

void Session::type(const std::string& bytes) {
  auto message = write_req(bytes);
  if (message) send(*message);
}

pid_t Session::child_pid() {
  // Written by the I/O thread once at start; read after the child shows.
  return termio_->backend->subprocess.pid.value_or(-1);
}

void Session::stop() {
  // Runs once: a later close() or the destructor finds `stopped_` set and does not join again.
  if (stopped_ || !thread_) return;
  stopped_ = true;
  thread_->request_stop();
  thread_->join();
}

void Session::close() {
  stop();
  // The thread's body holds a reference to the Termio, so the Termio goes last.
  thread_.reset();
  termio_.reset();
}

namespace {

// The state letter and process group of /proc/<pid>/stat.
bool read_stat(const std::string& pid, char& state, long& pgrp) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself hold spaces or `)`, so the fields are
  // taken from after the last one: `7 (a) b) S 1 7` gives state S, parent 1 and group 7.
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos) return false;
  long ppid = 0;
  return std::sscanf(line.c_str() + paren + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3;
}

}  // namespace

bool group_alive(pid_t pgid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    long pgrp = 0;
    // A process can end between the listing and this read; read_stat() then fails and the entry is
    // passed over.
    if (read_stat(name, state, pgrp) && pgrp == pgid && state != 'Z' && state != 'X') return true;
  }
  return false;
}

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return false;
  return line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

}  // namespace halvane::termio::testing
