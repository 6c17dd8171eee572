#include "platform/passwd.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/log.h"

namespace halvane::passwd {

// Looks up the real user with getpwuid_r and copies the fields out; default_shell uses the result
// and falls back to "sh".
Entry get() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[1024];
  int code = getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found);
  if (code != 0) {
    log::warn("passwd", "error retrieving pw entry code=%d", code);
    return {};
  }
  // A missing entry is no error code: the call returns 0 and leaves this null.
  if (!found) {
    log::warn("passwd", "no pw entry to detect default shell, will default to 'sh'");
    return {};
  }
  // The fields point into the local buffer, so they are copied before it goes.
  Entry entry;
  if (pw.pw_shell) entry.shell = pw.pw_shell;
  if (pw.pw_dir) entry.home = pw.pw_dir;
  if (pw.pw_name) entry.name = pw.pw_name;
  return entry;
}

std::string default_shell() {
  Entry entry = get();
  if (entry.shell && !entry.shell->empty()) return *entry.shell;
  return "sh";
}

}  // namespace halvane::passwd
