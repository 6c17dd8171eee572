/*
 * Builds the process-wide record at start-up. GlobalState::init picks the log sinks, scans the
 * arguments for an action, ignores SIGPIPE, raises the open-files limit, sets up the locale and
 * the regex library, then finds the resources directory and binds the translations beside it. A
 * refused argument, a regex failure or an overlong path ends it with an error; a translation
 * failure is just logged. The order matters, because errors can be logged where the user asked
 * only once the sinks are set.
 */
#include "platform/global.h"

#include <libintl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/build_info.h"
#include "platform/identity.h"
#include "platform/locale.h"
#include "platform/path_join.h"
#include "platform/regex.h"

namespace halvane::global {

GlobalState state;

namespace {

// Indexed by the value of StartAction, so the order must match the enumeration exactly.
constexpr std::array<const char*, 18> kActionNames = {
    "version",     "help",          "list-fonts",     "list-keybinds",   "list-themes",
    "list-colors", "list-actions",  "ssh",            "ssh-cache",       "edit-config",
    "show-config", "explain-config", "validate-config", "show-face",      "crash-report",
    "wave",        "new-window",    "toggle-quick-terminal",
};

constexpr size_t kPathBuffer = 1024;

// base "/" sub "/" sentinel must fit the path buffer; the prefix up to `sub`
// when the whole path exists.
Result<std::optional<std::string>> maybe_dir(std::string_view base, std::string_view sub,
                                             std::string_view sentinel) {
  std::string prefix = join_path({base, sub});
  std::string full = join_path({prefix, sentinel});
  // The 1 is the terminating zero, so the longest path accepted has 1023 characters.
  if (full.size() + 1 > kPathBuffer) return Error::NoSpaceLeft;
  if (access(full.c_str(), F_OK) != 0) return std::optional<std::string>{};
  return std::optional<std::string>{prefix};
}

Status bind_translations(const std::string& resources) {
  size_t slash = resources.find_last_of('/');
  if (slash == std::string::npos) return Error::InvalidResourcesDir;
  // A directory right below the root keeps "/" as its parent. Otherwise the last part is cut off:
  // "/opt/halvane/res" gives "/opt/halvane" and so "/opt/halvane/locale".
  std::string parent = slash == 0 ? "/" : resources.substr(0, slash);
  std::string locale_dir = join_path({parent, "locale"});
  if (locale_dir.size() + 1 > kPathBuffer) return Error::OutOfMemory;
  if (!bindtextdomain(kEngineIdentifier, locale_dir.c_str())) return Error::OutOfMemory;
  return {};
}

}  // namespace

const char* start_action_name(StartAction action) { return kActionNames[static_cast<size_t>(action)]; }

std::optional<StartAction> start_action_from_name(std::string_view name) {
  // The bounds are the shortest and the longest name in the table, "ssh" and
  // "toggle-quick-terminal"; a longer action name needs a higher upper bound or it will not be
  // found.
  if (name.size() < 3 || name.size() > 21) return std::nullopt;
  for (size_t i = 0; i < kActionNames.size(); ++i) {
    if (name == kActionNames[i]) return static_cast<StartAction>(i);
  }
  return std::nullopt;
}

Result<std::optional<StartAction>> scan_start_action(std::span<const char* const> args) {
  std::optional<StartAction> found;
  bool help_pending = false;
  for (const char* raw : args) {
    if (!raw) continue;
    std::string_view arg(raw);
    // Wins at once, even over an action found earlier.
    if (arg == "--version") return std::optional{StartAction::version};
    // Before an action, "-e" ends the scan with no action and drops a pending help request. After
    // one it is skipped and the scan goes on, so a second "+" argument is still refused.
    if (arg == "-e") {
      if (!found) return std::optional<StartAction>{};
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      if (!found) help_pending = true;
      continue;
    }
    if (!arg.empty() && arg.front() == '+') {
      if (found) return Error::MultipleActions;
      found = start_action_from_name(arg.substr(1));
      if (!found) return Error::InvalidAction;
    }
  }
  // Help comes last: "--help +list-fonts" lists fonts.
  if (found) return found;
  if (help_pending) return std::optional{StartAction::help};
  return std::optional<StartAction>{};
}

Result<std::optional<std::string>> find_resources_dir_from(const std::string& executable) {
  std::string dir = executable;
  while (true) {
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) break;
    // The first pass strips the file name, and later ones climb a folder at a time.
    dir = slash == 0 ? "/" : dir.substr(0, slash);
    auto bundle = maybe_dir(dir, "Contents/Resources", kTerminfoEntry);
    // An overlong path ends the search even though a parent further up might fit.
    if (!bundle) return bundle.error();
    // The terminfo entry is what was tested; the "halvane" folder beside it is returned without a
    // check. From "/usr/bin/x", a hit at "/usr/share/terminfo" gives "/usr/share/halvane".
    if (*bundle) return std::optional{join_path({dir, "Contents/Resources", "halvane"})};
    auto share = maybe_dir(dir, "share", kTerminfoEntry);
    if (!share) return share.error();
    if (*share) return std::optional{join_path({dir, "share", "halvane"})};
    // The root is its own parent, so without this stop the loop would not end.
    if (dir == "/") break;
  }
  return std::optional<std::string>{};
}

