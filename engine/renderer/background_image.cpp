/*
 * Reads the configured picture from disk, decodes it and hands the pixels to the renderer's image
 * slot; separately, it packs placement settings into a shader record. Control runs through
 * `prep_background_image`: open, `read_all`, `file_type` to choose a decoder, a size check, then
 * the slot. Failures to open, read or recognise the file are logged and still return success,
 * while decoding and size failures come back as errors. Given a path, the slot is changed after
 * those steps have all passed, so an earlier picture survives a bad file.
 */
#include "renderer/background_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kitty/png.h"
#include "platform/log.h"
#include "renderer/jpeg_decode.h"

namespace halvane::renderer::background {

namespace {

constexpr const char* kScope = "generic_renderer";

// The length test has to come first, since memcmp would otherwise read past the end: "WEBP" at
// offset 8 needs 12 bytes.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  return std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Folds A to Z by adding 32 and compares other bytes exactly, so the result does not depend on the
// locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const char* errno_name(int error) {
  switch (error) {
    case ENOENT: return "FileNotFound";
    case EACCES:
    case EPERM: return "AccessDenied";
    case EISDIR: return "IsDir";
    case ENOTDIR: return "NotDir";
    case ELOOP: return "SymLinkLoop";
    case ENAMETOOLONG: return "NameTooLong";
    case EMFILE:
    case ENFILE: return "ProcessFdQuotaExceeded";
    case ENOMEM: return "SystemResources";
    case EIO: return "InputOutput";
    default: return "Unexpected";
  }
}

// The whole file, or the name of what went wrong.
struct FileBytes {
  std::vector<uint8_t> bytes;
  const char* error = nullptr;
};

// Reads until end of file instead of trusting the reported size, which serves as an early limit
// check and a reservation hint. On an error `bytes` may hold part of the file, so test `error`
// before using them.
FileBytes read_all(int fd) {
  FileBytes out;
  struct stat st {};
  // The early limit applies to regular files. If fstat fails, the zeroed `st` skips both this test
  // and the reservation, and the loop below still enforces the limit.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    out.error = "FileTooBig";
    return out;
  }
  try {
    if (st.st_size > 0) out.bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0) {
        // A signal interrupted the call before it delivered data, so trying again loses nothing.
        if (errno == EINTR) continue;
        out.error = errno_name(errno);
        return out;
      }
      if (n == 0) return out;
      // Checked again before appending, because a file can grow after fstat and a pipe or device
      // has no useful size up front.
      if (out.bytes.size() + static_cast<size_t>(n) > kMaxFileBytes) {
        out.error = "FileTooBig";
        return out;
      }
      out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    out.error = "OutOfMemory";
  }
  return out;
}

// Caps the decoder's output at the image module's limit and translates its error codes, so PNG and
// JPEG failures reach the caller as the same error type.
image::Result<image::PendingData> decode_png(std::span<const uint8_t> bytes) {
  kitty::png::Limits limits;
  limits.max_bytes = image::kMaxDecodedBytes;
  kitty::png::Decoded decoded = kitty::png::decode(bytes, limits);
  if (!decoded.image) {
    switch (decoded.error) {
      case kitty::png::Error::OutOfMemory: return image::Error::OutOfMemory;
      case kitty::png::Error::Overflow: return image::Error::Overflow;
      case kitty::png::Error::TooLarge: return image::Error::TooLarge;
      case kitty::png::Error::DecodeError: return image::Error::DecodeError;
    }
    return image::Error::DecodeError;
  }
  image::PendingData out;
  out.pixels = std::move(decoded.image->data);
  out.width = decoded.image->width;
  out.height = decoded.image->height;
  out.format = image::Format::rgba;
  return out;
}

}  // namespace

const char* file_type_name(ImageFileType type) {
  switch (type) {
    case ImageFileType::jpeg: return ".jpeg";
    case ImageFileType::png: return ".png";
    case ImageFileType::gif: return ".gif";
    case ImageFileType::bmp: return ".bmp";
    case ImageFileType::qoi: return ".qoi";
    case ImageFileType::webp: return ".webp";
  }
  return ".unknown";
}

