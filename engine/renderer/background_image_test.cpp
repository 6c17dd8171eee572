/*
 * Exercises file recognition, record packing and the loading path with real files in a scratch
 * directory. JPEG inputs are encoded on the spot with libjpeg and then relabelled, truncated or
 * given a false size to reach particular branches. The loading tests check the returned status,
 * the log text and the slot's contents together, because a file that cannot be used may report
 * success and leave its trace in the log alone.
 */
#include "renderer/background_image.h"

#include <jpeglib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "kitty/png.h"
#include "kitty/testing/encoders.h"
#include "renderer/testing/image_layers.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer::background {
namespace {

using config::BackgroundImageFit;
using config::BackgroundImagePosition;
using halvane::testing::LogCapture;
using halvane::testing::ScratchDir;
using kitty::testing::write_file;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A baseline JPEG of one colour.
std::vector<uint8_t> encode_jpeg(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard handler exits the process on a fatal libjpeg error, so a broken encoder setup
  // ends the test run instead of returning here.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and zero size libjpeg allocates the memory itself and updates both
  // variables. The buffer belongs to the caller, hence the `std::free` below.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Must follow the colour space assignment, since the defaults are derived from it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t{w} * 3);
  for (uint32_t x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  // jpeg_write_scanlines advances `next_scanline`, which is what ends the loop. The same row is
  // written `h` times.
  while (cinfo.next_scanline < h) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Copied after jpeg_finish_compress, which flushes the remaining data and settles the final
  // `out` and `size`.
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&cinfo);
  return file;
}

// The same file claiming another size in its frame header.
std::vector<uint8_t> with_size(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
  // Searches for the baseline frame marker FF C0. After it come two length bytes and one precision
  // byte, so height starts at +5 and width at +7, both big-endian: a width of 40000 is stored as
  // 9C 40. The loop bound keeps `i + 8` inside the file.
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8), jpeg[i + 6] = static_cast<uint8_t>(h);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8), jpeg[i + 8] = static_cast<uint8_t>(w);
      return jpeg;
    }
  }
  // Marks the test as failed but carries on, so the unchanged file is still returned.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

std::optional<config::Path> path_of(const std::filesystem::path& p) {
  return config::Path{config::Path::Tag::required, p};
}

// Pairs contents with paths that often disagree, so the expected type shows which of the two
// decided.
TEST(BackgroundFileType, ContentWinsThenTheExtension) {
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
  const std::vector<uint8_t> exif = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  const std::vector<uint8_t> bad_exif = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 1};
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  struct Case {
    std::vector<uint8_t> content;
    std::string path;
    std::optional<ImageFileType> type;
  };
  // "GIF88a" is no known signature, so its ".qoi" name decides, and "RIFF....WEBQ" counts as WebP
  // just when the name says so. "BMx" takes the branch for input under four bytes, while "B" is
  // too short even for that and falls back to ".png". `bad_exif` differs from `exif` in its last
  // byte alone.
  const Case cases[] = {
      {jpeg, "a.png", ImageFileType::jpeg},
      {exif, "a", ImageFileType::jpeg},
      {bad_exif, "a", std::nullopt},
      {bytes("no header"), "photo.JPEG", ImageFileType::jpeg},
      {bytes("no header"), "photo.Jfif", ImageFileType::jpeg},
      {bytes("no header"), "dir.png/", ImageFileType::png},
      {bytes("no header"), "/x/.png", std::nullopt},
      {bytes("no header"), "/x.png/none", std::nullopt},
      {bytes("BMx"), "a.png", ImageFileType::bmp},
      {bytes("B"), "a.png", ImageFileType::png},
      {bytes("GIF89a..."), "a.png", ImageFileType::gif},
      {bytes("GIF88a..."), "a.qoi", ImageFileType::qoi},
      {bytes("BM......"), "a", ImageFileType::bmp},
      {bytes("qoif...."), "a", ImageFileType::qoi},
      {png, "a.jpg", ImageFileType::png},
      {bytes("RIFF....WEBP"), "a", ImageFileType::webp},
      {bytes("RIFF....WEBQ"), "a.webp", ImageFileType::webp},
      {bytes("RIFF....WEBQ"), "a.tiff", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_type(c.content, c.path), c.type) << c.path << " " << std::string(c.content.begin(), c.content.end());
  }
  EXPECT_STREQ(file_type_name(ImageFileType::gif), ".gif");
}

