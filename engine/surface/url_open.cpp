#include "surface/url_open.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/thread.h"
#include "platform/utf8_decode.h"

extern char** environ;

namespace halvane::surface {
namespace {

constexpr const char* kOpener = "xdg-open";

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path of a file URL on this machine, percent escapes decoded; empty
// when the URL names another host or is malformed.
std::string local_file_url_path(std::string_view url) {
  std::string_view rest = url.substr(7);  // after "file://"
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || host != name) return {};
  }
  std::string path;
  for (size_t i = slash; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
      const int low = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
      if (high < 0 || low < 0) return {};
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

bool ends_with_no_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && starts_with_no_case(text.substr(text.size() - suffix.size()), suffix);
}

// What the desktop would take for a launcher: the names and the first bytes
// by which it recognises a desktop entry (shared-mime-info's
// application/x-desktop).
bool is_desktop_entry(const std::string& path) {
  for (std::string_view suffix : {".desktop", ".kdelnk"}) {
    if (ends_with_no_case(path, suffix)) return true;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[64];
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n <= 0) return false;
  const std::string_view text(head, static_cast<size_t>(n));
  const size_t entry = text.find("[Desktop Entry]");
  return (entry != std::string_view::npos && entry <= 32) || text.starts_with("[Desktop Action") ||
         text.starts_with("[KDE Desktop Entry]");
}

// A local file that exists and that opening cannot run: no program (any
// execute bit on a file that is not a folder) and no desktop entry, by its
// own name or the name it links to.
bool may_open_file(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return false;
  if (is_desktop_entry(path)) return false;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return false;
  return !is_desktop_entry(resolved);
}

// Text an opener can take whole: UTF-8 without control characters.
bool is_clean_text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto cp = decode_utf8(text, i);
    if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return false;
  }
  return true;
}

// Logs what the opener writes to standard error, line by line, then reaps it.
void wait_for_opener(pid_t pid, int stderr_fd) {
  std::string line;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(stderr_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        log::warn("os-open", "open stderr=%s", line.c_str());
        line.clear();
      } else {
        line += buffer[i];
        // A very long line is logged in pieces of the read buffer's size.
        if (line.size() == sizeof buffer) {
          log::warn("os-open", "open stderr=%s", line.c_str());
          line.clear();
        }
      }
    }
  }
  if (!line.empty()) log::warn("os-open", "open stderr=%s", line.c_str());
  close(stderr_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool is_openable_target(std::string_view url) {
  if (url.empty() || url.front() == '-' || !is_clean_text(url)) return false;
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (starts_with_no_case(url, scheme)) {
      return url.size() > scheme.size() && url.find_first_of(" \t") == std::string_view::npos;
    }
  }
  if (starts_with_no_case(url, "file://")) return may_open_file(local_file_url_path(url));
  if (url.front() == '/') return may_open_file(std::string(url));
  return false;
}

std::string file_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || std::strchr("/-._~!$&'()*+,;=:@", b) != nullptr) {
      url += c;
    } else {
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 15];
    }
  }
  return url;
}

Status spawn_opener(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error::InvalidArgument;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Error::SystemResources;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int code = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (code != 0) {
    close(pipe_fds[0]);
    return code == ENOENT ? Error::FileNotFound : Error::Unexpected;
  }

  const int stderr_fd = pipe_fds[0];
  auto waiter = os::Thread::spawn("url-waiter", [pid, stderr_fd] { wait_for_opener(pid, stderr_fd); });
  if (!waiter) {
    // No thread to reap it: do it here rather than leave a zombie.
    wait_for_opener(pid, stderr_fd);
    return waiter.error() == Error::SystemResources ? Error::SystemResources : Error::Unexpected;
  }
  waiter->detach();
  return {};
}

Status open_url(const OpenUrlRequest& request, const HostOpenUrl& host, const OpenerSpawn& spawn) {
  if (!is_openable_target(request.url)) {
    log::warn("surface",
              "refusing to open url: only http, https, mailto and existing local files that run nothing are opened");
    return Error::InvalidArgument;
  }
  if (host) {
    // The host has checks of its own; what it refuses no opener of ours runs.
    if (host(request)) return {};
    log::warn("surface", "apprt refused to open the URL; not opening it");
    return Error::AccessDenied;
  }
  log::warn("surface", "apprt did not handle open URL action, falling back to default opener");
  // The desktop opener picks the handler from the file itself, so text and
  // HTML need no flag of their own.
  return spawn({kOpener, std::string(request.url)});
}

}  // namespace halvane::surface
