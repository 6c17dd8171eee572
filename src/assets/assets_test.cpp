/*
 * Checks the embedded asset table against the built page on disk. The round trip walks the build
 * folder, looks each file up by its key and compares the decompressed bytes with the file, so
 * folder and table must come from the same build. The other tests pin exact path lookup, content
 * types, the names the HTML loads and the icon's pixels.
 */
#include "assets/assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string decompress(const kavel::assets::Asset& asset) {
  std::string out(asset.size, '\0');
  // In and out: the buffer's capacity going in, the decoded length coming back, so a stream
  // shorter than the recorded size shows up below.
  size_t size = asset.size;
  auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                        &size, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << asset.path;
  EXPECT_EQ(size, asset.size) << asset.path;
  return out;
}

}  // namespace

// Every built file is embedded under its path and decompresses to its bytes.
TEST(Assets, EveryBuiltFileRoundTrips) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(DOVRIN_UI_DIST)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string() gives forward slashes on any platform, as the table's keys have.
    std::string key = "/" + fs::relative(entry.path(), DOVRIN_UI_DIST).generic_string();
    const auto* asset = kavel::assets::find(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(decompress(*asset), dovrin_test::read_file(entry.path())) << key;
  }
  // Each file was found above, so equal counts rule out entries with no file behind them.
  EXPECT_EQ(files, kavel::assets::all().size());
}

TEST(Assets, ContentTypesFitTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (auto [path, type] : {Case{"/index.html", "text/html; charset=utf-8"},
                            Case{"/assets/index.js", "text/javascript; charset=utf-8"},
                            Case{"/assets/index.css", "text/css; charset=utf-8"},
                            Case{"/icons/32x32.png", "image/png"}}) {
    const auto* asset = kavel::assets::find(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->content_type, type) << path;
  }
}

TEST(Assets, UnknownPathsAreNotFound) {
  for (const char* path : {"", "/", "index.html", "/index.htm", "/assets/", "/../index.html", "/zzz"})
    EXPECT_EQ(kavel::assets::find(path), nullptr) << path;
}

TEST(Assets, DocumentLoadsOneModuleScriptAndOneStylesheetByFixedNames) {
  std::string html = decompress(*kavel::assets::find("/index.html"));
  EXPECT_NE(html.find("<title>Dovrin</title>"), std::string::npos);
  EXPECT_NE(html.find("type=\"module\""), std::string::npos);
  EXPECT_NE(html.find("src=\"/assets/index.js\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/assets/index.css\""), std::string::npos);
}

TEST(Assets, WindowIconIs32By32Rgba) {
  const auto& icon = kavel::assets::window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels * 4 bytes = 4096. Fatal on mismatch, because the checks below index up to byte
  // 2115.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Opaque in the middle, transparent in the rounded-off corner.
  EXPECT_EQ(static_cast<unsigned char>(icon.rgba[(16 * 32 + 16) * 4 + 3]), 255);
  // Byte 3 is the alpha of the top left pixel.
  EXPECT_EQ(static_cast<unsigned char>(icon.rgba[3]), 0);
}
