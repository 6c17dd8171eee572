/*
 * Starts child programs, feeds and collects their pipes, and looks up the user's shell and tools.
 * A start takes one of two paths: posix_spawnp, or a hand-written vfork when the child has to
 * adopt orphans. Either path keeps the child's pipe ends in a vector that closes them on return,
 * so that end of file can reach our ends. The captured run is built on the start, and the login
 * shell lookup on the captured run. Failed starts and waits surface as AppError::io with the
 * errno, while a failed write returns its errno.
 */
#include "commands/runner/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "commands/runner/child_process.h"
#include "common/app_error.h"

extern char** environ;

namespace kavel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // On a self-move, reset() would close the descriptor that release() is about to hand back.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  // Gives the descriptor away without closing it; the -1 left behind makes a later reset() or
  // destructor do nothing.
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

// Pipe ends are close-on-exec so that children started meanwhile by other
// threads do not keep them open.
void make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  // The flag is set in the same call as the pipe is made; a later fcntl would leave a gap in which
  // another thread's child inherits both ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw AppError::io(errno);
  read_end = UniqueFd(fds[0]);
  write_end = UniqueFd(fds[1]);
}

// Sets up one standard stream of the child; `ours` receives our pipe end.
void plan_stream(FileActions& fa, Stdio mode, int target, bool child_reads, UniqueFd& ours,
                 std::vector<UniqueFd>& child_ends) {
  switch (mode) {
    // With no action planned, the child simply keeps the parent's stream.
    case Stdio::inherit: return;
    case Stdio::null:
      posix_spawn_file_actions_addopen(&fa.actions, target, "/dev/null",
                                       child_reads ? O_RDONLY : O_WRONLY, 0);
      return;
    case Stdio::pipe: {
      UniqueFd read_end, write_end;
      make_pipe(read_end, write_end);
      UniqueFd& theirs = child_reads ? read_end : write_end;
      // The copy made by dup2 has no close-on-exec flag, so the target survives the exec while the
      // pipe ends themselves close.
      posix_spawn_file_actions_adddup2(&fa.actions, theirs.get(), target);
      ours = std::move(child_reads ? write_end : read_end);
      // The action stores just the descriptor's number, so the descriptor must stay open until
      // posix_spawnp has run.
      child_ends.push_back(std::move(theirs));
      return;
    }
  }
}

// An fd for the child at 3 or above, so that moving it onto 0, 1 or 2
// never overwrites another the child still needs.
UniqueFd above_stdio(int fd) {
  // If the application runs with descriptor 0 closed, a new pipe end may itself be 0; this gives
  // the lowest free number from 3 up instead.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw AppError::io(errno);
  return UniqueFd(moved);
}

