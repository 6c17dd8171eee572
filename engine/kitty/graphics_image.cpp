/*
 * Turns the payload of a graphics transmission into a finished pixel image. LoadingImage::init
 * takes the first bytes, either from the command itself or from the file or shared memory object
 * it names; add_data appends to the same buffer, and complete turns that buffer into an Image. The
 * steps in complete depend on their order: zlib wraps the PNG or the raw pixels and so comes off
 * first, and a PNG's dimensions are known only once it is decoded. Failures come back as Error
 * values, often after a log line that gives the finer cause.
 */
#include "kitty/graphics_image.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "kitty/png.h"
#include "platform/file_kind.h"
#include "platform/log.h"

namespace halvane::kitty {
namespace {

// Compared with >=, so the longest path or name accepted has 1023 bytes.
constexpr size_t kMaxPath = 1024;
constexpr const char* kScope = "kitty_gfx";

// Gives the symbolic name, such as ENOENT; a number without one is printed in decimal, so the log
// still shows something.
std::string errno_name(int e) {
  const char* name = strerrorname_np(e);
  return name != nullptr ? name : std::to_string(e);
}

// `path` lies inside `dir` by whole path components; an empty `dir` is the root.
bool inside_dir(std::string_view path, std::string_view dir) {
  if (dir.empty()) return true;
  // The slash after the prefix keeps neighbours out: for "/tmp", "/tmp/a" is inside, while
  // "/tmpx/a" and "/tmp" itself are not. `dir` must come without a trailing slash, or a second
  // slash would be looked for.
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

// Compares plain prefixes, so it needs a path already resolved by realpath: "/tmp/../proc/x" would
// match nothing here.
bool forbidden_place(std::string_view path) {
  if (path.starts_with("/proc/") || path.starts_with("/sys/")) return true;
  return path.starts_with("/dev/") && !path.starts_with("/dev/shm/");
}

bool in_temp_dir(const std::string& path) {
  if (inside_dir(path, "/tmp") || inside_dir(path, "/dev/shm")) return true;
  const char* env = std::getenv("TMPDIR");
  // TMP is consulted only when TMPDIR is not set at all.
  if (env == nullptr) env = std::getenv("TMP");
  std::string dir = env != nullptr ? env : "/tmp";
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return true;
  if (inside_dir(path, dir)) return true;
  if (dir.size() >= kMaxPath) return false;
  // The path being judged went through realpath, but the variable may name a symlink. If TMPDIR is
  // /scratch and that links to /data/tmp, the file shows up under /data/tmp and matches only after
  // the directory is resolved too.
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved) == nullptr) return false;
  std::string_view rd(resolved);
  while (!rd.empty() && rd.back() == '/') rd.remove_suffix(1);
  return inside_dir(path, rd);
}

// Closes the descriptor on every way out of the scope; -1 stands for a failed open. Keep it a
// local that is not copied, since each copy would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a file that was already resolved and checked. Never blocks on a FIFO
// or device: those are refused after fstat, before any read.
Status read_file(const std::string& path, const Transmission& t, std::vector<uint8_t>& out) {
  Fd f;
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the fstat below can
  // refuse it. O_NOFOLLOW fails if the last component has become a symlink since the path was
  // resolved.
  f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (f.fd < 0) {
    log::warn(kScope, "failed to open temporary file: error.%s", errno_name(errno).c_str());
    return Error::InvalidData;
  }
  struct stat st {};
  // Asked of the descriptor and not of the path, so the object judged is the one that is read.
  if (::fstat(f.fd, &st) != 0) {
    log::warn(kScope, "failed to stat file: error.%s", errno_name(errno).c_str());
    return Error::InvalidData;
  }
  if (!S_ISREG(st.st_mode)) {
    log::warn(kScope, "file is not a regular file kind=.%s", file_kind_name(st.st_mode));
    return Error::InvalidData;
  }
  // Seeking past the end of a regular file succeeds; the first read then returns 0 and the buffer
  // stays empty, without an error from here.
  if (t.offset != 0 && ::lseek(f.fd, t.offset, SEEK_SET) < 0) {
    log::warn(kScope, "failed to seek to offset %u: error.%s", t.offset, errno_name(errno).c_str());
    return Error::InvalidData;
  }
  // A size of 0 means up to the end of the file, and a size of kMaxSize or more is treated alike.
  // A bounded read stops quietly at its size: 100 bytes asked of a larger file give 100. An
  // unbounded one that reaches the limit is refused, not cut short.
  const bool bounded = t.size != 0 && t.size < LoadingImage::kMaxSize;
  const size_t limit = bounded ? t.size : LoadingImage::kMaxSize;
  // What the file holds past the offset, as fstat saw it: a file larger than
  // the limit is refused before a byte is read, and the buffer is sized once.
  const uint64_t held = static_cast<uint64_t>(st.st_size) > t.offset ? static_cast<uint64_t>(st.st_size) - t.offset : 0;
  if (!bounded && held >= limit) {
    log::warn(kScope, "failed to read temporary file: null");
    return Error::InvalidData;
  }
  try {
    out.reserve(std::min<uint64_t>(held, limit));
  } catch (const std::bad_alloc&) {
    log::warn(kScope, "failed to read temporary file: null");
    return Error::InvalidData;
  }
  uint8_t buf[4096];
  // `out` must be empty on entry, as its size is what counts against the limit. The check inside
  // is needed despite the one on `held`, because the file may grow after fstat.
  while (out.size() < limit || !bounded) {
    if (!bounded && out.size() >= limit) {
      log::warn(kScope, "failed to read temporary file: null");
      return Error::InvalidData;
    }
    // Never 0, because out.size() is below the limit here, so a read of 0 bytes can only mean the
    // end of the file. With a limit of 5000 the reads ask for 4096 and then 904.
    const size_t want = std::min(sizeof buf, limit - out.size());
    const ssize_t n = ::read(f.fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      log::warn(kScope, "failed to read temporary file: error.%s", errno_name(errno).c_str());
      return Error::InvalidData;
    }
    if (n == 0) break;
    try {
      out.insert(out.end(), buf, buf + n);
    } catch (const std::bad_alloc&) {
      log::warn(kScope, "failed to read temporary file: null");
      return Error::InvalidData;
    }
  }
  return {};
}

Status load_file(const Command& command, LoadingImage& img) {
  const Transmission& t = command.transmission;
  const bool temporary = t.medium == Medium::temporary_file;
  if (command.data.size() >= kMaxPath) {
    log::warn(kScope, "failed to get absolute path: error.NameTooLong");
    return Error::InvalidData;
  }
  const std::string given(command.data.begin(), command.data.end());
  char resolved_buf[PATH_MAX];
  if (::realpath(given.c_str(), resolved_buf) == nullptr) {
    log::warn(kScope, "failed to get absolute path: error.%s", errno_name(errno).c_str());
    return Error::InvalidData;
  }
  // Every check from here on looks at the resolved path, so a symlink in the temporary directory
  // that points to /etc/hostname is judged as /etc/hostname and refused.
  const std::string path(resolved_buf);
  if (forbidden_place(path)) return Error::InvalidData;
  if (temporary) {
    if (!in_temp_dir(path)) return Error::TemporaryFileNotInTempDir;
    if (path.find("tty-graphics-protocol") == std::string::npos) return Error::TemporaryFileNotNamedCorrectly;
  }
  const Status read = read_file(path, t, img.data);
  // A temporary file that passed the checks above was handed to us: it goes
  // whether or not its read succeeded, so a failed transmission leaves
  // nothing behind. A refused one is not ours to delete.
  if (temporary && ::unlink(path.c_str()) != 0) {
    log::warn(kScope, "failed to delete temporary file: error.%s", errno_name(errno).c_str());
  }
  return read;
}

// A POSIX shared memory name: one component, with or without its leading "/".
bool valid_shm_name(std::string_view name) {
  if (name.starts_with('/')) name.remove_prefix(1);
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

Status load_shared_memory(const Command& command, LoadingImage& img) {
  const Transmission& t = command.transmission;
  if (command.data.size() >= kMaxPath) return Error::InvalidData;
  const std::string name(command.data.begin(), command.data.end());
  if (!valid_shm_name(name)) {
    log::warn(kScope, "invalid shared memory name %s", name.c_str());
    return Error::InvalidData;
  }
  Fd f;
  f.fd = ::shm_open(name.c_str(), O_RDONLY, 0);
  if (f.fd < 0) {
    std::string e = errno_name(errno);
    // The log shows the name without its leading E: ENOENT becomes NOENT.
    if (e.size() > 1 && e[0] == 'E') e.erase(0, 1);
    log::warn(kScope, "unable to open shared memory %s: .%s", name.c_str(), e.c_str());
    return Error::InvalidData;
  }
  // From here on the object was handed to us: it is unlinked on every way out,
  // so a failed transmission leaves nothing in /dev/shm.
  struct Unlink {
    // A reference is enough: `name` is declared earlier and so outlives this guard.
    const std::string& name;
    ~Unlink() { ::shm_unlink(name.c_str()); }
  } unlink_after{name};
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    log::warn(kScope, "unable to fstat shared memory %s: error.%s", name.c_str(), errno_name(errno).c_str());
    return Error::InvalidData;
  }
  // Also makes the cast to unsigned below sound, as a negative size cannot reach it.
  if (st.st_size <= 0) return Error::InvalidData;
  const uint64_t actual = static_cast<uint64_t>(st.st_size);
  uint64_t length = actual;
  if (t.format != Format::png) {
    // In 64 bits: a product that wraps in 32 must not shrink the check.
    const uint64_t expected = uint64_t{t.width} * t.height * (t.format == Format::rgb ? 3 : 4);
    if (actual < expected) {
      log::warn(kScope, "shared memory size too small expected=%llu actual=%llu",
                static_cast<unsigned long long>(expected), static_cast<unsigned long long>(actual));
      return Error::InvalidData;
    }
    // The object may be larger than the pixels, for instance rounded up to whole pages; only the
    // part the dimensions call for is mapped. For a PNG the dimensions are not known yet, so the
    // whole object is.
    length = expected;
  }
  if (length > SIZE_MAX) return Error::InvalidData;
  // A width or height of 0 gives length 0, which mmap would reject with EINVAL. It is not called
  // then, so errno holds nothing useful and the log names EINVAL itself.
  void* map = length == 0 ? MAP_FAILED : ::mmap(nullptr, length, PROT_READ, MAP_SHARED, f.fd, 0);
  if (map == MAP_FAILED) {
    log::warn(kScope, "unable to mmap shared memory %s: error.%s", name.c_str(),
              errno_name(length == 0 ? EINVAL : errno).c_str());
    return Error::InvalidData;
  }
  Status result;
  // Tested first so that end - offset below cannot go under zero. With length 16, offset 4 and
  // size 20 the end is held to 16 and 12 bytes are taken; an offset equal to the length takes
  // none.
  if (t.offset > length) {
    result = Error::InvalidData;
  } else {
    const uint64_t end = t.size == 0 || uint64_t{t.offset} + t.size > length ? length : uint64_t{t.offset} + t.size;
    // add_data copies the bytes, which is why the mapping can go right after.
    result = img.add_data({static_cast<const uint8_t*>(map) + t.offset, static_cast<size_t>(end - t.offset)});
  }
  ::munmap(map, length);
  return result;
}

// One pass of the inflater over `in`, each piece of output handed to
// `take`. The output is only counted against the limit: the first pass
// measures, the second fills a buffer of exactly that size, so a stream that
// inflates past the limit costs no memory, and one within it costs its size.
struct Inflation {
  // The full inflated size only while `failure` is null; a failed pass stops at a partial count.
  uint64_t size = 0;
  const char* failure = nullptr;  // the log's name of what went wrong
};

template <class Take>
Inflation inflate_pass(std::span<const uint8_t> in, Take take) {
  // `take` must copy what it needs before returning, because the window is overwritten by the next
  // round.
  Inflation result;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    result.failure = "null";
    return result;
  }
  uint8_t window[65536];
  size_t fed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && fed < in.size()) {
      zs.next_in = const_cast<Bytef*>(in.data() + fed);
      // avail_in is narrower than size_t, so input beyond UINT_MAX bytes goes in by slices, each
      // once the last is used up.
      zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size() - fed, UINT_MAX));
      fed += zs.avail_in;
    }
    zs.next_out = window;
    zs.avail_out = sizeof window;
    rc = ::inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof window - zs.avail_out;
    result.size += produced;
    // Tested before `take` sees the piece, so output that reaches the limit is never handed on.
    if (result.size >= LoadingImage::kMaxSize) {
      result.failure = "null";
      break;
    }
    take(window, produced);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was made. With no input left it means the stream was
    // cut off, or was empty from the start; without this exit the loop would spin forever.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed >= in.size()) {
      result.failure = "error.EndOfStream";
      break;
    }
    // Catches corrupt data, and also a stream that asks for a preset dictionary.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result.failure = "error.CorruptInput";
      break;
    }
  }
  inflateEnd(&zs);
  return result;
}

