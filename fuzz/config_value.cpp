// One key's value through its parser: the first byte picks the key, the rest
// is the value (no rest: the value is absent). A value that parses writes
// back as lines which, read into a fresh record after "key =", give the same
// lines again.
#include <string>
#include <string_view>

#include "config/config.h"
#include "support/fuzz_support.h"

using namespace halvane::config;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto keys = key_table();
  const KeyInfo& info = keys[data[0] % keys.size()];
  const Value value =
      size == 1 ? Value{} : Value{std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
  Config config = clone(default_config());
  if (parse_into_field(config, info.key, value) != Err::None) return 0;
  const Lines lines = format_field(config, info.key);
  Config again = clone(default_config());
  FUZZ_CHECK(parse_into_field(again, info.key, std::string_view()) == Err::None);
  for (const std::string& line : lines) FUZZ_CHECK(parse_into_field(again, info.key, line) == Err::None);
  FUZZ_CHECK(format_field(again, info.key) == lines);
  return 0;
}
