/*
 * Helpers that let tests work with files, the environment, ports and other processes. Both
 * functions that fork, run_program() and unprivileged(), read the child's pipe to its end before
 * they wait for the child, so a long output cannot block it for good. The Scoped types and
 * FreePort hold their change for as long as the object lives. The environment and the umask belong
 * to the whole process, so a change reaches other threads and the children started meanwhile.
 */
#include "test_support.h"
#include "test_paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dovrin_test {

std::string file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  int in_pipe[2], out_pipe[2];
  // dup2 clears close-on-exec on the copies at 0 and 1, so the program keeps just those two. An
  // inherited write end of its own input would keep it from ever seeing the end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // Input goes out on a thread of its own: a program that fills its output pipe before it has read
  // all its input would otherwise block, and this side with it.
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(in_pipe[1]);
  });
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
  close(out_pipe[0]);
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal gives -1, one that could not be executed 127.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // Copied, since the setenv below may invalidate what getenv returned. A variable that was not
  // set leaves this empty, so that the destructor removes it rather than setting it to "".
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

void use_isolated_git() {
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_AUTHOR_NAME", "Test", 1);
  setenv("GIT_AUTHOR_EMAIL", "test@example.com", 1);
  setenv("GIT_COMMITTER_NAME", "Test", 1);
  setenv("GIT_COMMITTER_EMAIL", "test@example.com", 1);
}

namespace {

// Writes all of `text` to `fd` (a pipe), as far as the reader takes it.
void write_whole(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// In the forked child: gives up root's rights for the account `uid`:`gid`;
// why not, or nothing.
std::optional<std::string> give_up_root(uid_t uid, gid_t gid) {
  // The user id goes last: once it is changed, the process has no right left to change its groups.
  if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
  if (::setgid(gid) != 0) return std::string("setgid: ") + std::strerror(errno);
  if (::setuid(uid) != 0) return std::string("setuid: ") + std::strerror(errno);
  if (::setuid(0) == 0) return std::string("root's rights came back after setuid");
  return std::nullopt;
}

}  // namespace

// Runs `body` in a forked child and takes its answer over a pipe; what `body` changes in memory is
// lost with the child. The first character tells the kinds apart: `=` before an answer, `!` before
// the reason why root's rights could not be given up. Neither one means the child died on the way.
Unprivileged unprivileged(const std::filesystem::path& reach, const std::function<std::string()>& body) {
  const bool root = ::geteuid() == 0;
  // Looked up before the fork: the name service is no place for a forked child.
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = ::getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  if (root) {
    const auto top = std::filesystem::temp_directory_path();
    // Opens the way down to `reach` for other accounts: with /tmp as the temporary folder,
    // /tmp/a/b changes b and a and leaves /tmp alone.
    for (auto p = reach; !p.empty() && p != top && p != p.parent_path(); p = p.parent_path()) {
      std::filesystem::permissions(p, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                   std::filesystem::perm_options::add);
    }
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "", std::string("pipe: ") + std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (root) {
      if (const auto why = give_up_root(uid, gid)) {
        write_whole(fds[1], "!" + *why);
        ::_exit(3);
      }
    }
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      // An exception cannot cross to the parent, so its text travels as an ordinary answer.
      answer = std::string("exception: ") + e.what();
    }
    write_whole(fds[1], "=" + answer);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {false, "", "the child could not be started"};
  if (out.starts_with('!')) return {false, "", "cannot run without root's rights: " + out.substr(1)};
  if (!out.starts_with('=') || !WIFEXITED(status)) {
    return {true, "the child ended without an answer (wait status " + std::to_string(status) + ")", ""};
  }
  return {true, out.substr(1), ""};
}

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(DOVRIN_SOURCE_DIR) / "tests" / "fixtures" / name;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // A failed stat gives every permission bit, so a missing file does not pass for a private one.
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

ScopedUmask::ScopedUmask(unsigned mask) : saved_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(saved_); }

FreePort::FreePort() {
  fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int dual = 0;
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_addr = in6addr_any;
  socklen_t len = sizeof six;
  // IPV6_V6ONLY is switched off before the bind so that one socket takes the port for IPv4 too.
  // Port 0 lets the kernel choose, and getsockname tells which it chose. No listen follows; the
  // socket just occupies the port until the destructor closes it.
  if (fd_ >= 0 && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual) == 0 &&
      ::bind(fd_, reinterpret_cast<sockaddr*>(&six), len) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&six), &len) == 0) {
    port_ = ntohs(six.sin6_port);
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  // No IPv6 here: the IPv4 wildcard alone.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in four{};
  four.sin_family = AF_INET;
  four.sin_addr.s_addr = htonl(INADDR_ANY);
  len = sizeof four;
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&four), len) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&four), &len) == 0)
    port_ = ntohs(four.sin_port);
}

FreePort::~FreePort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dovrin_test
