// A terminal's picture as a PNG data URL, read back with the engine's decoder.
#include "host/frame_png.h"

#include <gtest/gtest.h>

#include "commands/projects/base64.h"
#include "kitty/png.h"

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

  const auto decoded = halvane::kitty::png::decode(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(decoded.image);
  EXPECT_EQ(decoded.image->width, 3u);
  EXPECT_EQ(decoded.image->height, 2u);
  EXPECT_EQ(decoded.image->data, (std::vector<uint8_t>{255, 0,   0,   255, 0, 255, 0, 255, 0,   0,   255, 255,
                                                       255, 255, 255, 255, 0, 0,   0, 255, 128, 128, 128, 255}));
}

TEST(FramePng, NoPictureNoUrl) {
  EXPECT_EQ(png_data_url({}, 0, 0), "");
  EXPECT_EQ(png_data_url(std::vector<uint8_t>(8), 3, 2), "") << "fewer bytes than pixels";
}

}  // namespace
}  // namespace kavel::host
