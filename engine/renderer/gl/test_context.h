#pragma once
// The headless context every GL test draws with. Without one the tests
// fail with EGL's reason; they never skip.

#include <string>
#include <vector>

#include "platform/log.h"
#include "renderer/gl/context.h"

namespace halvane::renderer::gl::testing {

// The process's context, current on the calling thread; null (with a test
// failure recorded) when EGL cannot make one.
EglContext* context();

// Collects the engine's log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool contains(const std::string& text) const;
  std::vector<std::string> lines;

 private:
  log::Sinks saved_;
};

}  // namespace halvane::renderer::gl::testing
