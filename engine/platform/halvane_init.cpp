#include <vector>

#include "halvane.h"
#include "platform/global.h"
#include "platform/log.h"

namespace halvane::global {
namespace {

// The process arguments as the host handed them over.
std::vector<const char*>& args_storage() {
  static std::vector<const char*> args;
  return args;
}

// Set once start-up succeeded: the application built on it keeps using it.
bool& initialized() {
  static bool done = false;
  return done;
}

}  // namespace

std::span<const char* const> process_args() { return args_storage(); }

}  // namespace halvane::global

extern "C" int32_t halvane_init(uintptr_t argc, char** argv) {
  // A later call would rebuild the state under the engine's running threads.
  if (halvane::global::initialized()) return 0;
  auto& args = halvane::global::args_storage();
  args.assign(argv, argv + argc);
  if (halvane::Status status = halvane::global::state.init(args); !status) {
    halvane::log::err(nullptr, "failed to initialize halvane error=error.%s", halvane::error_name(status.error()));
    return 1;
  }
  halvane::global::initialized() = true;
  return 0;
}
