/*
 * Lets tests change or observe process-wide state and then put it back. A body can run in a forked
 * child, whose output goes to temporary files that the parent reads once it has exited. Log output
 * can be redirected to a local socket or collected in memory, in both cases for the lifetime of an
 * object. The in-memory lines are shared by the whole process, so two captures alive at once would
 * clear and mix each other's lines.
 */
#include "platform/testing/process_state.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/global.h"
#include "platform/log.h"

namespace halvane::testing {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Guards the list below, as log calls may come from several threads.
std::mutex captured_mutex;
std::vector<std::string> captured;

void capture(int, const char* text) {
  std::lock_guard lock(captured_mutex);
  captured.emplace_back(text);
}

}  // namespace

ChildRun run_in_child(const std::function<int()>& body) {
  char out_path[] = "/tmp/halvane-child-out-XXXXXX";
  char err_path[] = "/tmp/halvane-child-err-XXXXXX";
  // Files, unlike pipes, do not fill up and block the child while the parent waits for it.
  int out_fd = mkstemp(out_path);
  int err_fd = mkstemp(err_path);
  // Text still buffered at the fork would be copied and written by both processes.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int code = body();
    fflush(stdout);
    fflush(stderr);
    // Skips the exit handlers and static destructors inherited from the parent. Only the low 8
    // bits of the code survive, so 256 would read as 0.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Opened anew by path, because out_fd shares its file offset with the child and stands at the
  // end.
  run.out = read_all(out_path);
  run.err = read_all(err_path);
  close(out_fd);
  close(err_fd);
  unlink(out_path);
  unlink(err_path);
  return run;
}

void set_env(const char* name, std::optional<std::string> value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Standard error is not collected and the command's exit status is dropped.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

SystemLogSocket::SystemLogSocket() : path_(dir_.path().string() + "/log") {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is left over in the zeroed address, so the path stays terminated even if cut.
  path_.copy(address.sun_path, sizeof address.sun_path - 1);
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The sink is redirected only once the socket is bound.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    log::set_syslog_socket(path_.c_str());
  }
}

SystemLogSocket::~SystemLogSocket() {
  log::set_syslog_socket(nullptr);
  if (fd_ >= 0) close(fd_);
}

// Old lines are cleared and the writer is installed before the sinks change, so the first message
// sent to the system log is already captured.
LogCapture::LogCapture() : saved_(global::state.log_sinks) {
  clear();
  log::set_syslog_writer(capture);
  global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
}

LogCapture::~LogCapture() {
  global::state.log_sinks = saved_;
  log::set_syslog_writer(nullptr);
}

// Returns a copy made under the lock, so callers can loop over it while other threads log.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(captured_mutex);
  return captured;
}

bool LogCapture::contains(const std::string& text) const {
  for (const std::string& line : lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The whole line must be equal here, where contains accepts a part of it.
bool LogCapture::has(const std::string& line) const {
  for (const std::string& l : lines()) {
    if (l == line) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(captured_mutex);
  captured.clear();
}

}  // namespace halvane::testing