TEST(BackgroundRecord, PacksPositionFitAndRepeat) {
  struct Case {
    BackgroundImagePosition position;
    BackgroundImageFit fit;
    bool repeat;
    uint8_t info;
  };
  // The low hex digit is the position; the high one is the fit plus 4 when repeating. Fit 1 with
  // repeat at position 5 gives 0x55. Both spellings of the centre must give 0x44.
  const Case cases[] = {
      {BackgroundImagePosition::top_left, BackgroundImageFit::contain, false, 0x00},
      {BackgroundImagePosition::top_center, BackgroundImageFit::cover, false, 0x11},
      {BackgroundImagePosition::top_right, BackgroundImageFit::stretch, false, 0x22},
      {BackgroundImagePosition::center_left, BackgroundImageFit::none, false, 0x33},
      {BackgroundImagePosition::center_center, BackgroundImageFit::contain, true, 0x44},
      {BackgroundImagePosition::center, BackgroundImageFit::contain, true, 0x44},
      {BackgroundImagePosition::center_right, BackgroundImageFit::cover, true, 0x55},
      {BackgroundImagePosition::bottom_left, BackgroundImageFit::contain, false, 0x06},
      {BackgroundImagePosition::bottom_center, BackgroundImageFit::contain, false, 0x07},
      {BackgroundImagePosition::bottom_right, BackgroundImageFit::none, true, 0x78},
  };
  for (const Case& c : cases) {
    const shaders::BgImage r = record(0.25f, c.position, c.fit, c.repeat);
    EXPECT_EQ(r.info, c.info) << static_cast<int>(c.position);
    EXPECT_EQ(r.opacity, 0.25f);
  }
  // Opacity passes through unclamped, even above 1.
  EXPECT_EQ(record(1.5f, BackgroundImagePosition::center, BackgroundImageFit::contain, false).opacity, 1.5f);
}

TEST(BackgroundImage, JpegAndPngDecodeIntoTheSlot) {
  ScratchDir dir;
  write_file(dir / "red.png", encode_jpeg(16, 8, 200, 30, 40));  // JPEG under a PNG name
  std::optional<image::Image> slot;
  ASSERT_TRUE(prep_background_image(slot, path_of(dir / "red.png")));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->state(), image::Image::State::pending);
  const image::PendingData* d = slot->pending();
  ASSERT_EQ(d->width, 16u);
  ASSERT_EQ(d->height, 8u);
  ASSERT_EQ(d->pixels.size(), 16u * 8 * 4);
  // JPEG is lossy even at quality 95, so the colours get a tolerance of 4. Alpha is not stored in
  // the file and must be exactly 255.
  EXPECT_NEAR(d->pixels[0], 200, 4);
  EXPECT_NEAR(d->pixels[1], 30, 4);
  EXPECT_NEAR(d->pixels[2], 40, 4);
  EXPECT_EQ(d->pixels[3], 255);

  // Once uploaded, a new picture replaces it and the old texture stays until the next upload.
  image::testing::FakeGpu gpu;
  ASSERT_TRUE(slot->upload(gpu.maker()));
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
  write_file(dir / "two.png", kitty::png::encode(2, 1, 4, px));
  ASSERT_TRUE(prep_background_image(slot, path_of(dir / "two.png")));
  EXPECT_EQ(slot->state(), image::Image::State::replace);
  // PNG is lossless, so these bytes must match exactly, including the alpha values 4 and 8.
  EXPECT_EQ(slot->pending()->pixels, px);
  // The pending picture is 2 wide, while the texture is still the first one, 16 wide.
  EXPECT_EQ(slot->texture()->width, 16u);

  // No path: released at the next frame.
  ASSERT_TRUE(prep_background_image(slot, std::nullopt));
  // The replacement was still waiting for its upload when the path went away, so the state moves
  // from `replace` to `unload_replace`.
  EXPECT_EQ(slot->state(), image::Image::State::unload_replace);
}

