#include "common/home_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kavel {
namespace {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

std::filesystem::path expand_home(const std::filesystem::path& typed) {
  const std::string& text = typed.native();
  if (text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '/')) return typed;
  const std::string home = home_folder();
  if (home.empty()) return typed;
  return std::filesystem::path(home + text.substr(1));
}

}  // namespace kavel
