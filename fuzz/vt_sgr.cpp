// SGR parameters as the CSI parser hands them over (up to 24 numbers, each
// ended by ';' or ':'), decoded into attributes until none is left; each
// unknown attribute's parameters lie inside the sequence's.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <optional>

#include "support/fuzz_support.h"
#include "vt/parser.h"
#include "vt/sgr.h"

using namespace halvane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::array<uint16_t, vt::kMaxParams> params{};
  vt::ParamsSep sep;
  size_t count = 0;
  while (count < params.size() && in.remaining_bytes() > 0) {
    // Small numbers most of the time: those are the ones with meanings.
    const uint8_t head = in.ConsumeIntegral<uint8_t>();
    params[count] = head & 0x80 ? in.ConsumeIntegral<uint16_t>() : head & 0x3F;
    if (head & 0x40) sep.mask |= 1u << count;
    ++count;
  }
  vt::sgr::Parser parser(std::span<const uint16_t>(params.data(), count), sep);
  size_t n = 0;
  while (const std::optional<terminal::sgr::Attribute> a = parser.next()) {
    FUZZ_CHECK(++n <= count + 1);
    FUZZ_CHECK(parser.index <= count + 1);  // past the end only by a trailing ':'
    (void)terminal::sgr::tag_name(a->tag);
    if (a->tag == terminal::sgr::Attribute::Tag::unknown) {
      FUZZ_CHECK(a->full.data() == params.data() && a->full.size() == count);
      FUZZ_CHECK(a->partial.data() >= params.data() &&
                 a->partial.data() + a->partial.size() <= params.data() + count);
    }
  }
  return 0;
}
