// Key binding texts: one trigger step ("ctrl+shift+a"), which writes back as
// a step that parses to the same trigger, and a whole binding
// ("[prefix:]trigger>trigger=action") put into a set whose written form,
// read into a fresh set, writes the same lines again.
#include <string>
#include <string_view>
#include <vector>

#include "config/binding_set.h"
#include "config/keys.h"
#include "support/fuzz_support.h"

using namespace halvane::config;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)key_from_w3c(text);
  Trigger trigger;
  if (parse_trigger_step(text, trigger) == Err::None) {
    Trigger back;
    FUZZ_CHECK(parse_trigger_step(format_trigger(trigger), back) == Err::None);
    FUZZ_CHECK(back.same(trigger));
  }
  // Several bindings, one a line, as a file gives them.
  BindingSet set;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    (void)set.parse_and_put(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  std::vector<std::string> lines;
  set.format("", lines);
  BindingSet again;
  for (const std::string& line : lines) FUZZ_CHECK(again.parse_and_put(line) == Err::None);
  // The lines, not the sets: which of two triggers of one action was bound
  // last is not part of the written form.
  std::vector<std::string> lines_again;
  again.format("", lines_again);
  FUZZ_CHECK(lines_again == lines);
  return 0;
}
