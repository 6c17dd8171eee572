// The X11 presenter on an Xvfb of the test's own: a frame of a few rows puts
// just those rows onto the window and keeps the others of its picture, which
// a repaint puts whole. Each test runs twice: the presenter
// copies the frames' rows, or lends its picture and the rows are written
// straight into it, as the renderer does.
#include "host/x11_presenter.h"
#include "host/testing/lent_frame.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "xvfb.h"

namespace kavel::host {
namespace {

constexpr uint32_t kWidth = 40, kHeight = 30;

// `rows` rows from `top` of one colour (0xRRGGBB), as the renderer hands them over.
// Of a frame `width` x `height`, the window's by default.
struct Band {
  Band(uint32_t top, uint32_t rows, uint32_t rgb, uint32_t width = kWidth, uint32_t height = kHeight)
      : pixels(size_t(width) * rows, 0xFF000000u | rgb) {
    frame = {width, height, top, rows, reinterpret_cast<const uint8_t*>(pixels.data()), intptr_t(width) * 4};
  }
  std::vector<uint32_t> pixels;
  halvane_frame frame{};
};

class X11PresenterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<dovrin_test::Xvfb>("320x240x24");
    display_ = xvfb_->display();
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    x_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x_), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    window_ = xcb_generate_id(x_);
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(x_, window_);
    gc_ = xcb_generate_id(x_);
    xcb_create_gc(x_, gc_, window_, 0, nullptr);
    free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    presenter_ = X11Presenter::connect(display_.c_str());
    ASSERT_NE(presenter_, nullptr);
    presenter_->set_window(window_);
  }
  void TearDown() override {
    presenter_.reset();
    if (x_ != nullptr) xcb_disconnect(x_);
    xvfb_.reset();
  }

  // The frame as the renderer hands it over: copied, or written into the
  // picture lent for it.
  void present(const halvane_frame& frame) {
    if (!GetParam()) return presenter_->present(frame);
    const halvane_frame lent = testing::write_into_lent(*presenter_, frame);
    EXPECT_NE(lent.pixels, frame.pixels) << "no picture lent";
    presenter_->present(lent);
  }

  // The window's pixel rows, each as its colour when it has one, else ~0.
  std::vector<uint32_t> window_rows() {
    std::vector<uint32_t> rows;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, kWidth, kHeight, ~0u), nullptr);
    if (image == nullptr) return rows;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    for (uint32_t y = 0; y < kHeight; ++y) {
      uint32_t colour = pixels[size_t(y) * kWidth] & 0xFFFFFF;
      for (uint32_t x = 1; x < kWidth; ++x)
        if ((pixels[size_t(y) * kWidth + x] & 0xFFFFFF) != colour) colour = ~0u;
      rows.push_back(colour);
    }
    free(image);
    return rows;
  }

  // The window's pixels from its top-left corner, `width` x `height`, as 0xRRGGBB.
  std::vector<uint32_t> window_pixels(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, uint16_t(width), uint16_t(height), ~0u),
        nullptr);
    if (image == nullptr) return pixels;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    for (size_t i = 0; i < size_t(width) * height; ++i) pixels.push_back(data[i] & 0xFFFFFF);
    free(image);
    return pixels;
  }

  // Paints the window over, from the test's own connection.
  void fill_window(uint32_t rgb) {
    xcb_change_gc(x_, gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t all{0, 0, kWidth, kHeight};
    xcb_poly_fill_rectangle(x_, window_, gc_, 1, &all);
    free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
  }

  static std::vector<uint32_t> rows_of(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    std::vector<uint32_t> rows;
    for (const auto& [count, rgb] : runs) rows.insert(rows.end(), count, rgb);
    return rows;
  }

  std::unique_ptr<dovrin_test::Xvfb> xvfb_;
  std::string display_;
  xcb_connection_t* x_ = nullptr;
  uint32_t window_ = 0, gc_ = 0;
  std::unique_ptr<X11Presenter> presenter_;
};

