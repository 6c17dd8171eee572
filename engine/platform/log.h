// Scoped engine logging to standard error and syslog(3). Lines are never
// buffered between calls or retried: logging never fails what logs. A line
// for the system log while no log daemon listens on its socket (a container,
// a minimal system) goes to standard error instead, so that it is not lost.
#pragma once

#include <cstdarg>
#include <string>

namespace halvane::log {

enum class Level { error, warning, info };

// Which sinks receive lines. Both off until start-up chose them.
struct Sinks {
  bool stderr = false;
  bool syslog = false;

  bool operator==(const Sinks&) const = default;
};

// The sinks start-up uses when HALVANE_LOG is unset: the system log only.
inline constexpr Sinks kDefaultSinks{.stderr = false, .syslog = true};

// Sinks for a HALVANE_LOG value (null: unset). A boolean turns both on or off;
// otherwise a comma list of "stderr" and "syslog" (also "macos"), each
// optionally "no-", applied to the defaults; any other item gives the defaults.
Sinks parse_sinks(const char* value);

// One line at `level` in `scope` (null: the default scope). Under a budget
// (platform/log_budget.h) the format is the message it counts.
void write(Level level, const char* scope, const char* format, ...) __attribute__((format(printf, 3, 4)));
void vwrite(Level level, const char* scope, const char* format, va_list args);
// The same, counted as the message `key` (a string literal): for helpers
// whose one format carries the fixed text of several messages.
void write_as(const char* key, Level level, const char* scope, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void vwrite_as(const char* key, Level level, const char* scope, const char* format, va_list args);

#define HALVANE_LOG_LEVEL_FN(fn, lvl)                                                    \
  inline void fn(const char* scope, const char* format, ...) __attribute__((format(printf, 2, 3))); \
  inline void fn(const char* scope, const char* format, ...) {                          \
    va_list args;                                                                        \
    va_start(args, format);                                                              \
    vwrite(Level::lvl, scope, format, args);                                             \
    va_end(args);                                                                        \
  }
HALVANE_LOG_LEVEL_FN(err, error)
HALVANE_LOG_LEVEL_FN(warn, warning)
HALVANE_LOG_LEVEL_FN(info, info)
#undef HALVANE_LOG_LEVEL_FN

// The syslog(3) call behind the system-log sink; tests replace it to see the
// priority and text of each line. Null restores the real call. A replaced
// writer always reaches its log.
using SyslogWriter = void (*)(int priority, const char* text);
void set_syslog_writer(SyslogWriter writer);

// The socket through which the real call reaches the log daemon; tests point
// it at one of their own. Null restores the system's (/dev/log).
void set_syslog_socket(const char* path);

// The syslog(3) priority of a level.
int syslog_priority(Level level);

}  // namespace halvane::log
