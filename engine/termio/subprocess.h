// The prepared child of one surface: its environment, argument vector and
// working directory, built before the I/O thread exists; later its pty and
// running process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/command_values.h"
#include "config/enums.h"
#include "platform/error.h"
#include "termio/env_map.h"
#include "termio/size.h"

namespace halvane::termio {

// The inputs of the preparation, filled by the surface from its configuration.
struct ExecConfig {
  std::optional<config::Command> command;  // none: the shell command "sh"
  EnvMap env;
  std::vector<std::pair<std::string, std::string>> env_pairs;
  std::optional<std::string> working_directory;
  std::optional<std::string> resources_dir;
  std::string term = "xterm-halvane";
  config::ShellIntegration shell_integration = config::ShellIntegration::detect;
  config::ShellIntegrationFeatures shell_integration_features;
  std::optional<bool> cursor_blink;
};

// How a child is ended, by the quit's stop and by a closing terminal alike:
// the hang-up first, SIGTERM once it had this long, SIGKILL after that.
inline constexpr int64_t kTermAfterMs = 300;
inline constexpr int64_t kKillAfterMs = 600;

struct Pty {
  int master = -1;
  int slave = -1;
};

class Subprocess {
 public:
  static Result<Subprocess> init(ExecConfig config);

  Subprocess() = default;
  Subprocess(Subprocess&&) = default;
  Subprocess& operator=(Subprocess&&) = default;

  // Ends the child: hang-up to its process group, then, for a child that
  // ignores it, SIGTERM and at last SIGKILL; returns once it was reaped (or
  // after a bounded wait). Does nothing without a child.
  void stop();
  // What a terminal that closes does to its session: `sig` (SIGHUP, then for
  // a child that ignores it SIGTERM and SIGKILL) to the child's process group
  // and to the pty's foreground job, whose exit is then reported as any
  // other. Does nothing without a child.
  void signal_session(int sig);

  std::optional<std::string> cwd;
  std::optional<EnvMap> env;
  std::vector<std::string> args;
  std::optional<Pty> pty;
  std::optional<pid_t> pid;  // the started child, until stop
  PixelSize screen_size{1, 1};
  GridSize grid_size{0, 0};
};

// The directory part of a path: trailing slashes ignored, "/" for a path
// whose only slash leads, empty without a slash.
std::string parent_dir(std::string_view path);

// HALVANE_SHELL_FEATURES for the flags, empty when none is set.
std::string shell_features(const config::ShellIntegrationFeatures& features, std::optional<bool> cursor_blink);

}  // namespace halvane::termio
