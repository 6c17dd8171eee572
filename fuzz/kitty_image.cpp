// An image transmitted directly: format, compression and size from the
// input's end, the payload (raw pixels, zlib data or a PNG file) from its
// start, split over up to four chunks. A completed image always holds
// exactly its pixels.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "kitty/graphics_image.h"
#include "support/fuzz_support.h"

using namespace halvane::kitty;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Command c;
  c.action = in.ConsumeBool() ? Command::Action::transmit : Command::Action::transmit_and_display;
  static constexpr Format kFormats[] = {Format::rgb, Format::rgba, Format::png};
  c.transmission.format = kFormats[in.ConsumeIntegralInRange(0, 2)];
  c.transmission.compression = in.ConsumeBool() ? Compression::zlib_deflate : Compression::none;
  // Mostly small sides; now and then any number, to reach the size checks.
  const auto side = [&] {
    const uint8_t s = in.ConsumeIntegral<uint8_t>();
    return s == 0xFF ? in.ConsumeIntegral<uint32_t>() : static_cast<uint32_t>(s % 33);
  };
  c.transmission.width = side();
  c.transmission.height = side();
  const int chunks = in.ConsumeIntegralInRange(1, 4);
  std::vector<std::vector<uint8_t>> parts;
  for (int i = 1; i < chunks; ++i) parts.push_back(in.ConsumeBytes<uint8_t>(in.ConsumeIntegral<uint16_t>()));
  c.data = in.ConsumeRemainingBytes<uint8_t>();
  // Only the direct medium: nothing here may read a file.
  Result<LoadingImage> loading = LoadingImage::init(c, 0);
  if (!loading) return 0;
  for (const auto& part : parts) {
    if (!loading->add_data(part)) return 0;
  }
  const Result<Image> image = loading->complete();
  if (!image) return 0;
  FUZZ_CHECK(image->width > 0 && image->height > 0);
  FUZZ_CHECK(image->width <= LoadingImage::kMaxDimension && image->height <= LoadingImage::kMaxDimension);
  FUZZ_CHECK(image->compression == Compression::none && image->format != Format::png);
  const uint64_t bpp = image->format == Format::rgb ? 3 : 4;
  FUZZ_CHECK(image->data.size() == uint64_t{image->width} * image->height * bpp);
  return 0;
}