// posix_spawn cannot make the child a subreaper, so this path forks (vfork:
// the parent waits until exec) and only makes system calls in the child.
// The attribute survives exec.
Spawned spawn_adopting(const SpawnOptions& options) {
  Spawned spawned;
  std::vector<UniqueFd> child_ends;
  int stdio[3] = {-1, -1, -1};
  const Stdio modes[3] = {options.in, options.out, options.err};
  UniqueFd* ours[3] = {&spawned.in, &spawned.out, &spawned.err};
  for (int target = 0; target < 3; ++target) {
    if (modes[target] == Stdio::inherit) continue;
    UniqueFd theirs;
    if (modes[target] == Stdio::null) {
      theirs = UniqueFd(::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
      if (!theirs) throw AppError::io(errno);
    } else {
      UniqueFd read_end, write_end;
      make_pipe(read_end, write_end);
      theirs = std::move(target == 0 ? read_end : write_end);
      *ours[target] = std::move(target == 0 ? write_end : read_end);
    }
    child_ends.push_back(above_stdio(theirs.get()));
    stdio[target] = child_ends.back().get();
  }
  // The program path and the argument array are built before the vfork, because the child borrows
  // the parent's memory and must not allocate there.
  std::string program = options.argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = find_in_path(program);
    if (!found) throw AppError::io(ENOENT);
    program = *found;
  }
  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  UniqueFd report_read, report_write;  // the exec's errno, when it fails
  // Both ends are close-on-exec: an exec that succeeds closes the child's write end and the parent
  // reads 0 bytes, while a failed step writes its errno first.
  make_pipe(report_read, report_write);
  const int report = report_write.get();

  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);  // no handler of ours may run in the child
  const pid_t pid = vfork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec, so they are put back to default here. SIGKILL and
    // SIGSTOP are left out because their dispositions cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    if (options.new_process_group) ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (int target = 0; target < 3; ++target) {
      if (stdio[target] >= 0 && ::dup2(stdio[target], target) < 0) {
        const int e = errno;
        (void)!::write(report, &e, sizeof e);
        ::_exit(127);
      }
    }
    if (cwd != nullptr && ::chdir(cwd) != 0) {
      const int e = errno;
      (void)!::write(report, &e, sizeof e);
      ::_exit(127);
    }
    // The signal mask survives exec too; without this the program would start with the signals
    // blocked above still blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), environ);
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  // Saved at once, before the next call can change errno.
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) throw AppError::io(fork_errno);
  // Our own write end has to go before the read below, which would otherwise wait for an end of
  // file that cannot come.
  report_write.reset();
  int failure = 0;
  ssize_t n;
  do n = ::read(report_read.get(), &failure, sizeof failure);
  while (n < 0 && errno == EINTR);
  // A whole int means the child gave up before or at exec. It is reaped first, so that no zombie
  // stays behind, and then its errno is thrown.
  if (n == static_cast<ssize_t>(sizeof failure)) {
    wait_for(pid);
    throw AppError::io(failure);
  }
  spawned.pid = pid;
  return spawned;
}

}  // namespace

Spawned spawn(const SpawnOptions& options) {
  if (options.argv.empty()) throw AppError::io(EINVAL);
  if (options.adopt_orphans) return spawn_adopting(options);
  Spawned spawned;
  std::vector<UniqueFd> child_ends;  // closed in the parent once the child has them
  FileActions fa;
  plan_stream(fa, options.in, 0, true, spawned.in, child_ends);
  plan_stream(fa, options.out, 1, false, spawned.out, child_ends);
  plan_stream(fa, options.err, 2, false, spawned.err, child_ends);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, options.cwd.c_str());

  Attributes at;
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&at.attr, &all);
  posix_spawnattr_setsigmask(&at.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a group numbered like the child's own pid, which lets run_captured kill the
    // whole group through the negated pid.
    posix_spawnattr_setpgroup(&at.attr, 0);
  }
  posix_spawnattr_setflags(&at.attr, flags);

  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The error number is the return value here, not errno.
  int rc = posix_spawnp(&spawned.pid, argv[0], &fa.actions, &at.attr, argv.data(), environ);
  if (rc != 0) throw AppError::io(rc);
  return spawned;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal that interrupts the wait just restarts it; other errors, such as ECHILD for a pid
  // that is no child of ours, are thrown.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw AppError::io(errno);
  }
  return status;
}

int write_all(int fd, const std::string& data) {
  // Block SIGPIPE for this thread and swallow the one our write may raise.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  int failure = 0;
  std::size_t done = 0;
  // A short write goes on where it stopped: with 10 bytes of which 4 were taken, done is 4 and the
  // next write offers 6. Empty data returns 0 without a write.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The blocked SIGPIPE is still pending on this thread and would be delivered once the old mask
  // is back. The zero timeout takes it without waiting.
  if (failure == EPIPE) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return failure;
}

