// A kitty graphics APC body ("a=T,f=100,...;payload"), fed in two parts the
// way the stream hands it over: byte by byte and as one run. Both readings
// agree, and a response built from the result encodes.
#include <string>

#include "kitty/graphics_command.h"
#include "support/fuzz_support.h"

using namespace halvane::kitty;

namespace {

Result<Command> read(const uint8_t* data, size_t size, size_t split, size_t max_bytes) {
  Parser p(max_bytes);
  for (size_t i = 0; i < split; ++i) {
    if (const Status st = p.feed(data[i]); !st) return st.error();
  }
  if (const Status st = p.feed(std::span<const uint8_t>(data + split, size - split)); !st) return st.error();
  return p.complete();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the split point and a payload cap, small or the default.
  const size_t split = (data[0] & 0x7F) % size;
  const size_t max_bytes = data[0] & 0x80 ? 64 : Parser::kDefaultMaxBytes;
  ++data, --size;
  const Result<Command> a = read(data, size, split > size ? size : split, max_bytes);
  const Result<Command> b = read(data, size, 0, max_bytes);
  FUZZ_CHECK(static_cast<bool>(a) == static_cast<bool>(b));
  Response r;
  if (a) {
    FUZZ_CHECK(a->action == b->action && a->data == b->data);
    FUZZ_CHECK(a->data.size() <= max_bytes);
    r.image_id = a->transmission.image_id;
    r.image_number = a->transmission.image_number;
    r.placement_id = a->transmission.placement_id;
    r.message = "OK";
  } else {
    FUZZ_CHECK(a.error() == b.error());
    r.image_id = 1;
    r.message = error_response(a.error());
  }
  std::string wire;
  r.encode(wire);
  return 0;
}
