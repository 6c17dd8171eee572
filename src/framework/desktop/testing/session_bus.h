#pragma once
// A D-Bus session bus of the test binary's own (dbus-daemon), started on
// first use and made the session bus of the process: GDBus keeps the first
// session connection for the life of the process, so every test of the
// binary shares this one bus. It ends with the process.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gio/gio.h>

#include "test_support.h"

namespace kavel::desktop::testing {

inline const std::string& session_bus() {
  static const std::string address = [] {
    static dovrin_test::TempDir dir;
    const std::string address = "unix:path=" + (dir.path() / "bus").string();
    // No service folders: nothing installed on the machine (a real portal)
    // is started on this bus.
    const std::string config = (dir.path() / "bus.conf").string();
    FILE* out = std::fopen(config.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + config);
    std::fputs(
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
        "<policy context='default'><allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
        "<allow own='*'/></policy></busconfig>",
        out);
    std::fclose(out);
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    static pid_t daemon = fork();
    if (daemon == 0) {
      dup2(ready[1], 3);
      execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork",
             ("--address=" + address).c_str(), "--print-address=3", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    char line[512];
    const bool started = read(ready[0], line, sizeof line) > 0;  // the address, once it listens
    close(ready[0]);
    if (!started) throw std::runtime_error("dbus-daemon did not start");
    std::atexit([] {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    });
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    return address;
  }();
  return address;
}

// A connection of its own to the bus that owns `name` (another process, as
// the code under test sees it).
inline GDBusConnection* connection_owning(const std::string& name) {
  GDBusConnection* c =
      g_dbus_connection_new_for_address_sync(session_bus().c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  if (c == nullptr) throw std::runtime_error("cannot reach the test bus");
  GVariant* owned = g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned == nullptr) throw std::runtime_error("cannot own " + name);
  g_variant_unref(owned);
  return c;
}

}  // namespace kavel::desktop::testing