// `fits` judges the inflated size before any memory is taken for it: pixels
// of the wrong count are refused without being inflated a second time.
Result<std::vector<uint8_t>> inflate_zlib(const std::vector<uint8_t>& in, const std::function<Status(uint64_t)>& fits) {
  const Inflation measured = inflate_pass(in, [](const uint8_t*, size_t) {});
  std::vector<uint8_t> out;
  const char* failure = measured.failure;
  if (failure == nullptr) {
    // The verdict is returned as it is, so wrong dimensions are reported as such and not as a
    // failed decompression.
    if (const Status st = fits(measured.size); !st) return st.error();
    try {
      out.reserve(measured.size);
      // The same input inflates to the same size, so the result needs no second look and the
      // inserts stay within the reserved capacity.
      inflate_pass(in, [&out](const uint8_t* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); });
    } catch (const std::bad_alloc&) {
      failure = "null";
    }
  }
  if (failure != nullptr) {
    log::warn(kScope, "failed to read decompressed data: %s", failure);
    return Error::DecompressionFailed;
  }
  return out;
}

// Dimensions and byte count of raw pixels.
Status check_pixels(const Image& image, uint64_t size) {
  // The order decides the answer: missing dimensions first, then oversized ones, then the count. A
  // 2 by 2 RGB image expects 12 bytes, so 11 are invalid data.
  if (image.width == 0 || image.height == 0) return Error::DimensionsRequired;
  if (image.width > LoadingImage::kMaxDimension || image.height > LoadingImage::kMaxDimension) {
    return Error::DimensionsTooLarge;
  }
  // Every format but rgb counts as 4 bytes, so PNG data must not come here before it is decoded
  // and marked rgba.
  const uint32_t bpp = image.format == Format::rgb ? 3 : 4;
  const uint64_t expected = uint64_t{image.width} * image.height * bpp;
  if (size != expected) {
    log::warn(nullptr, "unexpected length image id=%u width=%u height=%u bpp=%u expected_len=%llu actual_len=%llu",
              image.id, image.width, image.height, bpp, static_cast<unsigned long long>(expected),
              static_cast<unsigned long long>(size));
    return Error::InvalidData;
  }
  return {};
}

}  // namespace

