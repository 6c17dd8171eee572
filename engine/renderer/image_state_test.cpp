/*
 * Tests the way from raw pixels to drawn image records: format conversion, the states of a single
 * Image, and a State fed by a terminal that receives kitty commands. For the last, Screen writes
 * transmit and place commands, and its frame() runs kitty_update and then upload_and_unload, as a
 * real frame must. Some tests make these two calls separately to look at the state in between.
 * FakeGpu counts the textures made and still alive, and can be told to fail.
 */
#include "renderer/image_state.h"

#include <gtest/gtest.h>

#include "kitty/testing/graphics_client.h"
#include "kitty/testing/encoders.h"
#include "renderer/testing/image_layers.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer::image {
namespace {

using halvane::testing::LogCapture;
using kitty::testing::apc;
using kitty::testing::base64;
using kitty::testing::Client;
using testing::describe_layer;
using testing::draw_layer;
using testing::FakeGpu;

// Fills exactly as many bytes as the size and format need, all with one value, so an upload
// accepts them.
PendingData pixels(uint32_t w, uint32_t h, Format f, uint8_t value = 7) {
  return PendingData{std::vector<uint8_t>(size_t{w} * h * bytes_per_pixel(f), value), w, h, f};
}

TEST(ImageSwizzle, EveryFormatBecomesRgba) {
  struct Case {
    Format format;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  // Colour bytes differ within a pixel so that swapped channels would show. Gray is repeated into
  // three channels, and formats without alpha get 255.
  const Case cases[] = {
      {Format::gray, {9}, {9, 9, 9, 255}},
      {Format::gray_alpha, {9, 100}, {9, 9, 9, 100}},
      {Format::rgb, {1, 2, 3}, {1, 2, 3, 255}},
      {Format::bgr, {1, 2, 3}, {3, 2, 1, 255}},
      {Format::rgba, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {Format::bgra, {1, 2, 3, 4}, {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    // A copy, because the conversion changes its argument in place.
    PendingData d{c.in, 1, 1, c.format};
    ASSERT_TRUE(convert_to_rgba(d));
    EXPECT_EQ(d.pixels, c.out) << static_cast<int>(c.format);
    EXPECT_EQ(d.format, Format::rgba);
  }
  // Two RGB pixels need 6 bytes; 5 are refused.
  EXPECT_EQ(swizzle_to_rgba(std::vector<uint8_t>(5), 2, 1, Format::rgb).error(), Error::SwizzleError);
}

TEST(ImageLifecycle, FollowsNewDataUnloadAndUpload) {
  FakeGpu gpu;
  Image img(pixels(2, 1, Format::rgb));
  EXPECT_EQ(img.state(), Image::State::pending);
  EXPECT_FALSE(img.drawable());
  img.mark_for_unload();
  // The unload states remember what the image held: here pixels but no texture yet. New data then
  // cancels the unload.
  EXPECT_EQ(img.state(), Image::State::unload_pending);
  img.mark_for_replace(pixels(2, 1, Format::rgb));  // back to life
  EXPECT_EQ(img.state(), Image::State::pending);

  ASSERT_TRUE(img.upload(gpu.maker()));
  EXPECT_EQ(img.state(), Image::State::ready);
  EXPECT_EQ(img.pending(), nullptr);
  // The cast relies on FakeGpu making CountedTexture objects, which keep the uploaded bytes.
  EXPECT_EQ(static_cast<const testing::CountedTexture*>(img.texture())->pixels,
            (std::vector<uint8_t>{7, 7, 7, 255, 7, 7, 7, 255}));

  // New data keep the old texture drawable until they are uploaded.
  const Texture* old = img.texture();
  img.mark_for_replace(pixels(1, 1, Format::rgba, 1));
  EXPECT_EQ(img.state(), Image::State::replace);
  EXPECT_EQ(img.texture(), old);
  img.mark_for_unload();
  // Marked while it holds both an old texture and new pixels, and replaced again before any
  // upload: the texture must survive both steps.
  EXPECT_EQ(img.state(), Image::State::unload_replace);
  img.mark_for_replace(pixels(1, 1, Format::rgba, 2));
  EXPECT_EQ(img.state(), Image::State::replace);

  // A failed upload changes nothing.
  gpu.fail = true;
  EXPECT_EQ(img.upload(gpu.maker()).error(), Error::UploadFailed);
  EXPECT_EQ(img.state(), Image::State::replace);
  // The old texture stays and the new pixels stay pending, so the same upload can simply be
  // repeated below.
  EXPECT_EQ(img.texture(), old);
  gpu.fail = false;
  ASSERT_TRUE(img.upload(gpu.maker()));
  EXPECT_EQ(gpu.live, 1);  // the old texture went with the upload
  EXPECT_EQ(img.texture()->width, 1u);

  img.mark_for_unload();
  EXPECT_EQ(img.state(), Image::State::unload_ready);
  // The mark alone does not take the texture away; an image due to be dropped can still be drawn.
  EXPECT_TRUE(img.drawable());
}

TEST(ImageLifecycle, ZeroSizedOrShortPixelsAreRefusedBeforeUpload) {
  FakeGpu gpu;
  // No width, no height, and 5 bytes where two RGB pixels need 6.
  for (const PendingData& d : {PendingData{{}, 0, 4, Format::rgba}, PendingData{{}, 4, 0, Format::gray},
                               PendingData{std::vector<uint8_t>(5), 2, 1, Format::rgb}}) {
    Image img(d);
    EXPECT_FALSE(img.upload(gpu.maker()));
    EXPECT_EQ(img.state(), Image::State::pending);
  }
  EXPECT_EQ(gpu.made, 0);

  State state;
  LogCapture log;
  const std::vector<uint8_t> none;
  EXPECT_EQ(state.prep_image(Id::kitty_image(1), {}, Source{none, 0, 3, Format::rgba}).error(), Error::ZeroSize);
  EXPECT_EQ(state.prep_image(Id::kitty_image(1), {}, Source{none, 3, 0, Format::rgba}).error(), Error::ZeroSize);
  // A refused image must not leave an empty entry behind.
  EXPECT_TRUE(state.images.empty());
  EXPECT_TRUE(log.contains("renderer_image: error preparing image for upload err=error.ZeroSize"));
}

TEST(ImageState, SameTransmitTimeIsNotCopiedAgain) {
  State state;
  FakeGpu gpu;
  // 2 x 2 pixels of 4 bytes.
  const std::vector<uint8_t> px(16, 1);
  const kitty::Timestamp t1{1, 0};
  ASSERT_TRUE(state.prep_image(Id::kitty_image(3), t1, Source{px, 2, 2, Format::rgba}));
  state.upload_and_unload(gpu.maker());
  // Were the pixels taken again, the state would turn from ready to replace.
  ASSERT_TRUE(state.prep_image(Id::kitty_image(3), t1, Source{px, 2, 2, Format::rgba}));
  EXPECT_EQ(state.images.at(Id::kitty_image(3)).image.state(), Image::State::ready);
  ASSERT_TRUE(state.prep_image(Id::kitty_image(3), kitty::Timestamp{2, 0}, Source{px, 2, 2, Format::rgba}));
  // The bytes are the same as before; the newer time alone decides that they are copied again. No
  // second upload has run, so one texture has been made.
  EXPECT_EQ(state.images.at(Id::kitty_image(3)).image.state(), Image::State::replace);
  EXPECT_EQ(gpu.made, 1);
}

TEST(ImageId, PrintsAsLogsShowIt) {
  EXPECT_EQ(Id::kitty_image(42).format(), ".{ .kitty = 42 }");
  EXPECT_EQ(Id::overlay().format(), ".{ .overlay = void }");
}

// A terminal of 20 x 10 cells of 8 x 16 pixels with kitty images in it.
struct Screen {
  Client c;
  State state;
  FakeGpu gpu;

  // A 4 x 2 RGBA image, its pixels numbered.
  void transmit(uint32_t id) {
    std::string px;
    // Pixel i is i, id, 0, 255, which gives the 4 * 2 * 4 = 32 bytes announced below and makes
    // images with different ids differ.
    for (int i = 0; i < 8; ++i) px += {static_cast<char>(i), static_cast<char>(id), 0, static_cast<char>(255)};
    c.write(apc("a=t,q=2,f=32,s=4,v=2,i=" + std::to_string(id), base64(px)));
  }
  // Takes row and column from 0, while the cursor position counts from 1. The image is placed at
  // the cursor, so that has to move first.
  void place(uint16_t row, uint16_t col, const std::string& keys) {
    c.t.set_cursor_pos(row + 1, col + 1);
    c.write(apc("a=p,q=2," + keys));
  }
  void frame() {
    // The renderer's cell size, which matters only to virtual placements; the sizes of those made
    // here come from the terminal's own cells.
    state.kitty_update(c.t, c.storage(), 8, 16);
    state.upload_and_unload(gpu.maker());
  }
};

TEST(ImageState, KittyPlacementsGiveTheirRecords) {
  struct Case {
    std::string keys;
    std::string record;
  };
  // Records print the column before the row, so row 3, column 2 reads "grid 2,3". With r=2 the
  // height is 2 * 16 = 32 and the width 4 / 2 * 32 = 64.
  const Case cases[] = {
      {"", "grid 2,3 offset 0,0 source 0,0,4,2 size 4,2"},
      // Rows only keep the aspect ratio; columns and rows stretch.
      {"r=2", "grid 2,3 offset 0,0 source 0,0,4,2 size 64,32"},
      {"c=4", "grid 2,3 offset 0,0 source 0,0,4,2 size 32,16"},
      {"c=3,r=3", "grid 2,3 offset 0,0 source 0,0,4,2 size 24,48"},
      {"X=3,Y=5", "grid 2,3 offset 3,5 source 0,0,4,2 size 4,2"},
      // A source rectangle beyond the image is clamped to it.
      {"x=1,y=1,w=10,h=10", "grid 2,3 offset 0,0 source 1,1,3,1 size 3,1"},
      {"x=9,w=2", "grid 2,3 offset 0,0 source 4,0,0,2 size 0,2"},
  };
  for (const Case& k : cases) {
    // A fresh screen for each case keeps earlier placements out of the result.
    Screen s;
    s.transmit(1);
    s.place(3, 2, k.keys.empty() ? "i=1" : "i=1," + k.keys);
    s.frame();
    const auto drawn = describe_layer(s.state, Layer::above_text);
    // The record with width 0 tells what the rectangle would have been; kitty_update drops it, so
    // the layer has to be empty.
    if (k.record.find("size 0,") != std::string::npos) {
      EXPECT_TRUE(drawn.empty()) << k.keys;  // nothing to show: skipped
    } else {
      EXPECT_EQ(drawn, std::vector<std::string>{k.record}) << k.keys;
    }
  }
}

TEST(ImageState, ZSelectsTheLayerAndOrdersPlacements) {
  Screen s;
  s.transmit(1);
  s.transmit(2);
  s.place(0, 0, "i=2,z=-1");
  s.place(0, 1, "i=1,z=-1");
  s.place(0, 2, "i=1,z=-1073741825");
  s.place(0, 3, "i=2,z=0");
  s.place(0, 4, "i=1,z=-1073741824");
  s.place(0, 5, "i=1,z=5");
  s.frame();
  // Each placement sits in a column of its own, so the column tells which one was drawn.
  const auto columns = [&](Layer l) {
    std::vector<float> out;
    for (const auto& d : draw_layer(s.state, l)) out.push_back(d.instance.grid_pos[0]);
    return out;
  };
  // Column 2 has z one below kBelowBackgroundsZ. Column 4 has exactly that value and so belongs to
  // the next layer.
  EXPECT_EQ(columns(Layer::below_backgrounds), (std::vector<float>{2}));
  // Columns 0 and 1 share z -1. Image 1 comes first although it was placed second.
  EXPECT_EQ(columns(Layer::below_text), (std::vector<float>{4, 1, 0}));  // by z, then by image id
  EXPECT_EQ(columns(Layer::above_text), (std::vector<float>{3, 5}));
  EXPECT_TRUE(draw_layer(s.state, Layer::overlay).empty());
  // One texture per image however many placements show it.
  EXPECT_EQ(s.gpu.made, 2);
  EXPECT_FALSE(s.c.t.screen().image_storage.dirty);
}

TEST(ImageState, PlacementsFollowTheViewport) {
  Screen s;
  s.transmit(1);
  // Covers rows 0 to 2: 3 * 16 = 48 pixels high and 4 / 2 * 48 = 96 wide.
  s.place(0, 0, "i=1,r=3");
  // Push the first row into the scrollback: the image starts above the viewport.
  s.c.t.set_cursor_pos(10, 1);
  // With the cursor on the last of ten rows, index() scrolls the screen by one row.
  ASSERT_TRUE(s.c.t.index());
  s.frame();
  EXPECT_EQ(describe_layer(s.state, Layer::above_text),
            std::vector<std::string>{"grid 0,-1 offset 0,0 source 0,0,4,2 size 96,48"});
  // Wholly above it: culled before anything is prepared.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s.c.t.index());
  s.frame();
  // After three scrolls the viewport starts at row 3, just past the image's last row, 2.
  EXPECT_TRUE(s.state.placements.empty());
  // Scrolled back to the top, it shows again at its row.
  s.c.t.screen().page_list.scroll(terminal::PageList::Scroll::to_top());
  s.frame();
  EXPECT_EQ(describe_layer(s.state, Layer::above_text),
            std::vector<std::string>{"grid 0,0 offset 0,0 source 0,0,4,2 size 96,48"});
}

TEST(ImageState, RetransmitAndDeleteKeepTheOldTextureUntilTheFrame) {
  Screen s;
  s.transmit(1);
  s.place(1, 1, "i=1");
  s.frame();
  ASSERT_EQ(draw_layer(s.state, Layer::above_text).size(), 1u);
  const Texture* first = draw_layer(s.state, Layer::above_text).at(0).texture;

  // New data for the same id (which drops its placements): the old texture
  // is kept until the next upload replaces it.
  s.transmit(1);
  s.place(1, 1, "i=1");
  // Called without the upload, to catch the image while it holds new pixels beside the old
  // texture.
  s.state.kitty_update(s.c.t, s.c.storage(), 8, 16);
  EXPECT_EQ(s.state.images.at(Id::kitty_image(1)).image.state(), Image::State::replace);
  EXPECT_EQ(s.state.images.at(Id::kitty_image(1)).image.texture(), first);
  s.state.upload_and_unload(s.gpu.maker());
  EXPECT_NE(draw_layer(s.state, Layer::above_text).at(0).texture, first);
  // One live texture means that the old one was released when the new one took over.
  EXPECT_EQ(s.gpu.live, 1);

  // Deleted in the terminal: marked for unloading, still drawable this frame.
  s.c.write(apc("a=d,d=I,i=1,q=2"));
  s.state.kitty_update(s.c.t, s.c.storage(), 8, 16);
  EXPECT_EQ(s.state.images.at(Id::kitty_image(1)).image.state(), Image::State::unload_ready);
  s.state.upload_and_unload(s.gpu.maker());
  EXPECT_TRUE(s.state.images.empty());
  // Erasing the entry also released its texture.
  EXPECT_EQ(s.gpu.live, 0);
}

TEST(ImageState, UndrawableImagesAreLoggedAndSkipped) {
  Screen s;
  LogCapture log;
  s.transmit(1);
  s.place(0, 0, "i=1");
  // Gives a placement whose image is still waiting for its upload.
  s.state.kitty_update(s.c.t, s.c.storage(), 8, 16);
  EXPECT_TRUE(draw_layer(s.state, Layer::above_text).empty());  // not uploaded yet
  EXPECT_TRUE(log.contains("renderer_image: image not ready for placement image_id=.{ .kitty = 1 }"));

  s.gpu.fail = true;
  s.state.upload_and_unload(s.gpu.maker());
  EXPECT_TRUE(log.contains("renderer_image: error uploading image to GPU err=error.UploadFailed"));
  s.gpu.fail = false;
  // No new kitty_update is needed: the pixels stayed pending after the failure.
  s.state.upload_and_unload(s.gpu.maker());  // retried
  EXPECT_EQ(draw_layer(s.state, Layer::above_text).size(), 1u);

  // Placements are left in the list, so draw meets an id that has no image.
  s.state.images.clear();
  EXPECT_TRUE(draw_layer(s.state, Layer::above_text).empty());
  EXPECT_TRUE(log.contains("renderer_image: image not found for placement image_id=.{ .kitty = 1 }"));
}

}  // namespace
}  // namespace halvane::renderer::image