Result<std::optional<std::string>> find_resources_dir() {
  const char* env = getenv("HALVANE_RESOURCES_DIR");
  if (env && *env) return std::optional<std::string>{env};

  char exe[kPathBuffer + 1];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  // readlink cuts a long target without telling, so a completely filled buffer counts as too long.
  // It also writes no terminating zero, hence the next line.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(exe) - 1) return std::optional<std::string>{};
  exe[n] = '\0';
  char real[PATH_MAX];
  if (!realpath(exe, real) || strlen(real) >= kPathBuffer) return std::optional<std::string>{};
  return find_resources_dir_from(real);
}

std::optional<OpenFilesLimit> raise_open_files_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    log::warn("os", "failed to query file handle limit, may limit max windows");
    return std::nullopt;
  }
  OpenFilesLimit before{limit.rlim_cur, limit.rlim_max};
  if (limit.rlim_cur >= limit.rlim_max) return before;

  uint64_t low, high;
  if (limit.rlim_max == RLIM_INFINITY) {
    low = limit.rlim_cur;
    high = 0x100000;
  } else {
    // With a finite maximum the first attempt is the maximum itself, and the loop ends after that
    // one try.
    low = high = limit.rlim_max;
  }
  // Binary search for the highest soft limit the kernel accepts; one try at least.
  do {
    uint64_t attempt = low + (high - low) / 2;
    struct rlimit next{attempt, limit.rlim_max};
    // An accepted attempt is in force at once and a refused one changes nothing, so no final call
    // is needed. From 1024 with no maximum, the first attempt is 1024 + (1048576 - 1024) / 2 =
    // 524800.
    if (setrlimit(RLIMIT_NOFILE, &next) == 0) {
      low = attempt;
    } else {
      high = attempt;
    }
  } while (low + 1 < high);
  return before;
}

Status GlobalState::init(std::span<const char* const> args) {
  // A repeated start-up rebuilds the record, releasing what the last one held.
  // The limit an earlier start-up recorded stays: the current one is already
  // the raised one, and children must get the original back.
  const std::optional<OpenFilesLimit> earlier_limit = open_files_limit;
  deinit();
  start_action.reset();
  log_sinks = log::kDefaultSinks;

  // The sinks come first so that a refused argument is reported where the
  // user asked lines to go.
  log_sinks = log::parse_sinks(getenv("HALVANE_LOG"));
  // openlog keeps the pointer and makes no copy, so the identifier must outlive the logging.
  if (log_sinks.syslog) openlog(kEngineIdentifier, LOG_PID, LOG_USER);

  auto action = scan_start_action(args);
  if (!action) {
    deinit();
    return action.error();
  }
  start_action = *action;

  struct sigaction ignore{};
  // Writing to a closed pipe or socket then fails with EPIPE and does not kill the process.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  log::info(nullptr, "halvane version=%s", build_info::version());
  log::info(nullptr, "halvane build optimize=%s", build_info::optimize());
  log::info(nullptr, "runtime=.none");
  log::info(nullptr, "font_backend=.freetype");
  log::info(nullptr, "renderer=renderer.generic.Renderer(renderer.OpenGL)");
  log::info(nullptr, "tarnel default backend=epoll");

  std::optional<OpenFilesLimit> before = raise_open_files_limit();
  open_files_limit = earlier_limit ? earlier_limit : before;

  locale::ensure_locale();

  if (Status onig = regex::initialize_library(); !onig) {
    deinit();
    return onig.error();
  }

  auto resources = find_resources_dir();
  if (!resources) {
    deinit();
    return resources.error();
  }
  resources_path = std::move(*resources);

  if (resources_path) {
    if (Status bound = bind_translations(*resources_path); !bound) {
      log::warn(nullptr, "failed to init i18n, translations will not be available err=error.%s",
                error_name(bound.error()));
    }
  }
  return {};
}

// The open-files limit is left alone on purpose: after a failed start-up a retry still needs the
// original value, as the current limit is already raised.
void GlobalState::deinit() { resources_path.reset(); }

}  // namespace halvane::global
