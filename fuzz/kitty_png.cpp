// PNG files as a program sends them, decoded under limits like the image
// loader's (smaller, so that a fuzzed header cannot ask for gigabytes).
#include "kitty/png.h"
#include "support/fuzz_support.h"

using namespace halvane::kitty;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const png::Limits limits{16u << 20, 2048};
  const png::Decoded d = png::decode(std::span<const uint8_t>(data, size), limits);
  if (d.image) {
    FUZZ_CHECK(d.image->width > 0 && d.image->height > 0);
    FUZZ_CHECK(d.image->width <= limits.max_side && d.image->height <= limits.max_side);
    FUZZ_CHECK(d.image->data.size() == uint64_t{d.image->width} * d.image->height * 4);
  }
  return 0;
}
