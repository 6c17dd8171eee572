#pragma once
// Paths the user types the way a shell reads them: "~" and "~/…" name the
// home folder ($HOME, else the user database's entry); and the XDG data
// folders derived from the same home.

#include <filesystem>
#include <vector>

namespace kavel {

// `typed` with a leading "~" or "~/" replaced by the home folder; any other
// path (a "~user" form included) unchanged.
std::filesystem::path expand_home(const std::filesystem::path& typed);

// The user's data folder as the XDG base directory rules give it:
// $XDG_DATA_HOME when it is an absolute path (a relative or empty one is
// ignored), else ~/.local/share.
std::filesystem::path xdg_data_home();

// $XDG_DATA_DIRS's absolute entries in order, or /usr/local/share and
// /usr/share when it is unset or holds none.
std::vector<std::filesystem::path> xdg_data_dirs();

}  // namespace kavel
