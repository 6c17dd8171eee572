/*
 * Turns a loaded record into the one the engine runs with: the theme comes in first, then gaps are
 * filled from other settings, the host, the environment or the user database, and numbers are
 * brought into range. `finalize` edits the record in place, while `change_conditional_state`
 * replays the recorded steps into a new record and finalises that one. The host's double-click
 * interval and shell are shared by the whole process, so they have to be set before `finalize`
 * reads them.
 */
#include "config/finalize.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "config/replay.h"
#include "platform/log.h"
#include "platform/os_dirs.h"
#include "platform/passwd.h"

namespace halvane::config {

namespace {

std::atomic<uint32_t> desktop_double_click_ms{0};

// The checks run from strongest to weakest. A launch source of "app" or process 1 as parent
// settles it as no; after that, either a non-empty TERM_PROGRAM or an argument count of at least 2
// is enough for yes.
bool started_from_command_line(const LaunchFacts& launch) {
  const char* source = getenv("HALVANE_MAC_LAUNCH_SOURCE");
  if (source && strcmp(source, "app") == 0) return false;
  if (getppid() == 1) return false;
  const char* term_program = getenv("TERM_PROGRAM");
  if ((!term_program || !*term_program) && launch.arg_count < 2) return false;
  return true;
}

template <typename T>
T clamp_or_low(T value, T low, T high) {
  // NaN fails both comparisons below and would come out unchanged, so it is sent to the low end
  // first: an opacity of NaN becomes 0.15.
  if (std::isnan(value)) return low;
  return value < low ? low : value > high ? high : value;
}

// Right-hand bits alone count, so a source such as left_shift answers false and is not moved by
// `finalize`.
bool names_side(const RemapSet::Entry& entry) {
  return entry.source.bits & (Mods::shift_right | Mods::ctrl_right | Mods::alt_right | Mods::super_right);
}

}  // namespace

void set_desktop_double_click_interval(uint32_t milliseconds) {
  // Relaxed order is enough because the number stands alone and no other data is published with
  // it.
  desktop_double_click_ms.store(milliseconds, std::memory_order_relaxed);
}

namespace {
std::mutex default_shell_mutex;
std::string default_shell_path;

// Returns a copy made under the lock, so a later `set_default_shell` cannot change the text while
// a caller uses it.
std::string default_shell() {
  std::lock_guard lock(default_shell_mutex);
  return default_shell_path;
}
}  // namespace

void set_default_shell(const std::string& path) {
  std::lock_guard lock(default_shell_mutex);
  default_shell_path = path;
}

void finalize_working_directory(WorkingDirectory& wd) {
  if (wd.tag != WorkingDirectory::Tag::path || wd.path.size() < 2 || !wd.path.starts_with("~/")) return;
  auto home = os::home_dir();
  if (!home.ok() || !home.value()) {
    log::warn("config", "error expanding home directory for working-directory path=%s: error.HomeDetectionFailed",
              wd.path.c_str());
    return;
  }
  // Dropping just the "~" keeps the slash: "~/projects" under "/home/u" gives "/home/u/projects".
  // When the home folder is unknown or the result exceeds 1024 bytes, the value stays unexpanded.
  std::string result = *home.value() + wd.path.substr(1);
  if (result.size() > 1024) {
    log::warn("config", "error expanding home directory for working-directory path=%s: error.BufferTooSmall",
              wd.path.c_str());
    return;
  }
  wd.path = result;
}

void finalize(Config& c, const LaunchFacts& launch) {
  // Has to come first: a theme may set the font family that is copied below.
  apply_theme(c);

  bool from_cli = started_from_command_line(launch);

  if (!c.font_family.list.empty()) {
    for (auto* family : {&c.font_family_bold, &c.font_family_italic, &c.font_family_bold_italic})
      if (family->list.empty()) *family = c.font_family;
  }

  if (c.term.empty()) c.term = "xterm-halvane";

  using WD = WorkingDirectory;
  WD wd = c.working_directory ? *c.working_directory : WD{from_cli ? WD::Tag::inherit : WD::Tag::home, {}};
  bool home = wd.tag == WD::Tag::home;
  // `done` means the user database is not needed. A wanted home folder keeps it false even when a
  // command is known, since the folder's path is read from there.
  bool done = c.command && !home;
  if (const std::string shell = default_shell(); !done && !c.command && !shell.empty()) {
    log::info("config", "default shell source=host value=%s", shell.c_str());
    c.command = Command{Command::Tag::shell, {}, shell};
    done = !home;
  }
  if (!done && !c.command && from_cli) {
    if (const char* shell = getenv("SHELL")) {
      log::info("config", "default shell source=env value=%s", shell);
      c.command = Command{Command::Tag::shell, {}, shell};
      done = !home;
    }
  }
  if (!done) {
    if (c.command && home) log::info("config", "shell src=config value=%s", command_log_form(*c.command).c_str());
    passwd::Entry entry = passwd::get();
    if (!c.command && entry.shell) {
      log::info("config", "default shell src=passwd value=%s", entry.shell->c_str());
      c.command = Command{Command::Tag::shell, {}, *entry.shell};
    }
    if (home) {
      if (entry.home) {
        log::info("config", "default working directory src=passwd value=%s", entry.home->c_str());
        wd = WD{WD::Tag::path, *entry.home};
      } else {
        wd = WD{WD::Tag::inherit, {}};
      }
    }
  }
  if (!c.command) log::warn("config", "no default shell found, will default to using sh");
  // Runs after the choice above so that a configured "~/" path is expanded before it is stored.
  finalize_working_directory(wd);
  c.working_directory = wd;

  if (c.click_repeat_interval == 0) {
    c.click_repeat_interval = desktop_double_click_ms.load(std::memory_order_relaxed);
    if (c.click_repeat_interval == 0) {
      log::err("os", "desktop double-click interval not known. Can't get click interval.");
      c.click_repeat_interval = 500;
    }
  }

  c.mouse_scroll_multiplier.precision = clamp_or_low(c.mouse_scroll_multiplier.precision, 0.01, 10000.0);
  c.mouse_scroll_multiplier.discrete = clamp_or_low(c.mouse_scroll_multiplier.discrete, 0.01, 10000.0);
  c.unfocused_split_opacity = clamp_or_low(c.unfocused_split_opacity, 0.15, 1.0);
  c.minimum_contrast = clamp_or_low(c.minimum_contrast, 1.0, 21.0);

  // Zero passes untouched; a width of 1 to 9 becomes 10 and a height of 1 to 3 becomes 4.
  if (c.window_width >= 1 && c.window_width < 10) c.window_width = 10;
  if (c.window_height >= 1 && c.window_height < 4) c.window_height = 4;

  // An empty list is fine: nothing to remove.
  if (!c.link_url && !c.link.links.empty()) c.link.links.erase(c.link.links.begin());

  if (c.quit_after_last_window_closed_delay && c.quit_after_last_window_closed_delay->ns < 5000000000ull) {
    log::warn("config",
              "quit-after-last-window-closed-delay is set to a very short value (%s), which might cause problems",
              format_duration(*c.quit_after_last_window_closed_delay).c_str());
  }

  if (!c.auto_update_channel) c.auto_update_channel = AutoUpdateChannel::tip;
  c.faint_opacity = clamp_or_low(c.faint_opacity, 0.0, 1.0);

  auto& remaps = c.key_remap.entries;
  // Moves each right-hand entry to index 0, so these end up in reverse order while the others keep
  // theirs: L1, R1, L2, R2 becomes R2, R1, L1, L2. The move shifts only entries before `i`, so
  // none is skipped.
  for (size_t i = 1; i < remaps.size(); i++) {
    if (!names_side(remaps[i])) continue;
    for (size_t j = i; j > 0; j--) std::swap(remaps[j], remaps[j - 1]);
  }
}

std::optional<Config> change_conditional_state(const Config& config, ConditionalState state,
                                               const LaunchFacts& launch) {
  bool theme_changed = (config._conditional_set.bits & ConditionalSet::kTheme) &&
                       state.theme != config._conditional_state.theme;
  bool os_changed = (config._conditional_set.bits & ConditionalSet::kOs) && state.os != config._conditional_state.os;
  if (!theme_changed && !os_changed) return std::nullopt;
  Config fresh;
  // The state goes in before anything is loaded, so that `finalize` picks the theme for it.
  fresh._conditional_state = state;
  replay(fresh, config._replay_steps);
  finalize(fresh, launch);
  return fresh;
}

}  // namespace halvane::config
