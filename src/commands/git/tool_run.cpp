#include "commands/git/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/app_error.h"

extern char** environ;

namespace kavel::tools {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

int pipe_or_throw(int (&fds)[2]) {
  // Close-on-exec, so programs started by other threads do not hold our ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw AppError::io(errno);
  return fds[0];
}

struct Pipe {
  int fds[2];
  Fd read_end{pipe_or_throw(fds)};
  Fd write_end{fds[1]};
};

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Reads both pipes until each reaches end of file; reading them together keeps
// a child that fills one pipe from blocking while we wait on the other.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw AppError::io(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of file, or a broken pipe: nothing more to read
        --open_count;
      }
    }
  }
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw AppError::io(errno);
  }
  return status;
}

}  // namespace

bool ToolOutput::succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ToolOutput run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  if (argv.empty()) throw AppError::io(ENOENT);
  Pipe out, err;

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
  // The child starts with default dispositions and no blocked signal,
  // whatever this process has set up for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) throw AppError::io(rc);
  out.write_end.reset();
  err.write_end.reset();

  ToolOutput result;
  try {
    drain(out.read_end.get(), err.read_end.get(), result.out, result.err);
  } catch (...) {
    out.read_end.reset();  // a child still writing then ends on a broken pipe
    err.read_end.reset();
    wait_child(pid);
    throw;
  }
  result.status = wait_child(pid);
  return result;
}

}  // namespace kavel::tools
