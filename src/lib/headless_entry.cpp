// Desktop mode in the program people start, which links none of the desktop
// libraries (a headless start then loads nothing it does not use): given a
// display, the process becomes "dovrin-desktop", the same application with
// the desktop half, installed beside it.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "framework/desktop/desktop_mode.h"

namespace kavel::desktop {

std::unique_ptr<DesktopMode> open_desktop(int&, char**& argv, bool) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string program = (self.parent_path() / "dovrin-desktop").string();
  if (!ec) ::execv(program.c_str(), argv);
  std::fprintf(stderr, "cannot start %s: %s; running headless\n", program.c_str(),
               ec ? ec.message().c_str() : std::strerror(errno));
  return nullptr;
}

}  // namespace kavel::desktop
