#pragma once
// The page's Docker tab: Compose up/down/logs and the container listing of a
// project folder, and whether Docker answers at all. Each runs the docker
// client once and waits for it, up to a deadline: ten minutes for up and
// down, which may pull images, a few seconds for the rest.

#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace kavel {

// The daemon's states the page tells apart, in the words it shows.
inline constexpr std::string_view kDockerNotRunning = "Docker is not running";
inline constexpr std::string_view kDockerRefused = "Docker refuses this account (add it to the docker group)";
inline constexpr const char* kComposeMissing =
    "Docker Compose is not installed: this docker client has no \"compose\" command "
    "(install the Docker Compose plugin, docker-compose-plugin)";

// "docker compose up -d" in `path`: standard output then standard error.
// Throws AppError::io when docker cannot be started (or `path` is no folder),
// AppError::other when it exits non-zero: kDockerRefused or kDockerNotRunning
// when it did not reach the daemon, kComposeMissing when docker has no
// Compose plugin, docker's standard error otherwise; or with a text saying it
// was stopped when it did not finish by its deadline.
std::string docker_compose_up(const std::string& path);

// "docker compose down" in `path`; results and errors as docker_compose_up.
std::string docker_compose_down(const std::string& path);

// The last 200 log lines of the services, whatever docker's exit status.
// Throws AppError::io when docker cannot be started, AppError::other when it
// did not finish by its deadline.
std::string docker_compose_logs(const std::string& path);

// The project's containers in the order docker lists them. A listing that
// failed is an error, never an empty list: thrown as docker_compose_up does.
std::vector<DockerContainer> list_docker_containers(const std::string& path);

// "docker info" started and ended in time with status 0: true; docker not
// installed, or its daemon not running: false. Throws AppError::other with
// kDockerRefused when the daemon refuses this account, or with a text saying
// docker was stopped when it did not finish by its deadline.
bool check_docker_status();

// One DockerContainer per listing line of six tab-separated fields (the last
// one keeps further tabs); shorter lines are skipped.
std::vector<DockerContainer> parse_container_listing(const std::string& listing);

}  // namespace kavel
