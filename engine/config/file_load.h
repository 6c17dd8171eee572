// Configuration files: finding the default files, reading lines into
// arguments, path expansion, the template for a first start, and the printed
// form of diagnostics.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/error.h"

namespace halvane::config {

// Lines longer than this are refused.
inline constexpr size_t kMaxLineLength = 4094;

enum class LoadResult { loaded, not_found, error };

// Loads one file when it exists; problems are logged, never returned.
LoadResult load_optional_file(Config& config, const std::string& path);

// Applies the lines of `text`, read from `path`, then expands paths against
// the file's folder. Exposed for tests and replays of in-memory text.
void load_text(Config& config, std::string_view text, const std::string& path);

// The default files in order: the XDG configuration folder's "halvane/config"
// and "halvane/config.halvane", then the data folder's "config" and its
// preferred file. Writes a commented template at the first when none exists.
Status load_default_files(Config& config);

// The data folder's "config.halvane" when it is a non-empty regular file, else
// "config" when that is, else "config.halvane".
Result<std::string> preferred_data_path();

// Expands "~/" and relative path values against `base` (none: only "~/").
void expand_paths(Config& config, const std::string* base);

// Applies a theme file's lines into `config`: no byte order mark is skipped,
// no paths are expanded, and keys a theme may not set get a diagnostic.
void load_theme_fd(Config& config, int fd, const std::string& path);
bool theme_may_set(std::string_view key);

const char* errno_name(int err);

// "path:line:key: message", "cli:N:key: message" or the bare message.
std::string format_diagnostic(const Diagnostic& diagnostic);

// What the template may point to, where the package installed it: the
// manual page `dovrin(1)` and the control-sequence reference.
struct InstalledReferences {
  bool manual_page = false;
  std::optional<std::string> control_sequences;  // its path
};
// Found beside the engine's resources (share/halvane): share/man, share/doc.
InstalledReferences installed_references();

// The template written on a first start, naming its own path and only the
// references that exist.
std::string template_text(std::string_view path, const InstalledReferences& references);

}  // namespace halvane::config
