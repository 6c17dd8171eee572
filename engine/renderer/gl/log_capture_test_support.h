// Collects the engine's log lines in memory for the duration of a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/global.h"
#include "platform/log.h"

namespace halvane::testing {

class LogCapture {
 public:
  LogCapture() : saved_(global::state.log_sinks) {
    std::lock_guard lock(mutex());
    lines().clear();
    global::state.log_sinks = {.stderr = false, .syslog = true};
    log::set_syslog_writer(&LogCapture::record);
  }
  ~LogCapture() {
    log::set_syslog_writer(nullptr);
    global::state.log_sinks = saved_;
  }

  // "scope: message" for each line so far.
  std::vector<std::string> taken() const {
    std::lock_guard lock(mutex());
    return lines();
  }

  // The lines that begin with `prefix`.
  std::vector<std::string> starting_with(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : taken()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  static void record(int, const char* text) {
    std::lock_guard lock(mutex());
    lines().emplace_back(text);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }

  log::Sinks saved_;
};

}  // namespace halvane::testing
