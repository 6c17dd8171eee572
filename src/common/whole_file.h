#pragma once
// Writing a file whole or not at all: a temporary file beside it, flushed to
// disk, then renamed over it. A reader sees the old content or the new one,
// never a part, and a failed write leaves the old file as it was.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavel {

// Replaces `target` with `bytes`. The file gets `mode` when one is given;
// otherwise an existing file keeps its permission bits and a new one gets
// 0644. Returns 0, or the errno of the step that failed (the temporary file
// is then gone).
int replace_file_whole(const std::filesystem::path& target, std::string_view bytes,
                       std::optional<mode_t> mode = std::nullopt);

}  // namespace kavel
