// Opening a URL or file for the user: the host is asked first, then the
// desktop's opener runs as a child (an argv, never a shell).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace halvane::surface {

// What to open; kind 1 is text, 2 HTML, anything else opens normally.
struct OpenUrlRequest {
  std::string_view url;
  uint32_t kind = 0;
};

inline constexpr uint32_t kOpenKindText = 1;
inline constexpr uint32_t kOpenKindHtml = 2;

// The host's open_url action; true when the host opened it. Empty when the
// host takes no actions: only then does the desktop's opener run instead.
using HostOpenUrl = std::function<bool(const OpenUrlRequest&)>;
// Starts the opener with this argv; tests replace it to see the arguments.
using OpenerSpawn = std::function<Status(const std::vector<std::string>& argv)>;

// Targets a click may open: http, https and mailto URLs and local files
// that exist (a path or a file URL), as clean UTF-8. No program and no
// desktop entry, which opening would run, and nothing that starts with "-".
bool is_openable_target(std::string_view url);

// The file URL of an absolute path, what the desktop's openers take.
std::string file_url(std::string_view path);

// Runs argv[0] from PATH with its standard error going to the log; a
// detached thread reaps it.
Status spawn_opener(const std::vector<std::string>& argv);

Status open_url(const OpenUrlRequest& request, const HostOpenUrl& host, const OpenerSpawn& spawn = spawn_opener);

}  // namespace halvane::surface
