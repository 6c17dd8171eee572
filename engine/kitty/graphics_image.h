#pragma once
// One stored kitty image, and an image being gathered from a transmission:
// the payload itself (possibly over several chunks), a file, a temporary file
// or a shared memory object; inflated and decoded when complete.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kitty/graphics_command.h"

namespace halvane::kitty {

struct Timestamp {
  int64_t sec = 0;
  int64_t nsec = 0;
  auto operator<=>(const Timestamp&) const = default;
};

struct Image {
  std::vector<uint8_t> data;
  Timestamp transmit_time;
  uint32_t id = 0;
  uint32_t number = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::rgba;
  Compression compression = Compression::none;
  bool implicit_id = false;
};

// Image-loading permissions (bits of the screen's loading limits).
inline constexpr uint8_t kAllowFile = 1 << 0;
inline constexpr uint8_t kAllowTemporaryFile = 1 << 1;
inline constexpr uint8_t kAllowSharedMemory = 1 << 2;

struct LoadingImage {
  static constexpr size_t kMaxSize = 419'430'400;
  static constexpr uint32_t kMaxDimension = 10'000;

  Image image;
  std::vector<uint8_t> data;
  std::optional<Display> display;
  uint8_t quiet = 0;
  uint32_t placement_id = 0;  // the first chunk's, for the answer to a later one
  // A chunked transmission refused on the way: its bytes are gone and the
  // chunks still to come are dropped.
  bool refused = false;

  // Reads every medium but a chunked direct one completely.
  static Result<LoadingImage> init(const Command& command, uint8_t permissions);
  Status add_data(std::span<const uint8_t> bytes);
  // Ends the gathering; hands over the bytes gathered so far, to be freed.
  std::vector<uint8_t> refuse();
  // Inflates, decodes and checks the gathered bytes and stamps the time;
  // the result owns the pixels.
  Result<Image> complete();
};

}  // namespace halvane::kitty
