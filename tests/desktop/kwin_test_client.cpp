// The tests' own client of a KWin: run as KWin's user, so that KWin can tell
// who it is (it reads /proc/PID/exe of a client) and grant it, through the
// desktop file that names this program, the fake input and the screenshot
// interface. Commands come one a line on standard input; each but `key`
// gets one line back, "error MESSAGE" when it failed:
//   key CODE STATE       presses (1) or releases (0) an evdev key
//   click X Y            clicks the left button at a layout point: "ok"
//   sync                 "ok" once KWin handled every key sent before
//   capture X Y W H      "image W H" and W × H × 3 bytes of RGB: the layout
//                        rectangle at the output's scale
//   script PATH NAME     loads and starts a KWin script: "ok"
//   unload NAME          "ok"
// Usage: kwin_test_client SOCKET, with DBUS_SESSION_BUS_ADDRESS set; the
// first line it writes is "ready", once KWin is up, or an error.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kwin_fake_input.h"

namespace {

using desktop_test::FakeInput;

bool has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

void answer(const std::string& line) { std::cout << line << "\n" << std::flush; }

std::string message_of(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// One call to KWin; the reply, or nothing with `error` set.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args,
               const char* reply_type, std::string& error) {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.kde.KWin", path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
  if (reply == nullptr) error = message_of(failure);
  return reply;
}

// The red, green and blue of a pixel's bytes in a QImage format KWin sends.
bool rgb_of(uint32_t format, const uint8_t* p, uint8_t out[3]) {
  switch (format) {
    case 4:  // RGB32
    case 5:  // ARGB32
    case 6:  // ARGB32_Premultiplied: a native-endian 0xAARRGGBB
    {
      uint32_t v = 0;
      std::copy(p, p + 4, reinterpret_cast<uint8_t*>(&v));
      out[0] = uint8_t(v >> 16), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v);
      return true;
    }
    case 16:  // RGBX8888
    case 17:  // RGBA8888
    case 18:  // RGBA8888_Premultiplied: bytes R, G, B, A
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
      return true;
    default: return false;
  }
}

void capture(GDBusConnection* bus, int x, int y, int width, int height) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return answer("error pipe failed");
  GUnixFDList* fds = g_unix_fd_list_new();
  const int handle = g_unix_fd_list_append(fds, pipe_fds[1], nullptr);
  close(pipe_fds[1]);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // Device pixels: at scale 2 a logical pixel is 2 × 2 of them.
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  GVariant* args = g_variant_new("(iiuua{sv}h)", x, y, guint32(width), guint32(height), &options, handle);
  // KWin writes the image to the pipe after its reply, and more than a pipe
  // holds: read it while the call runs.
  GVariant* reply = nullptr;
  std::string error;
  std::thread caller([&] {
    GError* failure = nullptr;
    reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea", args,
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1, fds, nullptr, nullptr, &failure);
    if (reply == nullptr) error = message_of(failure);
    g_object_unref(fds);
  });
  std::string data;
  char buf[65536];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) data.append(buf, size_t(n));
  close(pipe_fds[0]);
  caller.join();
  if (reply == nullptr) return answer("error " + error);
  GVariant* results = g_variant_get_child_value(reply, 0);
  guint32 w = 0, h = 0, stride = 0, format = 0;
  const bool described = g_variant_lookup(results, "width", "u", &w) && g_variant_lookup(results, "height", "u", &h) &&
                         g_variant_lookup(results, "stride", "u", &stride) &&
                         g_variant_lookup(results, "format", "u", &format);
  g_variant_unref(results);
  g_variant_unref(reply);
  if (!described || stride < w * 4 || data.size() < size_t(stride) * h)
    return answer("error an image of " + std::to_string(data.size()) + " bytes that its description does not fit");
  std::string rgb(size_t(w) * h * 3, '\0');
  for (guint32 row = 0; row < h; ++row)
    for (guint32 col = 0; col < w; ++col) {
      const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + size_t(row) * stride + size_t(col) * 4;
      if (!rgb_of(format, p, reinterpret_cast<uint8_t*>(rgb.data()) + (size_t(row) * w + col) * 3))
        return answer("error an image in QImage format " + std::to_string(format));
    }
  answer("image " + std::to_string(w) + " " + std::to_string(h));
  std::cout.write(rgb.data(), std::streamsize(rgb.size()));
  std::cout.flush();
}

void script(GDBusConnection* bus, const std::string& path, const std::string& name) {
  std::string error;
  GVariant* loaded = call(bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          g_variant_new("(ss)", path.c_str(), name.c_str()), "(i)", error);
  if (loaded == nullptr) return answer("error " + error);
  gint32 id = -1;
  g_variant_get(loaded, "(i)", &id);
  g_variant_unref(loaded);
  if (id < 0) return answer("error KWin did not load " + path);
  // KWin 5 puts each loaded script at /ID.
  GVariant* ran = call(bus, ("/" + std::to_string(id)).c_str(), "org.kde.kwin.Script", "run", nullptr, "()", error);
  if (ran == nullptr) return answer("error " + error);
  g_variant_unref(ran);
  answer("ok");
}

void unload(GDBusConnection* bus, const std::string& name) {
  std::string error;
  GVariant* done = call(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", g_variant_new("(s)", name.c_str()),
                        "(b)", error);
  if (done == nullptr) return answer("error " + error);
  g_variant_unref(done);
  answer("ok");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    answer("error usage: kwin_test_client SOCKET");
    return 2;
  }
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr) {
    answer("error no session bus: " + message_of(failure));
    return 1;
  }
  // KWin takes its bus name once it has set up its input, the fake input
  // with it; the caller's wait ends the one here if that never comes.
  while (!has_owner(bus, "org.kde.KWin")) g_usleep(50 * 1000);
  try {
    FakeInput input(argv[1]);
    if (!input.sync()) throw std::runtime_error("the connection to KWin broke");
    answer("ready");
    bool malformed = false;  // a key line that said no key: the next sync says so
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream in(line);
      std::string command;
      in >> command;
      if (command == "key") {
        uint32_t code = 0, state = 0;
        if (in >> code >> state) input.send(code, state != 0);
        else malformed = true;
      } else if (command == "click") {
        double x = 0, y = 0;
        if (!(in >> x >> y)) {
          answer("error click takes X Y");
          continue;
        }
        input.move_to(x, y);
        input.button(BTN_LEFT, true);
        input.button(BTN_LEFT, false);
        answer(input.sync() ? "ok" : "error the connection to KWin broke");
      } else if (command == "sync") {
        if (malformed) answer("error a key line without CODE STATE");
        else answer(input.sync() ? "ok" : "error the connection to KWin broke");
        malformed = false;
      } else if (command == "capture") {
        int x = 0, y = 0, width = 0, height = 0;
        if (in >> x >> y >> width >> height && width > 0 && height > 0) capture(bus, x, y, width, height);
        else answer("error capture takes X Y WIDTH HEIGHT");
      } else if (command == "script") {
        std::string path, name;
        if (in >> path >> name) script(bus, path, name);
        else answer("error script takes PATH NAME");
      } else if (command == "unload") {
        std::string name;
        if (in >> name) unload(bus, name);
        else answer("error unload takes NAME");
      } else {
        answer("error unknown command " + command);
      }
    }
  } catch (const std::exception& e) {
    answer(std::string("error ") + e.what());
    g_object_unref(bus);
    return 1;
  }
  g_object_unref(bus);
  return 0;
}
