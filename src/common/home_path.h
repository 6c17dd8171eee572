#pragma once
// Paths the user types the way a shell reads them: "~" and "~/…" name the
// home folder ($HOME, else the user database's entry).

#include <filesystem>

namespace kavel {

// `typed` with a leading "~" or "~/" replaced by the home folder; any other
// path (a "~user" form included) unchanged.
std::filesystem::path expand_home(const std::filesystem::path& typed);

}  // namespace kavel
