// The tests' keyboard on a wlroots compositor: a virtual keyboard that
// uploads the XKB keymap of the layout named on its command line, as a
// person's keyboard on that layout has it, then presses and releases the
// keys it reads from standard input, one "CODE 1" or "CODE 0" (an evdev code
// down or up) a line; "layout NAME" uploads that layout's keymap instead. Each line is answered "ok" once the
// compositor has the key; "ready" says the keyboard exists. WAYLAND_DISPLAY names the compositor.
// "copy X Y W H" reads a layout rectangle of the first output through the
// compositor's screen copy, on the same connection as the keys: the answer
// is "pixels W H T" (device pixels; T the CLOCK_MONOTONIC nanoseconds at which the
// compositor showed the frame copied) and then W × H native-endian 0x00RRGGBB
// words, or "failed". "pointer" adds a virtual pointer to the seat, answered
// "ok" once the compositor has it: clients then get a pointer, which sway's
// seat cursor moves and clicks (without one they hear no pointer at all).

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "layout_keys.h"
#include "screen_copy.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  ScreenCopyGlobals copy;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else
    globals->copy.bind(registry, name, interface, version);
}
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{global, global_remove};

uint32_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Hands the compositor the layout's keymap, as the keyboard's own.
bool upload(zwp_virtual_keyboard_v1* keyboard, const desktop_test::LayoutKeys& layout) {
  const std::string keymap = layout.keymap_text();
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, keymap.c_str(), keymap.size() + 1) == ssize_t(keymap.size() + 1);
  if (written)
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(keymap.size() + 1));
  close(fd);
  return written;
}

int fail(const std::string& why) {
  std::cerr << "virtual keyboard: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) return fail("usage: dovrin-test-keyboard LAYOUT");
  auto layout = std::make_unique<desktop_test::LayoutKeys>(argv[1]);
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return fail("cannot reach the compositor");
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &globals);
  wl_display_roundtrip(display);
  if (globals.seat == nullptr || globals.manager == nullptr)
    return fail("the compositor has no seat or no virtual keyboards");
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);

  if (!upload(keyboard, *layout)) return fail("cannot pass the keymap");
  xkb_state* state = xkb_state_new(layout->keymap());
  if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the keyboard");
  std::cout << "ready" << std::endl;

  zwlr_virtual_pointer_v1* pointer = nullptr;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "pointer") {
      if (globals.pointers == nullptr) return fail("the compositor has no virtual pointers");
      if (pointer == nullptr)
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
      if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the pointer");
      std::cout << "ok" << std::endl;
      continue;
    }
    if (line.starts_with("copy ")) {
      std::istringstream fields(line.substr(5));
      int x = 0, y = 0, width = 0, height = 0;
      if (!(fields >> x >> y >> width >> height) || width <= 0 || height <= 0) return fail("not a rectangle: " + line);
      const auto copied = copy_region(display, globals.copy, x, y, width, height);
      if (!copied) {
        std::cout << "failed" << std::endl;
        continue;
      }
      std::cout << "pixels " << copied->width << " " << copied->height << " " << copied->shown_ns << "\n";
      std::cout.write(reinterpret_cast<const char*>(copied->pixels.data()),
                      std::streamsize(copied->pixels.size() * sizeof(uint32_t)));
      std::cout.flush();
      continue;
    }
    if (line.starts_with("layout ")) {
      layout = std::make_unique<desktop_test::LayoutKeys>(line.substr(7));
      if (!upload(keyboard, *layout)) return fail("cannot pass the keymap");
      xkb_state_unref(state);
      state = xkb_state_new(layout->keymap());
      if (wl_display_roundtrip(display) < 0) return fail("the compositor went away");
      std::cout << "ok" << std::endl;
      continue;
    }
    std::istringstream fields(line);
    uint32_t code = 0;
    int down = -1;
    if (!(fields >> code >> down) || (down != 0 && down != 1)) return fail("not a key: " + line);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The modifiers follow the key, as a real keyboard's state does.
    xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
    if (wl_display_roundtrip(display) < 0) return fail("the compositor went away");
    std::cout << "ok" << std::endl;
  }
  xkb_state_unref(state);
  if (pointer != nullptr) zwlr_virtual_pointer_v1_destroy(pointer);
  if (globals.pointers != nullptr) zwlr_virtual_pointer_manager_v1_destroy(globals.pointers);
  zwp_virtual_keyboard_v1_destroy(keyboard);
  zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
  wl_seat_destroy(globals.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
} catch (const std::exception& e) {
  return fail(e.what());
}