TEST_P(X11PresenterTest, ABandPutsOnlyItsRowsAndThePictureKeepsTheRest) {
  const uint32_t blue = 0x2040C0, red = 0xC02020, grey = 0x808080;
  present(Band(0, kHeight, blue).frame);
  ASSERT_EQ(window_rows(), rows_of({{kHeight, blue}}));

  // Whatever the presenter puts shows over the grey.
  fill_window(grey);
  present(Band(10, 5, red).frame);
  EXPECT_EQ(window_rows(), rows_of({{10, grey}, {5, red}, {kHeight - 15, grey}})) << "only the band's rows are put";

  std::vector<uint8_t> picture;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(presenter_->copy_picture(picture, width, height));
  ASSERT_EQ(picture.size(), size_t(kWidth) * kHeight * 4);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(picture.data())[9 * kWidth] & 0xFFFFFF, blue) << "above the band";
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(picture.data())[12 * kWidth] & 0xFFFFFF, red) << "in the band";
}

TEST_P(X11PresenterTest, ARepaintPutsTheWholePictureUnlessItIsHeld) {
  const uint32_t blue = 0x2040C0, red = 0xC02020, grey = 0x808080;
  xcb_unmap_window(x_, window_);
  free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
  present(Band(0, kHeight, blue).frame);
  present(Band(10, 5, red).frame);

  // Mapped again, the window shows none of those frames until its expose
  // asks for the picture.
  xcb_map_window(x_, window_);
  fill_window(grey);
  presenter_->repaint();
  EXPECT_EQ(window_rows(), rows_of({{10, blue}, {5, red}, {kHeight - 15, blue}}));

  // Held, the picture is older than the screen: only the next frame puts
  // it, whole.
  presenter_->hold();
  fill_window(grey);
  presenter_->repaint();
  EXPECT_EQ(window_rows(), rows_of({{kHeight, grey}})) << "a held picture went up";
  present(Band(20, 2, red).frame);
  EXPECT_EQ(window_rows(), rows_of({{10, blue}, {5, red}, {5, blue}, {2, red}, {kHeight - 22, blue}}));
}

// A picture of another size: smaller ones may live in the shared picture of
// a larger one (its rows longer than theirs), a much smaller or a larger one
// gets a picture of its own. Each size shows whole, and then a band in it
// lands on its rows, on the window and in the picture.
TEST_P(X11PresenterTest, EachSizeShowsWholeAndItsBandsLandOnTheirRows) {
  struct Size {
    uint32_t width, height, rgb;
  };
  const uint32_t band = 0xC02020;
  const Size sizes[] = {{kWidth, kHeight, 0x2040C0},  {kWidth - 9, kHeight - 7, 0x20A040}, {kWidth - 9, 11, 0x808020},
                        {6, 4, 0x2040C0},            {kWidth, kHeight - 1, 0x20A040},     {kWidth, kHeight, 0x808020}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    present(Band(0, size.height, size.rgb, size.width, size.height).frame);
    present(Band(2, 2, band, size.width, size.height).frame);
    std::vector<uint32_t> expected(size_t(size.width) * size.height, size.rgb);
    std::fill_n(expected.begin() + 2 * size.width, 2 * size.width, band);
    EXPECT_EQ(window_pixels(size.width, size.height), expected) << "on the window";

    std::vector<uint8_t> picture;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(presenter_->copy_picture(picture, width, height));
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(height, size.height);
    ASSERT_EQ(picture.size(), expected.size() * 4);
    std::vector<uint32_t> copied(expected.size());
    for (size_t i = 0; i < copied.size(); ++i)
      copied[i] = reinterpret_cast<const uint32_t*>(picture.data())[i] & 0xFFFFFF;
    EXPECT_EQ(copied, expected) << "in the picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, X11PresenterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lent" : "Copied"; });

}  // namespace
}  // namespace kavel::host
