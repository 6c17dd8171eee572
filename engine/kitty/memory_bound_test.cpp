// What loading an image may take from the heap: a zlib stream that inflates
// past the limit, or to pixels of the wrong count, takes none of it; pixels
// of the right count take one buffer of their size; a file larger than the
// limit is refused before it is read. The heap is counted by this binary's
// own operator new.
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "kitty/graphics_image.h"
#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* counted(size_t n) {
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) return nullptr;
  const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

// Bytes of heap the body took at most beyond what was live before it.
template <class Body>
int64_t peak_growth(Body body) {
  const int64_t before = g_live.load();
  g_peak.store(before);
  body();
  return g_peak.load() - before;
}

}  // namespace

void* operator new(size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

namespace halvane::kitty {
namespace {

constexpr int64_t kMiB = 1 << 20;

// A zlib stream of `mib` MiB of zeros, made with full flushes: after its
// first block each further MiB is the same bytes, so a stream far past the
// limit costs only copies of them. Without its end it is still read up to the
// limit.
std::vector<uint8_t> zeros(size_t mib, bool whole) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
  std::vector<uint8_t> input(kMiB, 0), chunk(kMiB);
  const auto deflate_mi_b = [&](int flush, const std::vector<uint8_t>& in) {
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    EXPECT_NE(deflate(&zs, flush), Z_STREAM_ERROR);
    return std::vector<uint8_t>(chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
  };
  std::vector<uint8_t> out = deflate_mi_b(Z_FULL_FLUSH, input);
  const std::vector<uint8_t> again = deflate_mi_b(Z_FULL_FLUSH, input);
  for (size_t i = 1; i < mib; ++i) out.insert(out.end(), again.begin(), again.end());
  if (whole) {
    // The end carries the checksum of everything: made from the real data.
    deflateEnd(&zs);
    return testing::zlib_compress(std::vector<uint8_t>(mib * kMiB, 0));
  }
  deflateEnd(&zs);
  return out;
}

Result<Image> complete(Format format, uint32_t width, uint32_t height, std::vector<uint8_t> zlib) {
  Command c;
  c.transmission.format = format;
  c.transmission.width = width;
  c.transmission.height = height;
  c.transmission.compression = Compression::zlib_deflate;
  c.data = std::move(zlib);
  auto loading = LoadingImage::init(c, 0);
  EXPECT_TRUE(loading);
  return loading->complete();
}

TEST(ImageMemory, InflationPastTheLimitStopsThereTakingNothing) {
  halvane::testing::LogCapture log;
  std::vector<uint8_t> bomb = zeros(LoadingImage::kMaxSize / kMiB + 8, false);
  ASSERT_LT(bomb.size(), size_t{1} << 20);
  int64_t growth = 0;
  for (const Format f : {Format::png}) {
    growth = peak_growth([&] { EXPECT_EQ(complete(f, 10'000, 10'000, bomb).error(), Error::DecompressionFailed); });
    EXPECT_LT(growth, kMiB);
  }
  EXPECT_TRUE(log.contains("failed to read decompressed data: null"));
}

TEST(ImageMemory, PixelsOfTheWrongCountAreNeverHeld) {
  halvane::testing::LogCapture log;
  for (const size_t mib : {4u, 8u}) {
    const std::vector<uint8_t> zlib = zeros(mib, true);
    const int64_t growth =
        peak_growth([&] { EXPECT_EQ(complete(Format::rgba, 1, 1, zlib).error(), Error::InvalidData); });
    EXPECT_LT(growth, kMiB / 4) << mib;
  }
  EXPECT_TRUE(log.contains("expected_len=4 actual_len=8388608"));
}

TEST(ImageMemory, PixelsOfTheRightCountTakeOneBufferOfTheirSize) {
  const std::vector<uint8_t> zlib = zeros(4, true);
  const int64_t growth = peak_growth([&] {
    auto image = complete(Format::rgba, 1024, 1024, zlib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data.size(), size_t{4} * kMiB);
  });
  EXPECT_LT(growth, 4 * kMiB + kMiB / 4);
}

// A sparse file of a GiB takes no time to make, and reading it whole would
// have taken the limit's worth of memory.
TEST(ImageMemory, AFileLargerThanTheLimitIsRefusedUnread) {
  halvane::testing::LogCapture log;
  halvane::testing::ScratchDir dir;
  const std::filesystem::path path = dir / "tty-graphics-protocol-sparse";
  for (const uint64_t size : {uint64_t{1} << 30, uint64_t{1} << 31}) {
    {
      std::FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(::ftruncate(fileno(f), static_cast<off_t>(size)), 0);
      std::fclose(f);
    }
    Command c;
    c.transmission.medium = Medium::file;
    c.transmission.format = Format::rgba;
    const std::string name = path.string();
    c.data.assign(name.begin(), name.end());
    const int64_t growth =
        peak_growth([&] { EXPECT_EQ(LoadingImage::init(c, kAllowFile).error(), Error::InvalidData); });
    EXPECT_LT(growth, 64 * 1024) << size;
  }
  EXPECT_TRUE(log.contains("failed to read temporary file: null"));
  // A size within the limit reads that much, into one buffer.
  Command c;
  c.transmission.medium = Medium::file;
  c.transmission.size = 8 * kMiB;
  const std::string name = path.string();
  c.data.assign(name.begin(), name.end());
  const int64_t growth = peak_growth([&] {
    auto loading = LoadingImage::init(c, kAllowFile);
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->data.size(), size_t{8} * kMiB);
  });
  EXPECT_LT(growth, 8 * kMiB + kMiB / 4);
}

}  // namespace
}  // namespace halvane::kitty