Result<LoadingImage> LoadingImage::init(const Command& command, uint8_t permissions) {
  const bool has_transmission = command.action == Command::Action::query ||
                                command.action == Command::Action::transmit ||
                                command.action == Command::Action::transmit_and_display;
  const Transmission t = has_transmission ? command.transmission : Transmission{};
  LoadingImage img;
  img.image.id = t.image_id;
  img.image.number = t.image_number;
  img.image.width = t.width;
  img.image.height = t.height;
  img.image.format = t.format;
  img.image.compression = t.compression;
  if (command.action == Command::Action::transmit_and_display) img.display = command.display;
  img.quiet = command.quiet;
  img.placement_id = t.placement_id;

  const auto allowed = [&](uint8_t bit) { return (permissions & bit) != 0; };
  switch (t.medium) {
    case Medium::direct:
      // Direct data needs no permission bit and may hold zero bytes, so it returns before the
      // checks meant for names.
      if (const Status st = img.add_data(command.data); !st) return st.error();
      return img;
    case Medium::file:
      if (!allowed(kAllowFile)) return Error::UnsupportedMedium;
      break;
    case Medium::temporary_file:
      if (!allowed(kAllowTemporaryFile)) return Error::UnsupportedMedium;
      break;
    case Medium::shared_memory:
      if (!allowed(kAllowSharedMemory)) return Error::UnsupportedMedium;
      break;
  }
  // From here the payload is a path or name. A zero byte would end it early in the system calls,
  // which would then see a different name from the one sent.
  if (std::find(command.data.begin(), command.data.end(), 0) != command.data.end()) {
    log::warn(kScope, "failed to get absolute path: BadPathName");
    return Error::InvalidData;
  }
  const Status st = t.medium == Medium::shared_memory ? load_shared_memory(command, img) : load_file(command, img);
  if (!st) return st.error();
  return img;
}