bool Captured::succeeded() const { return !overran && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

Captured run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                      const std::string& cwd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point due = Clock::now() + deadline;
  Spawned child = spawn(
      {.argv = argv, .cwd = cwd, .in = Stdio::null, .out = Stdio::pipe, .err = Stdio::pipe, .new_process_group = true});
  const UniqueFd pidfd = open_pidfd(child.pid);
  Captured result;
  // Both pipes are read together, so that a child filling one is never
  // stuck while we wait on the other; the pidfd tells when it has ended.
  pollfd fds[3] = {{child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  bool ended = false;
  char buf[16384];
  // Both conditions are needed: a descendant may hold a pipe open after the child has ended, and a
  // child may close its pipes and run on.
  while (open_streams > 0 || !ended) {
    // Rounded up, so that 0.4 ms left waits 1 ms rather than counting as late.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0) {
      result.overran = true;
      break;
    }
    // Without a pidfd the end is looked for now and then once the pipes are closed.
    const bool look_often = !pidfd && open_streams == 0;
    // poll skips entries whose descriptor is negative, so finished streams and a missing pidfd
    // drop out of the wait. In the look-often case it serves as a sleep of at most 10 ms.
    const int ready = ::poll(fds, 3, static_cast<int>(look_often ? std::min<long long>(left, 10) : left));
    if (ready < 0 && errno != EINTR) {
      result.overran = true;  // cannot wait any longer: ended as if late
      break;
    }
    for (int i = 0; ready > 0 && i < 2; ++i) {
      // Other events than POLLIN count as well: a hang-up is followed by reads until one returns
      // 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of file, or a broken pipe: nothing more to read
        --open_streams;
      }
    }
    if (!ended && (look_often || (fds[2].fd >= 0 && fds[2].revents != 0))) {
      int status = 0;
      const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
      // ECHILD means there is no child left to wait for, so waiting on would not end before the
      // deadline.
      if (done == child.pid || (done < 0 && errno == ECHILD)) {
        ended = true;
        result.status = status;
        // Takes the entry out of the poll; the descriptor itself still belongs to pidfd.
        fds[2].fd = -1;
      }
    }
  }
  if (result.overran) {
    // The group outlives a leader that has ended while a pipe is still held.
    if (!ended || open_streams > 0) ::kill(-child.pid, SIGKILL);
    child.out.reset();
    child.err.reset();
    // A killed leader still has to be reaped. One that had ended was reaped in the loop, and its
    // status is already stored.
    if (!ended) result.status = wait_for(child.pid);
  }
  return result;
}

std::optional<int> exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

std::string exit_code_text(int wait_status) {
  auto code = exit_code_of(wait_status);
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

namespace {

bool runnable_shell(const char* path) {
  if (path == nullptr || path[0] != '/') return false;
  struct stat st {};
  // Directories can pass the X_OK test as well, hence the check for a regular file.
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

}  // namespace

std::string choose_login_shell(const char* env_shell, const char* passwd_shell) {
  if (runnable_shell(env_shell)) return env_shell;
  if (runnable_shell(passwd_shell)) return passwd_shell;
  return "/bin/sh";
}

std::string login_shell() {
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  const char* from_passwd = nullptr;
  // pw_shell points into buf, so buf has to live until choose_login_shell has copied the text into
  // its result.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found) from_passwd = found->pw_shell;
  return choose_login_shell(std::getenv("SHELL"), from_passwd);
}

std::optional<std::string> login_shell_finds(const std::string& tool) { return login_shell_lookup(tool).found; }

ShellLookup login_shell_lookup(const std::string& tool) {
  try {
    Captured probe = run_captured({login_shell(), "-l", "-c", "command -v " + tool});
    if (!probe.succeeded()) return {std::nullopt, probe.overran};
    // Takes the first line, or all of it when there is no newline. "/usr/bin/git" is returned as
    // the path, while "cd" or an alias definition does not start with "/" and gives the tool's
    // bare name.
    std::string found = probe.out.substr(0, probe.out.find('\n'));
    return {found.starts_with('/') ? found : tool, false};
  } catch (const AppError&) {
    // A shell that could not be started counts as not found, with overran false.
    return {};
  }
}

std::optional<std::string> find_in_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The "<=" lets an empty last entry count. With "/bin:" (size 5) the second round has start 5
  // and an empty dir, which stands for the current directory; start 6 then ends the loop.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kavel