std::optional<ImageFileType> file_type_from_content(std::span<const uint8_t> b) {
  // The JPEG test below indexes up to `b[3]`, so shorter input must leave here. The two-byte BMP
  // signature still fits: "BMx" is recognised, "B" is not.
  if (b.size() < 4) {
    if (starts_with(b, "BM")) return ImageFileType::bmp;
    return std::nullopt;
  }
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    if (b[3] == 0xDB || b[3] == 0xE0 || b[3] == 0xEE) return ImageFileType::jpeg;
    // Bytes 4 and 5 are the segment length, so the Exif tag starts at 6. The explicit length of 6
    // keeps the two NULs in the view; without it the view would end after "Exif".
    if (b[3] == 0xE1 && starts_with(b, std::string_view("Exif\0\0", 6), 6)) return ImageFileType::jpeg;
  }
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFileType::gif;
  if (starts_with(b, "BM")) return ImageFileType::bmp;
  if (starts_with(b, "qoif")) return ImageFileType::qoi;
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return ImageFileType::png;
  // RIFF is a container shared by several formats. Bytes 4 to 7 hold a size, and the form type at
  // 8 tells WebP from the rest.
  if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return ImageFileType::webp;
  return std::nullopt;
}

// The result is a view into `path` and must not outlive it. "dir.png/" loses its slash and gives
// ".png"; "/x.png/none" gives nothing, because the directory part is cut off before the dot is
// searched for.
std::string_view file_extension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return path.substr(dot);
}

std::optional<ImageFileType> file_type_from_extension(std::string_view path) {
  const std::string_view ext = file_extension(path);
  struct Known {
    std::string_view ext;
    ImageFileType type;
  };
  static constexpr Known kKnown[] = {
      {".jpg", ImageFileType::jpeg}, {".jpeg", ImageFileType::jpeg}, {".jfif", ImageFileType::jpeg},
      {".png", ImageFileType::png},  {".gif", ImageFileType::gif},   {".bmp", ImageFileType::bmp},
      {".qoi", ImageFileType::qoi},  {".webp", ImageFileType::webp},
  };
  // An empty extension matches no entry, so a path without one falls through to nullopt.
  for (const Known& k : kKnown) {
    if (equals_ignoring_case(ext, k.ext)) return k.type;
  }
  return std::nullopt;
}

std::optional<ImageFileType> file_type(std::span<const uint8_t> bytes, std::string_view path) {
  if (const auto t = file_type_from_content(bytes)) return t;
  return file_type_from_extension(path);
}

// `center` is an enumerator of its own and shares code 4 with `center_center`. The other codes are
// the enumerator values themselves, so reordering that enum changes what the shader receives.
uint8_t position_code(config::BackgroundImagePosition position) {
  if (position == config::BackgroundImagePosition::center) return 4;
  return static_cast<uint8_t>(position);
}

shaders::BgImage record(float opacity, config::BackgroundImagePosition position, config::BackgroundImageFit fit,
                        bool repeat) {
  shaders::BgImage r;
  r.opacity = opacity;
  // Position sits in bits 0 to 3, fit in bits 4 and 5, repeat in bit 6. Bottom right (8), fit 3
  // and repeat give 0x08 | 0x30 | 0x40 = 0x78.
  r.info = static_cast<uint8_t>(position_code(position) | (static_cast<uint8_t>(fit) & 3) << 4 | (repeat ? 1 : 0) << 6);
  return r;
}

image::Status prep_background_image(std::optional<image::Image>& slot, const std::optional<config::Path>& path) {
  if (!path) {
    if (slot) slot->mark_for_unload();
    return {};
  }
  const char* name = path->path.c_str();
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log::warn(kScope, "error opening background image file \"%s\": error.%s", name, errno_name(errno));
    return {};
  }
  FileBytes file = read_all(fd);
  // Closed before the error is looked at, so the descriptor is released on both paths.
  close(fd);
  if (file.error != nullptr) {
    log::warn(kScope, "error reading background image file \"%s\": error.%s", name, file.error);
    return {};
  }

  const auto type = file_type(file.bytes, path->path);
  if (!type) {
    log::warn(kScope, "Cannot determine file type for background image file \"%s\"!", name);
    return {};
  }
  // Needs some starting value; it is overwritten by both decoding cases, and the default case
  // returns.
  image::Result<image::PendingData> decoded = image::Error::DecodeError;
  switch (*type) {
    case ImageFileType::jpeg: decoded = image::decode_jpeg(file.bytes); break;
    case ImageFileType::png: decoded = decode_png(file.bytes); break;
    default:
      log::warn(kScope, "Unsupported file type %s for background image file \"%s\"!", file_type_name(*type), name);
      return {};
  }
  if (!decoded) return decoded.error();
  // The shader divides by the picture's size.
  if (const image::Status st = image::check_pending_data(*decoded); !st) return st;

  // A held image is told to replace its contents instead of being overwritten here, so it can keep
  // its current texture until the new pixels are uploaded.
  if (slot) {
    slot->mark_for_replace(std::move(*decoded));
  } else {
    slot.emplace(std::move(*decoded));
  }
  return {};
}

}  // namespace halvane::renderer::background
