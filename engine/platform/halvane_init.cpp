#include <vector>

#include "halvane.h"
#include "platform/global.h"
#include "platform/log.h"

namespace {

// The process arguments as the host handed them over.
std::vector<const char*>& process_args() {
  static std::vector<const char*> args;
  return args;
}

}  // namespace

extern "C" int32_t halvane_init(uintptr_t argc, char** argv) {
  auto& args = process_args();
  args.assign(argv, argv + argc);
  if (halvane::Status status = halvane::global::state.init(args); !status) {
    halvane::log::err(nullptr, "failed to initialize halvane error=error.%s", halvane::error_name(status.error()));
    return 1;
  }
  return 0;
}
