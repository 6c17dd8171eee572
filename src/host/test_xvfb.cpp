/*
 * Launches a private Xvfb as a child process and brings GTK up on it. The server reports its
 * display number through a pipe, which the parent blocks on. The GTK path then sets the resource
 * and environment before initialising GTK, and an exit handler uses the stored pid to stop the
 * server.
 */
#include "host/test_xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kavel::host {

std::string start_xvfb(pid_t& pid, const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid = fork();
  if (pid == 0) {
    dup2(fds[1], 3);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    if (screen) {
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen, static_cast<char*>(nullptr));
    } else {
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  // With the parent's write end closed, a child that exits early gives end of file instead of a
  // read that blocks forever.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // Reading "99\n" gives ":99".
  return number.empty() ? "" : ":" + number;
}

namespace {

pid_t gtk_xvfb = -1;
// Kept open: once its last client leaves, Xvfb resets and the resource goes.
Display* resource_holder = nullptr;

void end_gtk_xvfb() {
  kill(gtk_xvfb, SIGTERM);
  waitpid(gtk_xvfb, nullptr, 0);
}

bool start_gtk_on_xvfb() {
  const std::string display = start_xvfb(gtk_xvfb);
  if (display.empty()) return false;
  // Registered only once a display was reported, so the handler has a real pid to signal.
  atexit(end_gtk_xvfb);
  Display* x = resource_holder = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const char resources[] = "Xft.dpi:\t120\n";
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
  XSync(x, False);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace

bool gtk_on_test_xvfb() {
  // A failed start is remembered too: later calls return false without retrying.
  static const bool started = start_gtk_on_xvfb();
  return started;
}

}  // namespace kavel::host
