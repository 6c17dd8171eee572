/*
 * Checks how LoadingImage takes in a transmission and turns it into an Image. The tests build a
 * Command, pass it to init with a set of permission bits, then look at the gathered bytes, the
 * error, the log text and what is left on disk or in shared memory. The last test goes on to
 * complete, where length, dimensions, inflation and PNG decoding are checked, and to add_data with
 * its size ceiling. Several cases depend on real system state, such as a scratch folder, TMPDIR
 * and shared memory names, so they put that state back or remove it themselves.
 */
#include "kitty/graphics_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kitty/png.h"
#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"

namespace halvane::kitty {
namespace {

namespace fs = std::filesystem;
constexpr uint8_t kAll = kAllowFile | kAllowTemporaryFile | kAllowSharedMemory;

// For the file and shared memory media the command's data holds the path or object name, for the
// direct medium the pixels themselves. A string_view carries its length, so a path with a NUL byte
// inside arrives whole.
Command transmit(Medium medium, std::string_view path, Format format = Format::rgba) {
  Command c;
  c.transmission.medium = medium;
  c.transmission.format = format;
  c.data.assign(path.begin(), path.end());
  return c;
}

using halvane::testing::ScratchDir;
using testing::write_file;

TEST(LoadingImage, MediumPermissions) {
  // The path need not exist: with no permission bits the answer is UnsupportedMedium, not a file
  // error, so permission is decided before the file matters.
  for (const Medium m : {Medium::file, Medium::temporary_file, Medium::shared_memory}) {
    auto r = LoadingImage::init(transmit(m, "/tmp/x"), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::UnsupportedMedium);
  }
  // Direct data needs no permission bit, so it passes with 0.
  EXPECT_TRUE(LoadingImage::init(transmit(Medium::direct, "abcd"), 0));
}

TEST(LoadingImage, FileOffsetAndSize) {
  ScratchDir dir;
  std::string bytes;
  // Each byte equals its own index, so a value read back tells which offset it came from.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
  write_file(dir / "img", bytes);
  Command c = transmit(Medium::file, (dir / "img").string());
  c.transmission.offset = 10;
  c.transmission.size = 20;
  auto part = LoadingImage::init(c, kAll);
  ASSERT_TRUE(part);
  ASSERT_EQ(part->data.size(), 20u);
  // Offset 10 with size 20 covers bytes 10 to 29: the last one is 10 + 20 - 1.
  EXPECT_EQ(part->data.front(), 10);
  EXPECT_EQ(part->data.back(), 29);
  // Size 0 means up to the end of the file: 100 bytes less the offset of 10 leaves 90.
  c.transmission.size = 0;
  auto rest = LoadingImage::init(c, kAll);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->data.size(), 90u);
  EXPECT_TRUE(fs::exists(dir / "img"));  // a plain file is never deleted
}

TEST(LoadingImage, RefusedFiles) {
  ScratchDir dir;
  halvane::testing::LogCapture log;
  // The fifo, link and folder carry the name a temporary file must have, so they get past the name
  // check and are refused for another reason. The file called plain lacks it and fails on the name
  // alone.
  ASSERT_EQ(::mkfifo((dir / "tty-graphics-protocol-fifo").c_str(), 0600), 0);
  fs::create_symlink("/etc/hostname", dir / "tty-graphics-protocol-link");
  fs::create_directory(dir / "tty-graphics-protocol-dir");
  write_file(dir / "plain", "abcd");
  struct Case {
    Medium medium;
    std::string path;
    Error error;
    const char* logged;
  };
  // Order matters for the fifo: the plain file case comes first because the temporary file case
  // after it deletes the fifo. A null logged field means that only the error is checked.
  const Case cases[] = {
      // Never opened for a blocking read: refused after fstat.
      {Medium::file, (dir / "tty-graphics-protocol-fifo").string(), Error::InvalidData, "kind=.named_pipe"},
      {Medium::temporary_file, (dir / "tty-graphics-protocol-fifo").string(), Error::InvalidData,
       "kind=.named_pipe"},
      {Medium::temporary_file, (dir / "tty-graphics-protocol-dir").string(), Error::InvalidData,
       "kind=.directory"},
      // A link that leads out of the temporary folder is judged by its target.
      {Medium::temporary_file, (dir / "tty-graphics-protocol-link").string(), Error::TemporaryFileNotInTempDir,
       nullptr},
      {Medium::temporary_file, (dir / "plain").string(), Error::TemporaryFileNotNamedCorrectly, nullptr},
      {Medium::file, "/dev/null", Error::InvalidData, nullptr},
      {Medium::file, "/proc/self/mem", Error::InvalidData, nullptr},
      {Medium::file, "/sys/devices/system/cpu/online", Error::InvalidData, nullptr},
      {Medium::file, (dir / "missing").string(), Error::InvalidData, "failed to get absolute path: error.ENOENT"},
      {Medium::file, std::string(1024, 'a'), Error::InvalidData, "failed to get absolute path: error.NameTooLong"},
      {Medium::file, std::string("/tmp/a\0b", 8), Error::InvalidData, "failed to get absolute path: BadPathName"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or a message logged by an earlier one could satisfy this one's check.
    log.clear();
    auto r = LoadingImage::init(transmit(c.medium, c.path), kAll);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.path;
    }
  }
  // A temporary file that passed the place and name checks goes even when its
  // read fails (a folder cannot be unlinked); refused ones stay.
  EXPECT_FALSE(fs::exists(dir / "tty-graphics-protocol-fifo"));
  EXPECT_TRUE(fs::exists(dir / "tty-graphics-protocol-dir"));
  // The link was judged by its target, which lies outside the temporary folder, so neither the
  // link nor the target may be removed.
  EXPECT_TRUE(fs::exists(dir / "tty-graphics-protocol-link"));
  EXPECT_TRUE(fs::exists(dir / "plain"));
  EXPECT_TRUE(fs::exists("/etc/hostname"));
}

// Compares a path inside the temporary folder with one in a sibling folder whose name merely
// starts the same way. TMPDIR is changed for the second half, so the outcomes are stored first,
// the environment and folders are put back, and the assertions that could leave the test early
// come last.
TEST(LoadingImage, TemporaryFolderByWholeComponents) {
  ScratchDir dir;
  const fs::path f = dir / "tty-graphics-protocol-img";
  write_file(f, "abcd");
  auto ok = LoadingImage::init(transmit(Medium::temporary_file, f.string()), kAll);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data.size(), 4u);
  EXPECT_FALSE(fs::exists(f));  // read, then deleted

