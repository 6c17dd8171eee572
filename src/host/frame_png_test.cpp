// A terminal's picture as a PNG data URL, read back with libspng.
#include "host/frame_png.h"

#include <gtest/gtest.h>
#include <spng.h>

#include "commands/projects/base64.h"

namespace kavel::host {
namespace {

TEST(FramePng, TheDataUrlHoldsThePixelsInRgb) {
  // 3 x 2 pixels, blue first: red, green, blue / white, black, grey.
  const std::vector<uint8_t> bgra = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255,
                                     255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255};
  const std::string url = png_data_url(bgra, 3, 2);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(url.substr(0, prefix.size()), prefix);
  const std::string png = base64_decode(url.substr(prefix.size()));

  spng_ctx* ctx = spng_ctx_new(0);
  ASSERT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
  spng_ihdr ihdr{};
  ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.width, 3u);
  EXPECT_EQ(ihdr.height, 2u);
  std::vector<uint8_t> rgb(18);
  ASSERT_EQ(spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
  spng_ctx_free(ctx);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128}));
}

TEST(FramePng, NoPictureNoUrl) {
  EXPECT_EQ(png_data_url({}, 0, 0), "");
  EXPECT_EQ(png_data_url(std::vector<uint8_t>(8), 3, 2), "") << "fewer bytes than pixels";
}

}  // namespace
}  // namespace kavel::host
