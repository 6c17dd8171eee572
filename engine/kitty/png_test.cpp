/*
 * Checks the PNG codec by round trips and by input it must refuse. Pixels go through encode and
 * back through decode, so a mismatch can come from either side. Decode refusals are told apart by
 * error code, and the log is captured where its message is checked.
 */
#include "kitty/png.h"

#include <gtest/gtest.h>

#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"

namespace halvane::kitty::png {
namespace {

TEST(Png, DecodesToRgba) {
  const auto one = decode(encode(1, 1, 4, std::vector<uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(one.image);
  EXPECT_EQ(one.image->width, 1u);
  EXPECT_EQ(one.image->data, (std::vector<uint8_t>{1, 2, 3, 4}));
  // Grey and RGB come out with four bytes per pixel, opaque.
  const auto grey = decode(encode(2, 1, 1, std::vector<uint8_t>{10, 20}));
  ASSERT_TRUE(grey.image);
  EXPECT_EQ(grey.image->data, (std::vector<uint8_t>{10, 10, 10, 255, 20, 20, 20, 255}));
  const auto rgb = decode(encode(1, 2, 3, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(rgb.image);
  EXPECT_EQ(rgb.image->data, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(Png, EncodesEitherCompressionAndRefusesWhatIsNoPicture) {
  std::vector<uint8_t> pixels(3 * 2 * 4);
  // The last value is 23 * 11 = 253, so all 24 bytes differ and a swapped channel or row shows up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 11);
  for (const Compression compression : {Compression::standard, Compression::fast}) {
    const auto back = decode(encode(3, 2, 4, pixels, compression));
    ASSERT_TRUE(back.image);
    EXPECT_EQ(back.image->data, pixels);
  }
  // 3 x 2 x 4 needs 24 bytes, so 23 is one short; two channels need only 12 and fail on the
  // channel count alone.
  const struct {
    const char* what;
    uint32_t width, height;
    int channels;
    size_t bytes;
  } refused[] = {
      {"no width", 0, 2, 4, 24},     {"no height", 3, 0, 4, 24},   {"fewer bytes than pixels", 3, 2, 4, 23},
      {"two channels", 3, 2, 2, 24}, {"no channels", 3, 2, 0, 24},
  };
  for (const auto& r : refused) {
    EXPECT_TRUE(encode(r.width, r.height, r.channels, std::vector<uint8_t>(r.bytes, 1)).empty()) << r.what;
  }
}

TEST(Png, BadInputFails) {
  halvane::testing::LogCapture log;
  auto png = encode(4, 4, 4, std::vector<uint8_t>(64, 7));
  // The last input loses 20 bytes: the 12 of the IEND chunk and 8 from the image data chunk before
  // it.
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {'n', 'o', 't', ' ', 'p', 'n', 'g'}, std::vector<uint8_t>(png.begin(), png.end() - 20)};
  for (const auto& in : inputs) {
    const auto r = decode(in);
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error, Error::DecodeError);
  }
  EXPECT_TRUE(log.contains("wuffs_png: decode err="));
}

TEST(Png, HugeHeaderIsRefusedBeforeDecoding) {
  halvane::testing::LogCapture log;
  // No image data follows this header, so getting Overflow and not DecodeError shows that the size
  // check comes first.
  const auto bomb = decode(testing::png_header_only(100'000, 100'000));
  EXPECT_FALSE(bomb.image);
  EXPECT_EQ(bomb.error, Error::Overflow);
  EXPECT_TRUE(log.contains("image size 40000000000 is larger than the maximum allowed (4294967296)"));
  // Within the decoder's own bound but beyond the caller's.
  const auto big = decode(testing::png_header_only(20'000, 20'000), Limits{419'430'400, 10'000});
  // 20000 x 20000 x 4 is 1600000000 bytes, which exceeds the byte limit as the width exceeds the
  // side limit.
  EXPECT_EQ(big.error, Error::TooLarge);
  EXPECT_EQ(big.width, 20'000u);
}

}  // namespace
}  // namespace halvane::kitty::png
