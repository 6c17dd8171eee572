/*
 * Starts the child on the pty and later signals or ends its whole session. start_child builds the
 * arguments, environment and candidate paths, then forks; child_main wires up the descriptors,
 * signals and session and tries each candidate in turn. The parent gets only the pid, so a failed
 * exec shows up as text on the pty and exit status 1. signal_session and stop work from the stored
 * pid, looking up process groups afresh, and stop clears it at the end.
 */
#include "termio/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/global.h"
#include "platform/log.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_exec";
constexpr size_t kCwdLimit = 1024;
constexpr const char* kNotFound =
    "Requested executable not found. Please verify the command is on\nthe PATH and try again.\n";
constexpr const char* kExecFailed = "exec syscall failed with unexpected error: error.";

// Counted from the first signal when a group is signalled, but from the start of stop() when the
// child is killed alone, so there the wait for its own group uses up part of it.
constexpr int64_t kGiveUpAfterMs = 3000;
constexpr int64_t kOwnGroupLimitMs = 1000;

const char* exec_error_name(int code) {
  switch (code) {
    case EACCES: return "AccessDenied";
    case EPERM: return "PermissionDenied";
    case E2BIG: return "SystemResources";
    case ENOMEM: return "SystemResources";
    case ENOEXEC: return "InvalidExe";
    case ETXTBSY: return "FileBusy";
    case EISDIR: return "IsDir";
    case ELOOP: return "SymLinkLoop";
    case ENAMETOOLONG: return "NameTooLong";
    case EIO: return "InputOutput";
    default: return "Unexpected";
  }
}

void write_all(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void child_main(int master, int slave, const char* cwd, const struct rlimit* limit,
                             char* const* argv, char* const* envp, const std::vector<const char*>& candidates) {
  for (int target = 0; target <= 2; ++target) {
    int flags;
    do flags = fcntl(slave, F_GETFD);
    while (flags < 0 && errno == EINTR);
    if (flags < 0) _exit(1);
    // When slave already equals the target, dup2 does nothing and would leave close-on-exec set,
    // closing that standard descriptor at exec. A real duplicate has the flag clear anyway.
    if (flags & FD_CLOEXEC) {
      int rc;
      do rc = fcntl(slave, F_SETFD, flags & ~FD_CLOEXEC);
      while (rc < 0 && errno == EINTR);
      if (rc < 0) _exit(1);
    }
    int rc;
    do rc = dup2(slave, target);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) _exit(1);
  }
  // A failed chdir or setrlimit is ignored: the program still starts, with the directory or limit
  // it inherited.
  if (cwd) (void)chdir(cwd);
  if (limit) (void)setrlimit(RLIMIT_NOFILE, limit);

  // Ignored signals and the signal mask survive execve, so both are put back to defaults here;
  // otherwise the program would inherit the engine's choices.
  static const int kSignals[] = {SIGABRT, SIGALRM, SIGBUS,  SIGCHLD, SIGFPE,  SIGHUP, SIGILL,
                                 SIGINT,  SIGPIPE, SIGSEGV, SIGTRAP, SIGTERM, SIGQUIT};
  struct sigaction dfl;
  memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : kSignals) (void)sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);

  // Makes the child leader of a new session and group. Only a session leader can take the slave as
  // controlling terminal, and stop() waits for this change of group.
  if (setsid() >= 0) {
    if (ioctl(slave, TIOCSCTTY, 0) == 0) {
      if (slave > 2) close(slave);
      if (master > 2) close(master);
    }
  }
  // Nothing the engine opened without close-on-exec reaches the program.
  (void)close_range(3, ~0u, 0);

  // Stays ENOENT only if each candidate was missing. With EACCES from one directory and ENOENT
  // from the next, AccessDenied is reported.
  int failure = ENOENT;
  for (const char* path : candidates) {
    execve(path, argv, envp);
    // As a PATH search does: a candidate that is missing lets the next one
    // try, any other failure is the one reported.
    if (errno != ENOENT && errno != ENOTDIR) failure = errno;
  }
  if (failure == ENOENT) {
    write_all(2, kNotFound);
  } else {
    write_all(2, kExecFailed);
    write_all(2, exec_error_name(failure));
    write_all(2, "\n");
  }
  _exit(1);
}

void sleep_ms(long ms) {
  // ms must stay below 1000, since the nanosecond field has to be under one second. An interrupted
  // sleep goes on with the time left.
  struct timespec left = {0, ms * 1'000'000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// True once the child is gone: reaped here, or no longer ours to reap.
bool reaped(pid_t pid) {
  while (true) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    // waitpid gives 0 while the child still runs; its pid and an error such as ECHILD both count
    // as gone.
    return r != 0;
  }
}

}  // namespace

