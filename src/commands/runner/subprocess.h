#pragma once
// Starting other programs: a thin layer over posix_spawn with pipes,
// waiting that survives EINTR, and the login shell project commands run in.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kavel {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

enum class Stdio { inherit, null, pipe };

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is searched in PATH unless it holds a "/"
  std::string cwd;                // empty: the application's own
  Stdio in = Stdio::null;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  bool new_process_group = false;  // the child leads a group of its own
  // The child adopts its descendants that lose their parent (Linux's child
  // subreaper): however they detach (setsid, double fork), they stay below
  // it while it runs, where a stop can find them.
  bool adopt_orphans = false;
};

struct Spawned {
  pid_t pid = -1;
  UniqueFd in, out, err;  // our ends of the pipes asked for
};

// Starts the program with default signal dispositions and an empty signal
// mask. Throws AppError::io when it cannot be started (missing program,
// missing working directory, ...).
Spawned spawn(const SpawnOptions& options);

// Waits for the child and returns its wait status. Throws AppError::io.
int wait_for(pid_t pid);

// Writes all bytes; a reader that went away gives EPIPE, never SIGPIPE.
// Returns 0 or the errno of the failed write.
int write_all(int fd, const std::string& data);

struct Captured {
  int status = 0;   // wait status
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
  // Not done by its deadline: its process group was killed and what it
  // wrote so far is all there is.
  bool overran = false;

  // Ended by itself, in time, with exit status 0.
  bool succeeded() const;
};

// How long a program the application runs to look at something may take.
inline constexpr std::chrono::milliseconds kToolDeadline{5000};

// Runs the program in `cwd` (empty: the application's own) as the leader of
// a process group of its own, with the null device as input, captures
// standard output and standard error and waits, until `deadline` at most:
// then the whole group is killed and the run marked as overran. Throws
// AppError::io when it cannot be started.
Captured run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds deadline = kToolDeadline,
                      const std::string& cwd = {});

// "Some(2)" for a child that exited with 2, "None" for one ended by a signal.
std::string exit_code_text(int wait_status);

// The exit code of a normal exit, none for a signal.
std::optional<int> exit_code_of(int wait_status);

// The user's shell, which project commands, diagnostics and resumed
// sessions run in as a login shell, as a Linux terminal picks it: $SHELL,
// else the user database's, else "/bin/sh".
std::string login_shell();
// The same rule over given values: the first that is an absolute path to an
// executable file.
std::string choose_login_shell(const char* env_shell, const char* passwd_shell);

// Where the user's login shell finds the tool (`command -v`), the one way a
// tool is looked up as the user's own shell would: its path when the shell
// names one (the profile's search path may hold folders ours does not), the
// bare name when it is a shell word of its own; none when it is not found,
// or the shell cannot start or does not answer by its deadline.
std::optional<std::string> login_shell_finds(const std::string& tool);

// The same look, telling a shell that did not answer by its deadline apart
// from one that does not find the tool.
struct ShellLookup {
  std::optional<std::string> found;
  bool overran = false;
};
ShellLookup login_shell_lookup(const std::string& tool);

// The full path of a program found in PATH, or none.
std::optional<std::string> find_in_path(const std::string& name);

}  // namespace kavel