TEST(BackgroundImage, UnusableFilesAreLoggedAndKeepTheCurrentImage) {
  ScratchDir dir;
  write_file(dir / "a.gif", std::string("GIF89a......"));
  write_file(dir / "a.txt", std::string("hello"));
  write_file(dir / "b.bmp", std::string("BMx"));
  // A directory opens read-only without error and fails at the first read, which is why its
  // expected message says "reading" and not "opening". Its ".png" name is not consulted.
  mkdir((dir / "d.png").c_str(), 0700);
  struct Case {
    std::string name;
    std::string log;
  };
  // Opens the quotation mark that each expected message closes after the file name.
  const std::string q = "\"" + dir.path().string();
  const Case cases[] = {
      {"missing.png", "generic_renderer: error opening background image file " + q + "/missing.png\": error.FileNotFound"},
      {"d.png", "generic_renderer: error reading background image file " + q + "/d.png\": error.IsDir"},
      {"a.gif", "generic_renderer: Unsupported file type .gif for background image file " + q + "/a.gif\"!"},
      {"b.bmp", "generic_renderer: Unsupported file type .bmp for background image file " + q + "/b.bmp\"!"},
      {"a.txt", "generic_renderer: Cannot determine file type for background image file " + q + "/a.txt\"!"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // Starts with a 1 x 1 picture of four 9s, so a slot that was cleared or overwritten would
    // show.
    std::optional<image::Image> slot(image::PendingData{std::vector<uint8_t>(4, 9), 1, 1, image::Format::rgba});
    // A logged problem still returns success; the log line checked below is what tells the cases
    // apart.
    EXPECT_TRUE(prep_background_image(slot, path_of(dir / c.name))) << c.name;
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->pending()->pixels, std::vector<uint8_t>(4, 9)) << c.name;
    EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << (log.lines().empty() ? "" : log.lines().back());
  }
  // Nothing held and nothing usable: still nothing.
  std::optional<image::Image> empty;
  EXPECT_TRUE(prep_background_image(empty, path_of(dir / "missing.png")));
  EXPECT_FALSE(empty);
}

// Decoding and size failures must come back as errors and leave an empty slot empty.
TEST(BackgroundImage, OversizedZeroSizedAndBrokenJpegsAreErrors) {
  ScratchDir dir;
  const std::vector<uint8_t> good = encode_jpeg(8, 8, 0, 0, 255);
  // 40000 x 30000 x 4 bytes is 4800000000, above the limit of 4294967296. The file itself stays
  // tiny because only its header makes the claim.
  write_file(dir / "huge.jpg", with_size(good, 40000, 30000));
  write_file(dir / "flat.jpg", with_size(good, 8, 0));
  // Twenty bytes keep the JPEG signature, so the file is recognised and the failure comes from the
  // decoder. bad.png does the same with a whole PNG signature followed by junk.
  write_file(dir / "cut.jpg", std::vector<uint8_t>(good.begin(), good.begin() + 20));
  write_file(dir / "bad.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3});

  LogCapture log;
  std::optional<image::Image> slot;
  EXPECT_EQ(prep_background_image(slot, path_of(dir / "huge.jpg")).error(), image::Error::Overflow);
  EXPECT_TRUE(log.contains("jpeg: image size 4800000000 is larger than the maximum allowed (4294967296)"));
  EXPECT_FALSE(prep_background_image(slot, path_of(dir / "flat.jpg")));
  EXPECT_EQ(prep_background_image(slot, path_of(dir / "cut.jpg")).error(), image::Error::DecodeError);
  EXPECT_TRUE(log.contains("jpeg: decode err="));
  EXPECT_EQ(prep_background_image(slot, path_of(dir / "bad.png")).error(), image::Error::DecodeError);
  EXPECT_FALSE(slot);
}

}  // namespace
}  // namespace halvane::renderer::background
