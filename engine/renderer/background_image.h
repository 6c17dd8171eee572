#pragma once
// The picture behind the terminal: the configured file read, recognised,
// decoded to RGBA and handed to the renderer's background image slot, and
// the placement settings packed into the record the background shader reads.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/command_values.h"
#include "config/enums.h"
#include "renderer/gpu_records.h"
#include "renderer/image.h"

namespace halvane::renderer::background {

enum class ImageFileType : uint8_t { jpeg, png, gif, bmp, qoi, webp };

// ".gif", as messages print a kind.
const char* file_type_name(ImageFileType type);

// By the file's first bytes; none when they say nothing.
std::optional<ImageFileType> file_type_from_content(std::span<const uint8_t> bytes);
// From the last dot of the last path component, ignoring case; a component
// whose only dot leads it has no extension.
std::string_view file_extension(std::string_view path);
std::optional<ImageFileType> file_type_from_extension(std::string_view path);
// Content first, then the extension.
std::optional<ImageFileType> file_type(std::span<const uint8_t> bytes, std::string_view path);

// 0 top-left ... 8 bottom-right; "center" is center-center.
uint8_t position_code(config::BackgroundImagePosition position);
shaders::BgImage record(float opacity, config::BackgroundImagePosition position, config::BackgroundImageFit fit,
                        bool repeat);

// Files longer than this are not read.
inline constexpr uint64_t kMaxFileBytes = 4'294'967'295;

// Puts the configured picture into `slot`: with no path the held image is
// marked for unloading. A file that cannot be opened, read or recognised is
// logged and leaves `slot` as it was, as does every error returned (a decode
// failure or a picture too large).
image::Status prep_background_image(std::optional<image::Image>& slot, const std::optional<config::Path>& path);

}  // namespace halvane::renderer::background
