#pragma once
// The page's Docker tab: Compose up/down/logs and the container listing of a
// project folder, and whether Docker answers at all. Each runs the docker
// client once and waits for it, up to a deadline: ten minutes for up and
// down, which may pull images, a few seconds for the rest.

#include <string>
#include <vector>

#include "db/records.h"

namespace kavel {

// "docker compose up -d" in `path`: standard output then standard error.
// Throws AppError::io when docker cannot be started (or `path` is no folder),
// AppError::other with docker's standard error when it exits non-zero, with
// a text naming the missing plugin when docker has no Compose plugin, or
// with one saying it was stopped when it did not finish by its deadline.
std::string docker_compose_up(const std::string& path);

// "docker compose down" in `path`; results and errors as docker_compose_up.
std::string docker_compose_down(const std::string& path);

// The last 200 log lines of the services, whatever docker's exit status.
// Throws AppError::io when docker cannot be started, AppError::other when it
// did not finish by its deadline.
std::string docker_compose_logs(const std::string& path);

// The project's containers in the order docker lists them; empty when docker
// cannot run or fails. Throws AppError::other when it did not finish by its
// deadline.
std::vector<DockerContainer> list_docker_containers(const std::string& path);

// "docker info" started and ended in time with status 0.
bool check_docker_status();

// One DockerContainer per listing line of six tab-separated fields (the last
// one keeps further tabs); shorter lines are skipped.
std::vector<DockerContainer> parse_container_listing(const std::string& listing);

}  // namespace kavel
