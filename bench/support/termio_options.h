// The I/O options the benchmarks' terminals share: 80 x 24 cells of 10 x 20
// pixels, the child run directly in a small fixed environment.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "platform/global.h"
#include "termio/termio.h"

namespace dovrin_bench {

inline halvane::termio::Termio::Options termio_options(const halvane::config::Config& config, std::mutex& mutex,
                                                       halvane::termio::SurfaceLink& surface,
                                                       std::vector<std::string> argv) {
  using namespace halvane;
  termio::Termio::Options o;
  o.config = &config;
  o.size.cell = {10, 20};
  o.size.screen = {800, 480};
  o.mutex = &mutex;
  o.surface = &surface;
  o.exec.command = config::Command{config::Command::Tag::direct, std::move(argv), {}};
  o.exec.env = {{"HOME", "/tmp"}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
  o.exec.resources_dir = global::find_resources_dir().value();
  o.exec.shell_integration = config::ShellIntegration::none;
  return o;
}

}  // namespace dovrin_bench
