// A real terminal session for tests: a Termio with its I/O thread running a
// program on a real pty, and ways to type, wait and read the screen.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "termio/termio.h"
#include "termio/thread.h"
#include "test_wait.h"

namespace halvane::termio::testing {

// Waits until `done` holds, looking every few milliseconds; false when the
// deadline passed first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = test_wait::kHangLimit);

// What the surface is told, kept for the test.
class RecordingSurface : public SurfaceLink {
 public:
  void child_exited(uint32_t status, uint64_t runtime_ms) override;
  void password_input(bool on) override;
  void selection_scroll_tick(bool active) override;
  bool try_push(const SurfaceMessage& m) override;
  void push(const SurfaceMessage& m) override { (void)try_push(m); }
  // The stream handler's messages of one kind, in order.
  std::vector<SurfaceMessage> sent(SurfaceMessage::Tag tag) const;

  std::atomic<bool> exited{false};
  std::atomic<uint32_t> exit_status{0};
  std::atomic<int> ticks{0};
  std::vector<bool> password_states() const;
  // Runs with each password report, as a surface that records it would.
  std::function<void(bool)> on_password;
  // Runs with the exit report, before `exited` is set.
  std::function<void()> on_exit;

 private:
  mutable std::mutex mutex_;
  std::vector<bool> password_;
  std::vector<SurfaceMessage> messages_;
};

// The resources directory of this build (share/halvane in the build folder).
std::string resources_dir();

// A minimal environment for children: HOME, PATH, LANG and USER.
EnvMap base_env(const std::string& home);

config::Command direct(std::vector<std::string> argv);

struct SessionOptions {
  config::Command command;
  uint16_t cols = 80;
  uint16_t rows = 24;
  EnvMap env;  // empty: base_env with a scratch home
  std::string home;
  config::ShellIntegration shell_integration = config::ShellIntegration::none;
  std::optional<std::string> working_directory;
  std::vector<std::pair<std::string, std::string>> env_pairs;
  std::function<void(config::Config&)> configure;
};

class Session {
 public:
  explicit Session(SessionOptions options);
  ~Session();

  bool started() const { return termio_ != nullptr && error_ == Error::None; }
  Error error() const { return error_; }

  // The active area as plain text, read under the terminal mutex.
  std::string screen();
  // Runs `body` on the terminal under the mutex.
  void with_terminal(const std::function<void(terminal::Terminal&)>& body);
  bool wait_for_text(const std::string& text, std::chrono::milliseconds deadline = test_wait::kHangLimit);
  // Queues the bytes as keys typed by the user.
  void type(const std::string& bytes);
  void send(Message message);
  // Stops the I/O thread (and the child); the Termio stays for reading.
  void stop();
  // Stops and frees everything, closing the pty.
  void close();

  Termio& termio() { return *termio_; }
  Thread& thread() { return *thread_; }
  pid_t child_pid();

  RecordingSurface surface;
  std::mutex mutex;

 private:
  std::unique_ptr<Termio> termio_;
  std::unique_ptr<Thread> thread_;
  Error error_ = Error::None;
  bool stopped_ = false;
};

// The cell size tests use: 10 x 20 pixels, no padding.
Size size_for(uint16_t cols, uint16_t rows);

// Whether a process with this id exists (zombies count as gone).
bool process_alive(pid_t pid);
// Whether any live (not zombie) process belongs to this process group.
bool group_alive(pid_t pgid);

}  // namespace halvane::termio::testing
