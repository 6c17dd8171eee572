// A configuration file's text, read line by line into a record as the loader
// does, then every member written back in its value form and every
// diagnostic in its printed form. The file's folder does not exist, so
// relative paths are joined without touching real files.
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/config_keys.h"
#include "config/file_load.h"
#include "support/fuzz_support.h"

using namespace halvane::config;

namespace {

// A member's value form depends on that member alone: the members a file
// left at their defaults were written once at start, and are not again.
void format_changed(const Config& config) {
  const Config& defaults = default_config();
#define FUZZ_FORMAT_CHANGED(id, key, ...) \
  if (!(config.id == defaults.id)) (void)format_field(config, key);
  HALVANE_CONFIG_KEYS(FUZZ_FORMAT_CHANGED)
#undef FUZZ_FORMAT_CHANGED
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  for (const KeyInfo& info : key_table()) (void)format_field(default_config(), info.key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Config config = clone(default_config());
  load_text(config, std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent-fuzz-dir/config");
  format_changed(config);
  for (const Diagnostic& d : config._diagnostics.items) (void)format_diagnostic(d);
  return 0;
}
