// PNG decoding against the pixels a corpus was made from: every colour type
// at every bit depth, palettes with full, short and no transparency, grey
// and RGB with a transparent colour, Adam7, all five row filters, split
// image data (testdata/png_corpus.py writes it, with the build's python3).
// And the size limits, at and one past each, in each dimension.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kitty/png.h"
#include "platform/testing/scratch_dir.h"
#include "test_paths.h"

namespace halvane::kitty::png {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PngCorpus, EveryImageDecodesToThePixelsItWasMadeFrom) {
  if (!*HALVANE_PYTHON3) GTEST_SKIP() << "the build found no python3 to write the corpus with";
  halvane::testing::ScratchDir dir;
  const std::string script = std::string(HALVANE_SOURCE_DIR) + "/engine/kitty/testdata/png_corpus.py";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(HALVANE_PYTHON3, "python3", script.c_str(), dir.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "png_corpus.py failed";
  size_t images = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".png") continue;
    ++images;
    const std::string name = entry.path().stem().string();
    const std::vector<uint8_t> expected = bytes_of(fs::path(entry.path()).replace_extension(".rgba"));
    const Decoded decoded = decode(bytes_of(entry.path()));
    ASSERT_TRUE(decoded.image) << name << ": " << static_cast<int>(decoded.error);
    ASSERT_EQ(decoded.image->data.size(), expected.size()) << name;
    // A 16-bit sample comes down to its high byte, or one more where it is
    // rounded to the nearest.
    const int tolerance = name.find("-d16-") != std::string::npos ? 1 : 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_LE(std::abs(int(decoded.image->data[i]) - int(expected[i])), tolerance)
          << name << ": pixel " << i / 4 << " channel " << i % 4;
    }
  }
  EXPECT_GT(images, 300u);
}

// Width, height and bytes, each at its limit and one past it.
TEST(PngCorpus, SizesAtEachLimitDecodeAndOnePastAreRefused) {
  const struct {
    uint32_t width, height;
    Limits limits;
    bool decodes;
  } cases[] = {
      {17, 3, {uint64_t{17} * 3 * 4, 17}, true},
      {18, 3, {uint64_t{18} * 3 * 4, 17}, false},   // wider than the side
      {3, 17, {uint64_t{17} * 3 * 4, 17}, true},
      {3, 18, {uint64_t{18} * 3 * 4, 17}, false},   // taller than the side
      {10, 10, {400, 100}, true},
      {10, 10, {399, 100}, false},                  // a byte over
      {1, 1, {4, 1}, true},
      {2, 1, {8, 1}, false},
      {1, 2, {8, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " within " +
                 std::to_string(c.limits.max_side) + " a side and " + std::to_string(c.limits.max_bytes) + " bytes");
    std::vector<uint8_t> pixels(size_t{c.width} * c.height * 4, 0x5a);
    const Decoded d = decode(encode(c.width, c.height, 4, pixels), c.limits);
    EXPECT_EQ(d.image.has_value(), c.decodes);
    if (!c.decodes) {
      EXPECT_EQ(d.error, Error::TooLarge);
    }
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
  }
}

}  // namespace
}  // namespace halvane::kitty::png