  // A folder whose name only begins like the temporary folder is outside it.
  // Both live outside /tmp and /dev/shm (always temporary folders): in the
  // test's working folder, or where a CI clone's working folder is under
  // /tmp, in /var/tmp or the home folder.
  fs::path base;
  for (const fs::path& root : {fs::current_path(), fs::path("/var/tmp"), fs::path(std::getenv("HOME") ? std::getenv("HOME") : "")}) {
    // The added slash lets the root /tmp itself match the prefix "/tmp/", while a folder such as
    // /tmpfoo does not match.
    const std::string r = root.string() + "/";
    if (root.empty() || r.starts_with("/tmp/") || r.starts_with("/dev/shm/")) continue;
    std::string pattern = (root / "kitty-tmp-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
    // path afterwards. A root that cannot be written to makes it return null, and the next root is
    // tried.
    if (::mkdtemp(pattern.data()) != nullptr) {
      base = pattern;
      break;
    }
  }
  ASSERT_FALSE(base.empty()) << "no writable folder outside /tmp and /dev/shm";
  const fs::path tmp = base / "t";
  const fs::path sibling = base / "tfoo";
  fs::create_directories(tmp);
  fs::create_directories(sibling);
  write_file(tmp / "tty-graphics-protocol-a", "abcd");
  write_file(sibling / "tty-graphics-protocol-b", "abcd");
  const char* old = std::getenv("TMPDIR");
  // The value is copied because a later setenv may invalidate the pointer getenv returned. The
  // pointer itself is used afterwards just to tell whether TMPDIR was set at all.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", (tmp.string() + "/").c_str(), 1);
  auto outside = LoadingImage::init(transmit(Medium::temporary_file, (sibling / "tty-graphics-protocol-b").string()), kAll);
  auto inside = LoadingImage::init(transmit(Medium::temporary_file, (tmp / "tty-graphics-protocol-a").string()), kAll);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  const bool sibling_kept = fs::exists(sibling / "tty-graphics-protocol-b");
  const bool inside_deleted = !fs::exists(tmp / "tty-graphics-protocol-a");
  fs::remove_all(base);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), Error::TemporaryFileNotInTempDir);
  EXPECT_TRUE(sibling_kept);
  EXPECT_TRUE(inside);
  EXPECT_TRUE(inside_deleted);
}

