/*
 * Formats log lines and hands them to the system log, standard error or both. The public write
 * functions end in vwrite_as, which reads the chosen sinks from the global state, asks the
 * thread's budget for a verdict and passes admitted lines to write_sinks. The system log is tried
 * first, since its result decides whether standard error must stand in. The writer and the socket
 * path are atomics, so they can be replaced while other threads log.
 */
#include "platform/log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/global.h"
#include "platform/log_budget.h"

namespace halvane::log {
namespace {

// The finished text goes in as an argument, since a percent sign in it would be taken for a
// conversion if it were the format.
void real_syslog(int priority, const char* text) { ::syslog(priority, "%s", text); }

std::atomic<SyslogWriter> syslog_writer{real_syslog};
// Holds the pointer, not a copy: a path given to set_syslog_socket must stay valid for as long as
// it is in use.
std::atomic<const char*> syslog_socket{_PATH_LOG};

// Whether a log daemon listens at `path`, on either kind of socket syslog(3)
// tries. Looked at for every line: the daemon may come and go.
bool daemon_listens(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its NUL. With the 108 bytes Linux has in sun_path, 107 characters are
  // the longest that fit.
  if (strlen(path) >= sizeof address.sun_path) return false;
  strcpy(address.sun_path, path);
  // Both types are tried because connecting with a type other than the listener's fails.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
  }
  return false;
}

// Lines from different threads never interleave on standard error; a thread
// that logs while it already writes (a nested formatter) does not deadlock.
std::recursive_mutex& stderr_lock() {
  // Created on first use, so a line logged while other static objects are still being constructed
  // finds the lock ready.
  static std::recursive_mutex lock;
  return lock;
}

const char* level_word(Level level) {
  switch (level) {
    case Level::error:
      return "error";
    case Level::warning:
      return "warning";
    case Level::info:
      return "info";
  }
  return "info";
}

std::string_view trim(std::string_view item) {
  while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
  while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
  return item;
}

// False when the line cannot reach the system log.
bool write_syslog(Level level, const char* scope, const char* format, va_list args) {
  // Loaded once, so that the check below and the call at the end use the same writer. Only the
  // real one needs a daemon.
  const SyslogWriter writer = syslog_writer.load();
  if (writer == real_syslog && !daemon_listens(syslog_socket.load())) return false;
  va_list measure;
  // Formatting uses up a va_list. It is needed for measuring, for writing and perhaps later for
  // standard error, so each pass works on its own copy.
  va_copy(measure, args);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return true;
  std::string text;
  if (scope) {
    text.append(scope);
    text.append(": ");
  }
  size_t prefix = text.size();
  // The extra byte holds the NUL that vsnprintf writes, and the last resize cuts it off. Scope
  // "os_locale" makes a prefix of 11; with a 5-character message the string grows to 17 and ends
  // at 16.
  text.resize(prefix + static_cast<size_t>(length) + 1);
  va_list copy;
  va_copy(copy, args);
  int written = vsnprintf(text.data() + prefix, static_cast<size_t>(length) + 1, format, copy);
  va_end(copy);
  if (written < 0) return true;
  text.resize(prefix + static_cast<size_t>(written));
  writer(syslog_priority(level), text.c_str());
  return true;
}

void write_stderr(Level level, const char* scope, const char* format, va_list args) {
  std::lock_guard lock(stderr_lock());
  // Each part is written only if the one before succeeded. The flush happens in any case and still
  // under the lock, so a line is out before another thread starts its own.
  bool ok = fputs(level_word(level), ::stderr) >= 0;
  if (ok && scope) ok = fprintf(::stderr, "(%s)", scope) >= 0;
  if (ok) ok = fputs(": ", ::stderr) >= 0;
  if (ok) {
    va_list copy;
    va_copy(copy, args);
    ok = vfprintf(::stderr, format, copy) >= 0;
    va_end(copy);
  }
  if (ok) fputc('\n', ::stderr);
  fflush(::stderr);
  // Clears the error mark a failed write leaves on the stream, so that other users of standard
  // error do not see it.
  clearerr(::stderr);
}

}  // namespace

Sinks parse_sinks(const char* value) {
  if (!value) return kDefaultSinks;
  std::string_view text(value);
  if (text == "1" || text == "t" || text == "T" || text == "true") return {.stderr = true, .syslog = true};
  if (text == "0" || text == "f" || text == "F" || text == "false") return {.stderr = false, .syslog = false};

  // Items change the defaults one by one: "stderr" leaves both sinks on, while "stderr,no-syslog"
  // leaves standard error alone.
  Sinks sinks = kDefaultSinks;
  while (true) {
    size_t comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    bool on = true;
    if (item.starts_with("no-")) {
      on = false;
      item.remove_prefix(3);
    }
    if (item == "stderr") {
      sinks.stderr = on;
    } else if (item == "syslog" || item == "macos") {
      sinks.syslog = on;
    } else {
      // Discards what earlier items switched, so "stderr,bogus" yields the plain defaults. An
      // empty item, as after a trailing comma, has the same effect.
      return kDefaultSinks;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return sinks;
}

int syslog_priority(Level level) {
  switch (level) {
    case Level::error:
      return LOG_ERR;
    case Level::warning:
      return LOG_WARNING;
    case Level::info:
      return LOG_INFO;
  }
  return LOG_INFO;
}

void set_syslog_writer(SyslogWriter writer) { syslog_writer.store(writer ? writer : real_syslog); }

void set_syslog_socket(const char* path) { syslog_socket.store(path ? path : _PATH_LOG); }

namespace {

void write_sinks(Sinks sinks, Level level, const char* scope, const char* format, va_list args) {
  const bool lost = sinks.syslog && !write_syslog(level, scope, format, args);
  // One call covers both reasons, so a line that was lost and also wanted on standard error
  // appears there once.
  if (sinks.stderr || lost) write_stderr(level, scope, format, args);
}

void write_sinks_f(Sinks sinks, Level level, const char* scope, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void write_sinks_f(Sinks sinks, Level level, const char* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_sinks(sinks, level, scope, format, args);
  va_end(args);
}

}  // namespace

void vwrite_as(const char* key, Level level, const char* scope, const char* format, va_list args) {
  const Sinks sinks = global::state.log_sinks;
  // Tested ahead of the budget, so that lines no sink would receive do not use up its allowance.
  if (!sinks.syslog && !sinks.stderr) return;
  Budget::Verdict verdict = Budget::Verdict::write;
  if (Budget* budget = current_budget()) verdict = budget->admit(level, scope, key);
  if (verdict == Budget::Verdict::drop) return;
  write_sinks(sinks, level, scope, format, args);
  if (verdict == Budget::Verdict::write_and_stop) {
    // Goes straight to the sinks: through write it would be counted by the budget as a message of
    // its own. The key is printed as it stands, with its conversions unexpanded.
    write_sinks_f(sinks, level, scope, "repeated too often: dropping further lines like \"%s\"", key);
  }
}

void write_as(const char* key, Level level, const char* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite_as(key, level, scope, format, args);
  va_end(args);
}

void vwrite(Level level, const char* scope, const char* format, va_list args) {
  // The format's address serves as the key, so lines from one format count together whatever their
  // arguments.
  vwrite_as(format, level, scope, format, args);
}

void write(Level level, const char* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite(level, scope, format, args);
  va_end(args);
}

}  // namespace halvane::log
