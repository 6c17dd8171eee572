/*
 * Works out the home and data folders from environment variables read anew on each call, without
 * checking that a folder exists.
 */
#include "common/home_path.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kavel {
namespace {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // Null when the user has no entry. The empty result then means "no home", which both callers
  // handle.
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

std::filesystem::path expand_home(const std::filesystem::path& typed) {
  const std::string& text = typed.native();
  if (text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '/')) return typed;
  const std::string home = home_folder();
  if (home.empty()) return typed;
  // Joined as text: "~/projects" leaves "/projects", and path's own / operator would let that
  // absolute part replace the home folder.
  return std::filesystem::path(home + text.substr(1));
}

std::filesystem::path xdg_data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && std::filesystem::path(xdg).is_absolute()) return xdg;
  const std::string home = home_folder();
  return std::filesystem::path(home.empty() ? "/" : home) / ".local" / "share";
}

std::vector<std::filesystem::path> xdg_data_dirs() {
  std::vector<std::filesystem::path> dirs;
  const char* value = std::getenv("XDG_DATA_DIRS");
  const std::string list = value ? value : "";
  for (size_t start = 0; start <= list.size();) {
    // For the last entry find gives npos, which min cuts to the list's size. The next start is
    // then past the end and the loop stops. Empty entries are not absolute, so they drop out
    // below.
    const size_t end = std::min(list.find(':', start), list.size());
    const std::filesystem::path dir = list.substr(start, end - start);
    if (dir.is_absolute()) dirs.push_back(dir);
    start = end + 1;
  }
  if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
  return dirs;
}

}  // namespace kavel
