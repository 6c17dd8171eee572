#include "commands/docker/docker.h"

#include <chrono>
#include <optional>
#include <string_view>

#include "commands/git/tool_run.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel {
namespace {

constexpr const char* kListingFormat =
    "{{.ID}}\t{{.Name}}\t{{.Image}}\t{{.Status}}\t{{.State}}\t{{.Ports}}";

// Starting or stopping services may pull images and wait for containers to
// stop, which takes minutes; the commands that only look take seconds.
constexpr std::chrono::milliseconds kChangeDeadline = std::chrono::minutes(10);

// docker compose <args> in `path`. Throws AppError::io when docker cannot be
// started, AppError::other when it does not finish by the deadline.
tools::ToolOutput compose(const std::string& path, std::vector<std::string> args,
                          std::chrono::milliseconds deadline = kToolDeadline) {
  const std::string what = "docker compose " + args.front();
  args.insert(args.begin(), {"docker", "compose"});
  tools::ToolOutput run = tools::run_tool(args, path, deadline);
  if (run.overran) throw AppError::other(tools::overran_text(what, deadline));
  return run;
}

std::string joined_output(const tools::ToolOutput& run) {
  return utf8_lossy(run.out) + utf8_lossy(run.err);
}

bool said(const tools::ToolOutput& run, std::initializer_list<std::string_view> phrases) {
  for (const std::string_view phrase : phrases) {
    if (run.out.find(phrase) != std::string::npos || run.err.find(phrase) != std::string::npos) return true;
  }
  return false;
}

// Why docker did not reach its daemon, as the page names it; none when the
// failure was something else. Docker's clients of several years word it so.
std::optional<std::string_view> daemon_unreachable(const tools::ToolOutput& run) {
  // The socket is there, but only for root and the docker group.
  if (said(run, {"permission denied while trying to connect to the "})) return kDockerRefused;
  if (said(run, {"Cannot connect to the Docker daemon", "failed to connect to the docker API",
                 "Is the docker daemon running?"})) {
    return kDockerNotRunning;
  }
  return std::nullopt;
}

// A docker client without its Compose plugin reads "compose" as no command and
// prints its own usage text, which tells the user nothing: ask the plugin for
// its version to tell that case apart.
bool compose_plugin_missing(const std::string& path) {
  try {
    return !compose(path, {"version"}).succeeded();
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::Io) return false;
    throw;
  }
}

// A compose command that exited non-zero: the daemon's refusal or absence,
// the missing plugin, or else docker's standard error unchanged.
[[noreturn]] void compose_failed(const std::string& path, const tools::ToolOutput& run) {
  if (const auto why = daemon_unreachable(run)) throw AppError::other(std::string(*why));
  if (compose_plugin_missing(path)) throw AppError::other(kComposeMissing);
  throw AppError::other(utf8_lossy(run.err));
}

std::string compose_or_fail(const std::string& path, std::vector<std::string> args) {
  const tools::ToolOutput run = compose(path, std::move(args), kChangeDeadline);
  if (!run.succeeded()) compose_failed(path, run);
  return joined_output(run);
}

}  // namespace

std::string docker_compose_up(const std::string& path) {
  return compose_or_fail(path, {"up", "-d"});
}

std::string docker_compose_down(const std::string& path) {
  return compose_or_fail(path, {"down"});
}

std::string docker_compose_logs(const std::string& path) {
  return joined_output(compose(path, {"logs", "--tail", "200", "--no-color"}));
}

std::vector<DockerContainer> list_docker_containers(const std::string& path) {
  const tools::ToolOutput run = compose(path, {"ps", "-a", "--orphans=false", "--format", kListingFormat});
  if (!run.succeeded()) compose_failed(path, run);
  return parse_container_listing(utf8_lossy(run.out));
}

bool check_docker_status() {
  tools::ToolOutput run;
  try {
    run = tools::run_tool({"docker", "info"});
  } catch (const AppError&) {
    return false;  // no docker client: nothing runs
  }
  if (run.overran) throw AppError::other(tools::overran_text("docker info", kToolDeadline));
  if (run.succeeded()) return true;
  if (daemon_unreachable(run) == kDockerRefused) throw AppError::other(std::string(kDockerRefused));
  return false;
}

std::vector<DockerContainer> parse_container_listing(const std::string& listing) {
  std::vector<DockerContainer> containers;
  std::string_view text = listing;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string fields[6];
    int count = 0;
    for (; count < 5; ++count) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields[count] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    if (count < 5) continue;  // fewer than six fields
    fields[5] = line;
    containers.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                          std::move(fields[3]), std::move(fields[4]), std::move(fields[5])});
  }
  return containers;
}

}  // namespace kavel