// Owns a named shared memory object for one test block. Closing the descriptor leaves the object
// in place, since it lives until its name is unlinked. The destructor's unlink covers blocks where
// init did not remove it; where init did, the call merely fails and changes nothing.
struct Shm {
  std::string name;
  explicit Shm(std::string n, size_t size) : name(std::move(n)) {
    // O_EXCL makes a leftover object of the same name fail the expectation instead of being reused
    // with an old size.
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  bool exists() const {
    // Without O_CREAT the open cannot bring the object back, so failure shows that the name is
    // gone.
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  ~Shm() { ::shm_unlink(name.c_str()); }
};

TEST(LoadingImage, SharedMemory) {
  // The process id keeps test processes running side by side from meeting on the same object name.
  const std::string base = "/kitty-test-" + std::to_string(::getpid());
  halvane::testing::LogCapture log;
  {
    // 2 x 2 pixels at 4 bytes each need exactly the 16 bytes of the object.
    Shm shm(base + "-ok", 16);
    Command c = transmit(Medium::shared_memory, shm.name);
    c.transmission.width = 2;
    c.transmission.height = 2;
    auto r = LoadingImage::init(c, kAll);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data.size(), 16u);
    EXPECT_FALSE(shm.exists());  // unlinked after the read
  }
  {
    // 65536 x 65536 x 4 wraps to 0 in 32 bits; in 64 it is far above the object.
    Shm shm(base + "-wrap", 16);
    Command c = transmit(Medium::shared_memory, shm.name);
    c.transmission.width = 65536;
    c.transmission.height = 65536;
    auto r = LoadingImage::init(c, kAll);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidData);
    EXPECT_TRUE(log.contains("shared memory size too small expected=17179869184 actual=16"));
    EXPECT_FALSE(shm.exists());  // a failed transmission leaves nothing behind
  }
  {
    Shm shm(base + "-offset", 16);
    Command c = transmit(Medium::shared_memory, shm.name, Format::png);
    // One past the 16 bytes of the object; an offset of 16 would still be its end.
    c.transmission.offset = 17;
    EXPECT_FALSE(LoadingImage::init(c, kAll));
    EXPECT_FALSE(shm.exists());  // failed after mapping: unlinked all the same
  }
  for (const char* bad : {"/a/b", "..", "/", ""}) {
    EXPECT_FALSE(LoadingImage::init(transmit(Medium::shared_memory, bad), kAll)) << bad;
  }
  auto missing = LoadingImage::init(transmit(Medium::shared_memory, base + "-none"), kAll);
  EXPECT_FALSE(missing);
  EXPECT_TRUE(log.contains("unable to open shared memory " + base + "-none: .NOENT"));
}

