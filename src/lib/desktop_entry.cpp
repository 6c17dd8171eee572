// Desktop mode in the program linked with the desktop libraries.

#include "framework/desktop/desktop_shell.h"

namespace kavel::desktop {

std::unique_ptr<DesktopMode> open_desktop(int& argc, char**& argv, bool launcher) {
  return DesktopShell::open(argc, argv, launcher);
}

}  // namespace kavel::desktop