Result<pid_t> start_child(const Subprocess& sub) {
  if (!sub.pty || sub.args.empty()) return Error::Unexpected;
  std::vector<char*> argv;
  for (const std::string& arg : sub.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_lines;
  std::vector<char*> envp;
  char* const* env_array = environ;
  if (sub.env) {
    env_lines.reserve(sub.env->size());
    for (const auto& [key, value] : *sub.env) env_lines.push_back(key + "=" + value);
    // Pointers are taken only after the last line is added, as a growing vector could move the
    // strings. The same order holds for paths and candidates below.
    for (std::string& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    env_array = envp.data();
  }

  // The search runs over the engine's own PATH, not the child's.
  const std::string& program = sub.args[0];
  std::vector<std::string> paths;
  // A name with a slash skips the search. If relative, it resolves against the child's directory,
  // because chdir comes before execve.
  if (program.find('/') != std::string::npos) {
    paths.push_back(program);
  } else {
    const char* search = getenv("PATH");
    std::string_view dirs = search ? search : "/usr/local/bin:/bin/:/usr/bin";
    while (true) {
      const size_t colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      // An empty entry means the current directory: "/bin::/opt/" and program "ls" give /bin/ls,
      // ./ls and /opt/ls.
      if (dir.empty()) dir = ".";
      paths.push_back(dir + (dir.back() == '/' ? "" : "/") + program);
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  std::vector<const char*> candidates;
  for (const std::string& p : paths) candidates.push_back(p.c_str());

  // A path of kCwdLimit bytes or more is dropped, and the child starts in the engine's directory.
  const char* cwd = sub.cwd && sub.cwd->size() < kCwdLimit ? sub.cwd->c_str() : nullptr;
  struct rlimit limit{};
  const struct rlimit* saved = nullptr;
  if (const auto& l = global::state.open_files_limit) {
    limit.rlim_cur = l->current;
    limit.rlim_max = l->maximum;
    saved = &limit;
  }

  const pid_t pid = fork();
  if (pid < 0) return errno == ENOMEM || errno == EAGAIN ? Error::SystemResources : Error::Unexpected;
  if (pid == 0) child_main(sub.pty->master, sub.pty->slave, cwd, saved, argv.data(), env_array, candidates);
  return pid;
}

// Reaches the child's group and, if different, the pty's foreground group, such as a job the shell
// runs. Before the child's setsid its group is still the engine's, so then only the child itself
// is signalled.
void Subprocess::signal_session(int sig) {
  if (!pid) return;
  const pid_t own = getpgid(0);
  const pid_t group = getpgid(*pid);
  if (group > 0 && group != own) killpg(group, sig);
  else kill(*pid, sig);
  if (pty && pty->master >= 0) {
    const pid_t foreground = tcgetpgrp(pty->master);
    if (foreground > 0 && foreground != own && foreground != group) killpg(foreground, sig);
  }
}

void Subprocess::stop() {
  if (!pid) return;
  const pid_t child = *pid;
  const pid_t own = getpgid(0);
  pid_t group = getpgid(child);
  const int64_t started = now_ms();
  // Just after the fork the child may not have reached setsid yet; signalling the group now would
  // hit the engine too.
  while (group == own && now_ms() - started < kOwnGroupLimitMs) {
    log::warn(kScope, "pgid is our own, retrying");
    sleep_ms(10);
    group = getpgid(child);
  }

  if (group == own) {
    // Never our own group: a child that never left it is ended alone.
    log::warn(kScope, "child never left our process group, killing pid=%d", child);
    kill(child, SIGKILL);
    while (!reaped(child) && now_ms() - started < kGiveUpAfterMs) sleep_ms(10);
  } else if (group < 0) {
    log::warn(kScope, "error getting pgid for kill");
  } else if (group > 0) {
    const int64_t begun = now_ms();
    bool killed_foreground = false;
    while (true) {
      const int64_t elapsed = now_ms() - begun;
      // Chosen anew each round by the time elapsed, so the group gets the current signal about
      // every 10 ms until the child is reaped.
      const int sig = elapsed < kTermAfterMs ? SIGHUP : elapsed < kKillAfterMs ? SIGTERM : SIGKILL;
      // EPERM does not end the loop: the child may still exit and be reaped below.
      if (killpg(group, sig) != 0 && errno != EPERM) {
        log::warn(kScope, "error killing process group pgid=%d err=.%s", group, strerrorname_np(errno));
        log::err(kScope, "error sending SIGHUP to command, may hang: error.KillFailed");
        break;
      }
      if (sig == SIGKILL && !killed_foreground && pty && pty->master >= 0) {
        // A job of the shell in a group of its own would keep the pty.
        const pid_t foreground = tcgetpgrp(pty->master);
        if (foreground > 0 && foreground != own && foreground != group) killpg(foreground, SIGKILL);
        killed_foreground = true;
      }
      if (reaped(child)) break;
      if (elapsed > kGiveUpAfterMs) {
        log::err(kScope, "child did not end after SIGKILL, giving up pid=%d", child);
        break;
      }
      sleep_ms(10);
    }
  }
  // Cleared on each path, even after giving up, so a second stop() or a later signal_session()
  // does nothing.
  pid.reset();
}

}  // namespace halvane::termio