TEST(LoadingImage, CompleteChecks) {
  halvane::testing::LogCapture log;
  // Gathers the given number of zero bytes and completes them at once. Permission 0 is enough
  // because the command's medium is left at its default. The pixel values play no part here, just
  // their count.
  const auto finish = [](Format f, uint32_t w, uint32_t h, size_t bytes) {
    Command c;
    c.transmission.format = f;
    c.transmission.width = w;
    c.transmission.height = h;
    c.data.assign(bytes, 0);
    auto img = LoadingImage::init(c, 0);
    EXPECT_TRUE(img);
    return img->complete();
  };
  // 2 x 2 pixels at 3 bytes are 12 bytes; the next two cases are one short and one over, and both
  // are refused.
  EXPECT_TRUE(finish(Format::rgb, 2, 2, 12));
  EXPECT_EQ(finish(Format::rgb, 2, 2, 11).error(), Error::InvalidData);
  EXPECT_TRUE(log.contains("unexpected length image id=0 width=2 height=2 bpp=3 expected_len=12 actual_len=11"));
  EXPECT_EQ(finish(Format::rgb, 2, 2, 13).error(), Error::InvalidData);
  // Zero bytes would fit a 2 x 0 image, so the length check alone would let this through; the
  // missing height has to be caught by itself.
  EXPECT_EQ(finish(Format::rgba, 2, 0, 0).error(), Error::DimensionsRequired);
  // The largest side is 10,000 pixels, either way round.
  EXPECT_TRUE(finish(Format::rgba, 10'000, 1, 40'000));
  EXPECT_TRUE(finish(Format::rgba, 1, 10'000, 40'000));
  // Four bytes are far from the 40,004 this size needs, yet the answer is DimensionsTooLarge, not
  // InvalidData: the dimensions are checked before the length.
  EXPECT_EQ(finish(Format::rgba, 10'001, 1, 4).error(), Error::DimensionsTooLarge);
  EXPECT_EQ(finish(Format::rgba, 1, 10'001, 4).error(), Error::DimensionsTooLarge);

  // zlib around a PNG: inflated, then decoded.
  Command c;
  // Width and height are not set here, as a PNG carries its own.
  c.transmission.format = Format::png;
  c.transmission.compression = Compression::zlib_deflate;
  c.data = testing::zlib_compress(png::encode(1, 1, 4, std::vector<uint8_t>{9, 8, 7, 6}));
  auto img = LoadingImage::init(c, 0);
  auto done = img->complete();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->data, (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(done->format, Format::rgba);

  // The command keeps its png format and zlib compression, but these three bytes are no zlib
  // stream. Gathering them succeeds; the failure comes from complete.
  c.data = {1, 2, 3};
  EXPECT_EQ(LoadingImage::init(c, 0)->complete().error(), Error::DecompressionFailed);
  EXPECT_TRUE(log.contains("failed to read decompressed data: "));

  // The bytes gathered for one image have a ceiling; what was kept stays.
  LoadingImage big;
  ASSERT_TRUE(big.add_data(std::vector<uint8_t>(16, 0)));
  // 16 bytes are held already, so kMaxSize - 15 more would make kMaxSize + 1, one above the
  // ceiling.
  std::vector<uint8_t> huge(LoadingImage::kMaxSize - 15, 0);
  EXPECT_EQ(big.add_data(huge).error(), Error::InvalidData);
  // A refused piece is not added in part: the size is still the 16 bytes from before.
  EXPECT_EQ(big.data.size(), 16u);
  EXPECT_TRUE(log.contains("image data too large max_size=419430400"));
  // Exactly the ceiling is still taken.
  huge.pop_back();
  // One byte less gives 16 + kMaxSize - 16, the ceiling itself.
  ASSERT_TRUE(big.add_data(huge));
  EXPECT_EQ(big.data.size(), LoadingImage::kMaxSize);
}

}  // namespace
}  // namespace halvane::kitty