// Appends all the bytes or none. Exactly kMaxSize still fits here, while an unbounded file read
// refuses that size. Going over the limit is InvalidData; OutOfMemory is kept for a failed
// allocation.
Status LoadingImage::add_data(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (data.size() + bytes.size() > kMaxSize) {
    log::warn(kScope, "image data too large max_size=419430400");
    return Error::InvalidData;
  }
  try {
    data.insert(data.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

std::vector<uint8_t> LoadingImage::refuse() {
  refused = true;
  std::vector<uint8_t> gathered;
  // The swap leaves `data` without any storage, which clear() would not, and the caller decides
  // when the bytes are freed.
  gathered.swap(data);
  return gathered;
}

// Call once: success moves the pixels out, and a failure may leave the data already inflated or
// decoded.
Result<Image> LoadingImage::complete() {
  if (image.compression == Compression::zlib_deflate) {
    // PNG data is judged once decoded; raw pixels by their count.
    const auto fits = [this](uint64_t size) {
      return image.format == Format::png ? Status{} : check_pixels(image, size);
    };
    auto inflated = inflate_zlib(data, fits);
    if (!inflated) return inflated.error();
    data = std::move(*inflated);
    // Keeps the description in step with the buffer, which now holds plain bytes.
    image.compression = Compression::none;
  }
  if (image.format == Format::png) {
    png::Decoded decoded = png::decode(data, png::Limits{kMaxSize, kMaxDimension});
    if (!decoded.image) {
      if (decoded.error == png::Error::OutOfMemory) return Error::OutOfMemory;
      if (decoded.error == png::Error::TooLarge) {
        // The decoder reports one error for two limits, told apart here. 20000 by 20000 needs
        // 1,600,000,000 bytes, over kMaxSize, and ends as InvalidData; a long thin image within
        // the byte limit has a side that is too large.
        const uint64_t size = uint64_t{decoded.width} * decoded.height * 4;
        if (size <= kMaxSize) return Error::DimensionsTooLarge;
        log::warn(kScope, "png image too large size=%llu max_size=419430400", static_cast<unsigned long long>(size));
      }
      return Error::InvalidData;
    }
    data = std::move(decoded.image->data);
    image.width = decoded.image->width;
    image.height = decoded.image->height;
    image.format = Format::rgba;
  }
  // For raw pixels sent uncompressed this is the first check of dimensions and count; for a PNG it
  // uses the decoder's dimensions.
  if (const Status st = check_pixels(image, data.size()); !st) return st.error();
  timespec ts{};
  // The monotonic clock does not jump back when the system time is set, so a later image does not
  // get an earlier stamp.
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    log::warn(kScope, "failed to get time: error.%s", errno_name(errno).c_str());
    return Error::InternalError;
  }
  image.transmit_time = {ts.tv_sec, ts.tv_nsec};
  Image out = std::move(image);
  out.data = std::move(data);
  data = {};
  return out;
}

}  // namespace halvane::kitty
