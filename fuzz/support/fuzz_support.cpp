#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/global.h"
#include "platform/log.h"

namespace fuzz {

void quiet_logs() {
  using namespace halvane;
  // The system-log sink formats the whole line before handing it over.
  log::set_syslog_writer([](int, const char*) {});
  global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
}

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz
