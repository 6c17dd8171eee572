/*
 * Applies recorded configuration steps to a record again, and uses that to lay a theme beneath the
 * user's settings. apply_theme picks the name for the current light or dark state and opens the
 * file; merge_theme loads it into a fresh record, replays the user's steps over it and puts the
 * result in place of the original. Conditional steps are judged against the target's own state, so
 * that state must be set before anything is loaded or replayed. Theme problems are added as
 * diagnostics, not returned.
 */
#include "config/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/args.h"
#include "config/file_load.h"
#include "platform/file_kind.h"
#include "platform/global.h"
#include "platform/log.h"
#include "platform/os_dirs.h"
#include "platform/path_join.h"

namespace halvane::config {

namespace {

// Gives the current value as the word that conditions are written with. A key other than theme is
// answered with the operating system.
std::string state_text(const ConditionalState& state, Condition::Key key) {
  if (key == Condition::Key::theme) return state.theme == ConditionalState::Theme::dark ? "dark" : "light";
  switch (state.os) {
    case ConditionalState::Os::macos: return "macos";
    case ConditionalState::Os::linux_: return "linux";
    case ConditionalState::Os::freebsd: return "freebsd";
    case ConditionalState::Os::windows: return "windows";
    case ConditionalState::Os::ios: return "ios";
    case ConditionalState::Os::other: return "other";
  }
  return "other";
}

// The conditions are joined by "and", so an empty list holds.
bool conditions_hold(const ConditionalState& state, const std::vector<Condition>& conditions) {
  for (const auto& c : conditions) {
    bool equal = state_text(state, c.key) == c.value;
    // An operator other than equal is taken as "not equal". With a dark state, "theme not equal
    // light" compares false on both sides and passes.
    if (equal != (c.op == Condition::Op::equal)) return false;
  }
  return true;
}

void add_plain(Config& config, std::string message) {
  Diagnostic d;
  d.message = std::move(message);
  config._diagnostics.items.push_back(std::move(d));
}

// Records the argument before applying it and ignores the result, so a rejected argument still
// remains among the target's steps and is tried again in a later replay.
void apply_recorded(Config& target, const std::string& arg) {
  ReplayStep step;
  step.arg = arg;
  target._replay_steps.push_back(std::move(step));
  (void)apply_argument(target, arg);
}

// Opens without blocking on a FIFO; -1 with errno set otherwise.
int open_theme(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

// The theme file's values go under the user's: load it into a fresh record,
// make its steps conditional on the variant, then replay the user's steps.
void merge_theme(Config& config, int fd, const std::string& path) {
  struct stat st;
  // Asks the open descriptor, not the path, so the check concerns the very file that is read
  // below.
  if (fstat(fd, &st) != 0) {
    add_plain(config, "not reading theme from \"" + path + "\": error." + errno_name(errno));
    return;
  }
  // A successful open is not enough: a directory or a FIFO can be opened for reading too.
  if (!S_ISREG(st.st_mode)) {
    add_plain(config, "not reading theme from \"" + path + "\": it is a " + file_kind_name(st.st_mode));
    return;
  }
  // Non-blocking mode was only needed for the open, so reads go back to normal.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Config merged;
  // Must come before the load and the replay, which would otherwise judge conditions against a
  // default state.
  merged._conditional_state = config._conditional_state;
  load_theme_fd(merged, fd, path);
  std::string variant = state_text(config._conditional_state, Condition::Key::theme);
  for (auto& step : merged._replay_steps) {
    // Steps from the marker onwards keep their kind and get no theme condition.
    if (step.kind == ReplayStep::Kind::command_marker) break;
    // A plain step passes through both tests: it turns conditional here and receives the variant
    // below. A step that already had conditions keeps them and must meet the variant as well.
    if (step.kind == ReplayStep::Kind::arg) step.kind = ReplayStep::Kind::conditional_arg;
    if (step.kind == ReplayStep::Kind::conditional_arg)
      step.conditions.insert(step.conditions.begin(), Condition{Condition::Key::theme, Condition::Op::equal, variant});
  }
  // Runs after the theme, so the user's setting wins where both set the same single value. config
  // must stay whole until this is done, since its steps are the input.
  replay(merged, config._replay_steps);
  config = std::move(merged);
}

}  // namespace

// The steps must not be the target's own list: applying one appends to that list, which may move
// its storage and leave the span dangling.
void replay(Config& target, std::span<const ReplayStep> steps) {
  for (const auto& step : steps) {
    switch (step.kind) {
      case ReplayStep::Kind::arg:
        apply_recorded(target, step.arg);
        break;
      case ReplayStep::Kind::conditional_arg:
        if (conditions_hold(target._conditional_state, step.conditions)) apply_recorded(target, step.arg);
        break;
      case ReplayStep::Kind::expand:
        expand_paths(target, step.path.empty() ? nullptr : &step.path);
        break;
      case ReplayStep::Kind::diagnostic:
        target._diagnostics.items.push_back(step.diagnostic);
        break;
      case ReplayStep::Kind::command_marker:
        break;
    }
  }
}

// The order is the search order: the user's directory comes before the installed resources. A
// directory that cannot be determined is left out.
std::vector<std::string> theme_locations() {
  std::vector<std::string> out;
  auto xdg = os::xdg_dir(os::XdgKind::config);
  if (xdg.ok()) out.push_back(join_path({xdg.value(), "halvane", "themes"}));
  auto resources = global::find_resources_dir();
  if (resources.ok() && resources.value()) out.push_back(join_path({*resources.value(), "themes"}));
  return out;
}

void apply_theme(Config& config) {
  if (!config.theme) return;
  // A copy, because merge_theme replaces config while name still refers to the theme.
  const Theme theme = *config.theme;
  bool pair = theme.light != theme.dark;
  const std::string& name =
      config._conditional_state.theme == ConditionalState::Theme::dark ? theme.dark : theme.light;

  if (name.starts_with("/")) {
    int fd = open_theme(name);
    if (fd < 0) {
      std::string message = "failed to load theme from the path \"" + name + "\"";
      if (errno != ENOENT) message += std::string(": error.") + errno_name(errno);
      add_plain(config, message);
    } else {
      merge_theme(config, fd, name);
      ::close(fd);
    }
  } else if (name.find('/') != std::string::npos) {
    add_plain(config, "theme \"" + name + "\" cannot include path separators unless it is an absolute path");
  } else {
    auto locations = theme_locations();
    bool found = false;
    for (const auto& dir : locations) {
      std::string path = join_path({dir, name});
      int fd = open_theme(path);
      // Only a missing file moves the search on. Another error, such as denied permission, is
      // reported and ends it, so a theme of the same name further down does not quietly take its
      // place.
      if (fd < 0 && errno == ENOENT) continue;
      found = true;
      if (fd < 0) {
        add_plain(config, "failed to load theme \"" + name + "\" from the file \"" + path + "\": error." +
                              errno_name(errno));
      } else {
        merge_theme(config, fd, path);
        ::close(fd);
      }
      break;
    }
    if (!found) {
      for (const auto& dir : locations)
        add_plain(config, "theme \"" + name + "\" not found, tried path \"" + join_path({dir, name}) + "\"");
    }
  }

  // Comes after the merge, which replaces the whole record and would discard these changes. With
  // different light and dark names the result depends on the state, so the theme bit is set; the
  // window theme is changed only if it is still auto.
  if (pair) {
    if (config.window_theme == WindowTheme::auto_) config.window_theme = WindowTheme::system;
    config._conditional_set.bits |= ConditionalSet::kTheme;
  }
}

}  // namespace halvane::config
