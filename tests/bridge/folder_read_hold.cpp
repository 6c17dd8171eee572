#include "folder_read_hold.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "test_wait.h"

namespace bridge_test {

namespace {

constexpr int kWake = SIGUSR2;

// Only there to end the tracer's wait (EINTR): installed without SA_RESTART.
void on_wake(int) {}

std::string link_target(const std::string& link) {
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

FolderReadHold::FolderReadHold(pid_t pid, const std::filesystem::path& folder)
    : pid_(pid), folder_(std::filesystem::canonical(folder).string()) {
  struct sigaction wake {};
  wake.sa_handler = on_wake;
  ::sigaction(kWake, &wake, nullptr);
  tracer_ = std::thread([this] { trace(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return attached_ || ended_; });
}

FolderReadHold::~FolderReadHold() { release(); }

pid_t FolderReadHold::wait_held() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, test_wait::kHangLimit, [this] { return held_ != 0 || ended_; });
  return held_;
}

void FolderReadHold::release() {
  if (!tracer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    releasing_ = true;
  }
  // The wake may come just before the tracer waits again: it is sent until
  // the tracer has ended.
  test_wait::until([this] {
    std::lock_guard lock(mutex_);
    if (!ended_) ::pthread_kill(tracer_.native_handle(), kWake);
    return ended_;
  });
  // Its end lets the other threads go.
  tracer_.join();
}

bool FolderReadHold::reads_folder(pid_t tid) const {
  __ptrace_syscall_info info{};
  if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0) return false;
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_getdents64) return false;
  return link_target("/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(info.entry.args[0])) == folder_;
}

void FolderReadHold::trace() {
  const auto finish = [this](std::string why) {
    std::lock_guard lock(mutex_);
    if (!attached_) why_not_ = std::move(why);
    ended_ = true;
    changed_.notify_all();
  };
  // Every thread, and those they start from now on (TRACECLONE); the list is
  // read again until no thread is new, since one not yet traced may start more.
  std::set<pid_t> traced;
  for (bool more = true; more;) {
    more = false;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
      const pid_t tid = std::stoi(task.path().filename().string());
      if (traced.count(tid) != 0) continue;
      if (::ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE) != 0) {
        if (errno == ESRCH) continue;  // ended meanwhile
        return finish(std::string("cannot trace the program: ") + std::strerror(errno));
      }
      // It stops, and goes on with its system calls traced.
      ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
      traced.insert(tid);
      more = true;
    }
    if (ec) return finish("cannot list the program's threads: " + ec.message());
  }
  {
    std::lock_guard lock(mutex_);
    attached_ = true;
    changed_.notify_all();
  }

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (releasing_) break;
    }
    int status = 0;
    const pid_t tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      break;  // nothing traced is left
    }
    if (!WIFSTOPPED(status)) continue;
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    int deliver = 0;
    if (signal == (SIGTRAP | 0x80)) {
      std::lock_guard lock(mutex_);
      if (held_ == 0 && reads_folder(tid)) {
        held_ = tid;
        changed_.notify_all();
        continue;  // not resumed
      }
    } else if (event == 0) {
      deliver = signal;  // a signal the program is sent, passed on
    }
    // Otherwise a new thread's first stop, an interrupt or a clone: it goes on.
    ::ptrace(PTRACE_SYSCALL, tid, nullptr, deliver);
  }
  // The held thread goes on with its read; the others are let go when this
  // thread ends, as every tracer's tracees are.
  pid_t held = 0;
  {
    std::lock_guard lock(mutex_);
    held = held_;
  }
  if (held != 0) ::ptrace(PTRACE_DETACH, held, nullptr, nullptr);
  finish("");
}

}  // namespace bridge_test
