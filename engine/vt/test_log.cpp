/*
 * Redirects the engine's log into one process-wide vector for as long as a LogCapture lives.
 * Construction empties that vector, so captures whose lifetimes overlap would disturb each other.
 */
#include "vt/test_log.h"

#include "platform/global.h"
#include "platform/log.h"

namespace halvane::vt::testing {
namespace {
std::vector<std::string> captured;
void capture(int, const char* text) { captured.emplace_back(text); }
}  // namespace

LogCapture::LogCapture() {
  captured.clear();
  log::set_syslog_writer(capture);
  global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
}

// Default sinks come back before the writer is cleared.
LogCapture::~LogCapture() {
  global::state.log_sinks = log::Sinks{};
  log::set_syslog_writer(nullptr);
}

std::vector<std::string> LogCapture::lines() const { return captured; }
void LogCapture::clear() { captured.clear(); }

}  // namespace halvane::vt::testing
