// One OSC string: the bytes between the introducer and the terminator, the
// terminator chosen by the first byte (BEL, ST, CAN, SUB or the string cut
// off). The command is routed as the stream routes it and written in its
// text form; a second string on the same parser checks that reset leaves
// nothing of the first behind.
#include <string>

#include "support/fuzz_support.h"
#include "vt/format.h"
#include "vt/osc.h"
#include "vt/osc_dispatch.h"
#include "vt/osc_format.h"

namespace {

using namespace halvane::vt;

// The command's text form, or "none".
std::string parse(osc::Parser& p, const uint8_t* data, size_t size, uint8_t how) {
  p.reset();
  for (size_t i = 0; i < size; ++i) p.next(data[i]);
  static constexpr uint8_t kTerminators[] = {0x07, 0x5C, 0x18, 0x1A, 0x9C};
  const osc::Command* command = how % 6 == 5 ? p.end() : p.end(kTerminators[how % 6]);
  if (command == nullptr) return "none";
  (void)route_osc_command(*command);
  StringSink text;
  (void)format_osc_command(text, *command);
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  osc::Parser fresh;
  const std::string first = parse(fresh, data + 1, size - 1, how);
  static osc::Parser reused;
  (void)parse(reused, data + 1, size / 2, how);
  FUZZ_CHECK(parse(reused, data + 1, size - 1, how) == first);
  return 0;
}
