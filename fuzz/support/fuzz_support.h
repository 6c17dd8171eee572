// Shared by the fuzz targets: silent logging that still formats every line,
// and a check that stops the run with a message libFuzzer records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Engine log lines are formatted as usual and then dropped.
void quiet_logs();

[[noreturn]] void fail(const char* file, int line, const char* what);

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                 \
  do {                                                   \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond); \
  } while (0)
