/*
 * Shares one EGL context among the GL tests and collects log lines by taking the place of the
 * syslog writer. While a LogCapture lives, lines go to it and not to stderr; its destructor
 * restores the saved sinks.
 */
#include "renderer/gl/test_context.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/global.h"

namespace halvane::renderer::gl::testing {

namespace {

std::mutex log_mutex;
// Null while no capture lives. There is one pointer, so captures must not overlap; log_mutex
// guards it and the lines behind it.
std::vector<std::string>* log_lines = nullptr;

void capture(int, const char* text) {
  std::lock_guard lock(log_mutex);
  if (log_lines != nullptr) log_lines->push_back(text);
}

}  // namespace

EglContext* context() {
  // The static keeps the first outcome, failure included, so EGL is tried once per process.
  static Result<std::unique_ptr<EglContext>> made = EglContext::create();
  if (!made) {
    ADD_FAILURE() << "EGL could not create an OpenGL 4.3 core context on the surfaceless platform (error."
                  << error_name(made.error()) << "); Mesa's llvmpipe (libegl1-mesa, libgl1-mesa-dri) is needed";
    return nullptr;
  }
  EXPECT_TRUE(made.value()->make_current().ok());
  return made.value().get();
}

LogCapture::LogCapture() {
  saved_ = global::state.log_sinks;
  global::state.log_sinks = {.stderr = false, .syslog = true};
  std::lock_guard lock(log_mutex);
  log_lines = &lines;
  log::set_syslog_writer(capture);
}

LogCapture::~LogCapture() {
  log::set_syslog_writer(nullptr);
  std::lock_guard lock(log_mutex);
  log_lines = nullptr;
  global::state.log_sinks = saved_;
}

bool LogCapture::contains(const std::string& text) const {
  std::lock_guard lock(log_mutex);
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace halvane::renderer::gl::testing
