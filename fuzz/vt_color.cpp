// Colour specifications as programs write them ("#rgb", "rgb:r/g/b",
// "rgbi:r/g/b", X11 names), and the channel readers on their own. A name
// found once is found in any letter case.
#include <optional>
#include <string>
#include <string_view>

#include "support/fuzz_support.h"
#include "vt/color.h"
#include "vt/x11_colors.h"

using namespace halvane::vt;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)RGB::parse(text);
  (void)RGB::from_hex(text);
  (void)RGB::from_intensity(text);
  if (const std::optional<RGB> named = x11::lookup(text)) {
    std::string upper(text), lower(text);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    FUZZ_CHECK(x11::lookup(upper) == named && x11::lookup(lower) == named);
  }
  return 0;
}
